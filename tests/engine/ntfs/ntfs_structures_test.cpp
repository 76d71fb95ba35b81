// Geometry, fixups, run lists, record mapping and $FILE_NAME decoding on byte fixtures.

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "engine/ntfs/data_run.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "platform/error_codes.h"
#include "tests/engine/ntfs/record_builder.h"

namespace palisade::ntfs {
namespace {

// A refused geometry is reported with EXPECT, as a helper that returns a value cannot use ASSERT,
// so the test goes on with whatever `g` then holds.
NtfsGeometry Geometry(std::uint32_t bytesPerSector, std::uint32_t sectorsPerCluster = 8) {
  NtfsGeometry g;
  EXPECT_EQ(MakeNtfsGeometry(bytesPerSector, sectorsPerCluster, g), kErrorSuccess);
  return g;
}

// A record takes 1024 bytes or one sector, whichever is larger: 512-byte sectors give 2 sectors a
// record, 4096-byte sectors give 1. The fixup count is the record size over 512, so 4096 / 512 =
// 8, and a scan chunk holds 1024 records in each case.
TEST(NtfsGeometryTest, DerivesRecordSizeAndFixupsFromTheSectorSize) {
  struct Case {
    const char* name;
    std::uint32_t bytesPerSector;
    std::int32_t sectorsPerRecord, recordBytes, fixupCount, chunkBytes;
  };
  const Case cases[] = {
      {"512-byte sectors", 512, 2, 1024, 2, 1024 * 1024},
      {"0 taken as 512", 0, 2, 1024, 2, 1024 * 1024},
      {"4096-byte sectors", 4096, 1, 4096, 8, 4096 * 1024},
      {"2048-byte sectors", 2048, 1, 2048, 4, 2048 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NtfsGeometry g = Geometry(c.bytesPerSector);
    EXPECT_EQ(g.sectorsPerRecord, c.sectorsPerRecord);
    EXPECT_EQ(g.recordBytes, c.recordBytes);
    EXPECT_EQ(g.fixupCount, c.fixupCount);
    // The stride stays 512 for larger sectors too: a record in one 4096-byte sector still has
    // eight protected words.
    EXPECT_EQ(g.fixupStride, 512);
    EXPECT_EQ(g.scanChunkBytes, c.chunkBytes);
  }
  NtfsGeometry g;
  // 256 is below and 8192 above the sizes accepted in the table, and 520 is no power of two.
  for (std::uint32_t bad : {256u, 520u, 8192u}) EXPECT_EQ(MakeNtfsGeometry(bad, 8, g), kErrorInvalidParameter) << bad;
  EXPECT_EQ(MakeNtfsGeometry(512, 0, g), kErrorInvalidParameter);
}

TEST(NtfsGeometryTest, ReadsBootFieldsIncludingLargeClusterForm) {
  std::vector<std::uint8_t> boot(512, 0);
  // The reader hands the zero on as it stands; taking it as 512 is left to MakeNtfsGeometry.
  StoreLe16(&boot[0x0B], 0);
  // Read as a signed byte 0xF4 is -12, and a negative value gives the power of two. Small values
  // such as the 8 below are the sector count itself.
  boot[0x0D] = 0xF4;  // 2^12 sectors: 2 MiB clusters
  StoreLe64(&boot[0x30], 0x123456789A);
  NtfsBootFields f;
  ASSERT_EQ(ReadNtfsBootFields(boot, f), kErrorSuccess);
  EXPECT_EQ(f.bytesPerSector, 0u);
  EXPECT_EQ(f.sectorsPerCluster, 4096u);
  EXPECT_EQ(f.mftCluster, 0x123456789Au);
  boot[0x0D] = 8;
  ASSERT_EQ(ReadNtfsBootFields(boot, f), kErrorSuccess);
  EXPECT_EQ(f.sectorsPerCluster, 8u);
  // The $MFT cluster number fills bytes 0x30 to 0x37, so 0x37 bytes are one too few to hold it.
  EXPECT_EQ(ReadNtfsBootFields(std::span(boot).first(0x37), f), kErrorInvalidParameter);
}

TEST(NtfsFixupTest, RestoresTheLastWordOfEveryBlock) {
  for (std::size_t size : {std::size_t{1024}, std::size_t{4096}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> disk = test::RecordBuilder(size).Bytes(0xBEEF);
    // Distinct saved words, so that a word restored from the wrong entry shows.
    for (std::size_t block = 0; block < size / 512; ++block) {
      EXPECT_EQ(LoadLe16(&disk[block * 512 + 510]), 0xBEEF);
      // The saved words follow the check value at 0x30, one for each block. Block 1 has its word
      // at 0x34, here 0x1101, and it must come back at bytes 1022 and 1023.
      StoreLe16(&disk[0x32 + 2 * block], static_cast<std::uint16_t>(0x1100 + block));
    }
    ApplyFixup(disk, Geometry(size == 1024 ? 512 : 4096));
    for (std::size_t block = 0; block < size / 512; ++block) {
      EXPECT_EQ(LoadLe16(&disk[block * 512 + 510]), 0x1100 + block) << "block " << block;
    }
  }
}

// Builds only the fields these tests need: type 0x80 ($DATA), total length, the non-resident flag
// and the run list's offset, 0x40. The spare byte leaves a zero after the list, which ends it even
// if the caller gave no terminator.
std::vector<std::uint8_t> NonResidentAttribute(const std::vector<std::uint8_t>& runList, std::size_t padTo = 0) {
  std::vector<std::uint8_t> a(std::max<std::size_t>(0x40 + runList.size() + 1, padTo), 0);
  StoreLe32(&a[0], 0x80);
  // The stated length covers the padding as well; a test that cuts the bytes shorter therefore
  // gets an attribute claiming more than is there.
  StoreLe32(&a[4], static_cast<std::uint32_t>(a.size()));
  a[8] = 1;
  StoreLe16(&a[0x20], 0x40);
  std::copy(runList.begin(), runList.end(), a.begin() + 0x40);
  return a;
}

// A run list of `count` one-cluster runs, each two clusters after the last: 3 bytes a run.
std::vector<std::uint8_t> ManyRuns(std::size_t count) {
  std::vector<std::uint8_t> list;
  // Header 0x11 means one length byte and one offset byte. 200 such runs take 600 bytes, enough to
  // pass the first 512-byte sector.
  for (std::size_t i = 0; i < count; ++i) list.insert(list.end(), {0x11, 0x01, 0x02});
  list.push_back(0x00);
  return list;
}

// The header's low half counts the length bytes, its high half the offset bytes. In 0x31 0x04 0xFE
// 0xFF 0xFF the length is 4 and the signed offset -2. Each DataRun keeps the offset as stored,
// relative to the run before, not as an absolute cluster.
TEST(NtfsRunListTest, DecodesMappingPairs) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> runList;
    std::vector<DataRun> expected;
    std::size_t padTo = 0;
    std::size_t cutAt = 0;  // the record ends here, before the attribute's stated end
  };
  const Case cases[] = {
      {"one run", {0x21, 0x10, 0x00, 0x01, 0x00}, {{0x10, 0x100}}},
      {"negative three-byte offset",
       {0x31, 0x08, 0x00, 0x00, 0x10, 0x31, 0x04, 0xFE, 0xFF, 0xFF, 0x00},
       {{8, 0x100000}, {4, -2}}},
      {"seven-byte offset accepted",
       {0x71, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00},
       {{2, 0x07060504030201}}},
      {"eight-byte offset ends the list, earlier runs stay",
       {0x11, 0x05, 0x20, 0x81, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x00},
       {{5, 0x20}}},
      {"length over 32 bits kept whole", {0x15, 0x01, 0x00, 0x00, 0x00, 0x07, 0x10, 0x00}, {{0x0700000001, 0x10}}},
      {"seven-byte length and offset",
       {0x77, 1, 2, 3, 4, 5, 6, 7, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
       {{0x07060504030201, -7}}},
      {"run without offset is sparse", {0x11, 0x04, 0x10, 0x01, 0x08, 0x00}, {{4, 0x10}, {8, 0, true}}},
      {"zero header ends at once", {0x00, 0x11, 0x04, 0x10}, {}},
      {"attribute longer than a sector", {0x11, 0x04, 0x10, 0x00}, {{4, 0x10}}, 1100},
      {"runs past the first sector", ManyRuns(200), std::vector<DataRun>(200, DataRun{1, 2})},
      {"list running past its record keeps the runs inside it",
       {0x11, 0x04, 0x10, 0x31, 0x08, 0x00, 0x00, 0x10, 0x00},
       {{4, 0x10}},
       0,
       0x40 + 3 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> attribute = NonResidentAttribute(c.runList, c.padTo);
    std::vector<DataRun> runs;
    std::span<const std::uint8_t> bytes(attribute);
    // The last case passes 70 bytes: the first run is whole, but only one of the second run's
    // three offset bytes is inside, so that run is dropped.
    DecodeRunList(c.cutAt != 0 ? bytes.first(c.cutAt) : bytes, Geometry(512), runs);
    EXPECT_EQ(runs, c.expected);
  }
}

TEST(NtfsRunListTest, TruncatedAttributeNeverReadsPastItsEnd) {
  const std::vector<std::uint8_t> a = NonResidentAttribute({0x33, 0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00});
  for (std::size_t cut = 0; cut <= a.size(); ++cut) {
    // Each prefix is a copy in its own allocation. A span over `a` would let a read past the cut
    // land in valid memory, where ASan sees nothing.
    std::vector<std::uint8_t> prefix(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<DataRun> runs;
    DecodeRunList(prefix, Geometry(512), runs);  // ASan proves the bound
    // The list holds a single run of 16 clusters, which may appear only once its bytes are inside
    // the prefix.
    EXPECT_LE(runs.size(), 1u);
  }
}

// Offsets add up from the start of the previous fragment, not its end: 100, then 100 - 50 = 50,
// then 50 + 150 = 200. A cluster is 8 sectors and a record 2.
TEST(NtfsMapRecordTest, WalksFragmentsAndFallsBackToTheVolumeStart) {
  const NtfsGeometry g = Geometry(512, 8);  // 4 records per cluster
  // Three fragments: clusters 100-101, 50-52, 200-200 (8, 12 and 4 records).
  const std::vector<DataRun> runs = {{2, 100}, {3, -50}, {1, 150}};
  const std::uint64_t start = 2048;
  EXPECT_EQ(MapRecordToSector(0, runs, start, g), start + 800);
  // Record 7 is the last of the first fragment, 7 * 2 = 14 sectors into it.
  EXPECT_EQ(MapRecordToSector(7, runs, start, g), start + 800 + 14);
  EXPECT_EQ(MapRecordToSector(8, runs, start, g), start + 400);  // first record of the second fragment
  EXPECT_EQ(MapRecordToSector(20, runs, start, g), start + 1600);
  EXPECT_EQ(MapRecordToSector(23, runs, start, g), start + 1606);
  // The fragments hold 8 + 12 + 4 = 24 records, so 23 is the last. Beyond it the result is the
  // volume's first sector and not an error code, which a caller has to tell apart itself.
  EXPECT_EQ(MapRecordToSector(24, runs, start, g), start);  // past the $MFT
  EXPECT_EQ(MapRecordToSector(3, {}, start, g), start);
}

TEST(NtfsFileNameTest, ConvertsNamesToUtf8WithinTheNameField) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", u"report.docx", "report.docx"},
      {"accented", u"r\u00e9sum\u00e9.txt", "r\xc3\xa9sum\xc3\xa9.txt"},
      {"surrogate pair", u"a\U0001F600.jpg", "a\xf0\x9f\x98\x80.jpg"},
      {"lone surrogate", std::u16string(u"x") + char16_t(0xD800) + u"y", "x\xef\xbf\xbdy"},
      {"255 ascii units", std::u16string(255, u'a'), std::string(255, 'a')},
      // 255 three-byte characters: 86 fit in 259 bytes (258), the 87th would not.
      {"255 units cut at a character", std::u16string(255, u'\u4e2d'), [] {
         std::string s;
         for (int i = 0; i < 86; ++i) s += "\xe4\xb8\xad";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parent, size and the three times all differ, so a field read from the wrong offset shows in
    // the checks below.
    std::vector<std::uint8_t> record = test::RecordBuilder().FileName(77, c.utf16, 1, 4321).Bytes();
    ApplyFixup(record, Geometry(512));  // long names cross the protected word at 510
    const std::optional<AttributeHeader> a = ReadAttributeHeader(record, ReadRecordHeader(record).firstAttribute);
    ASSERT_TRUE(a);
    const std::optional<FileNameValue> v = ReadFileName(record, *a);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->name, c.expected);
    // The limit counts UTF-8 bytes, not UTF-16 units: 255 units can need 765 bytes.
    EXPECT_LE(v->name.size(), kMaxNameBytes);
    EXPECT_EQ(v->parentRecord, 77u);
    EXPECT_EQ(v->realSize, 4321u);
    EXPECT_EQ(v->creationTime, 0x01D0000000000001u);
    EXPECT_EQ(v->modificationTime, 0x01D0000000000002u);
    EXPECT_EQ(v->accessTime, 0x01D0000000000003u);
  }
}

TEST(NtfsAttributeWalkTest, StopsAtDamageAndNeverLeavesTheRecord) {
  std::vector<std::uint8_t> record =
      test::RecordBuilder().FileName(5, u"a.txt").ResidentData({1, 2, 3}).Bytes();
  ApplyFixup(record, Geometry(512));
  std::vector<std::uint32_t> types;
  // Returning true asks for the next attribute. The end marker after the last one is not passed to
  // the callback.
  WalkRecordAttributes(record, [&](const AttributeHeader& a) {
    types.push_back(a.type);
    return true;
  });
  EXPECT_EQ(types, (std::vector<std::uint32_t>{0x30, 0x80}));

  // A zero length on the second attribute ends the walk there.
  const std::size_t second = ReadRecordHeader(record).firstAttribute + LoadLe32(&record[0x38 + 4]);
  std::vector<std::uint8_t> damaged = record;
  // The walk steps by this length, so without a check a zero would keep it on the same attribute
  // for ever. The damaged attribute itself is not reported either.
  StoreLe32(&damaged[second + 4], 0);
  types.clear();
  WalkRecordAttributes(damaged, [&](const AttributeHeader& a) {
    types.push_back(a.type);
    return true;
  });
  EXPECT_EQ(types, (std::vector<std::uint32_t>{0x30}));

  // Every prefix, with bytes-in-use claiming the whole record: reads stay inside (ASan).
  for (std::size_t cut = 0; cut <= record.size(); cut += 7) {
    std::vector<std::uint8_t> prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
    // Both readers run on every attribute whatever its type, so each must check its own bounds
    // even on a value laid out for the other.
    WalkRecordAttributes(prefix, [&](const AttributeHeader& a) {
      (void)ReadFileName(prefix, a);
      (void)DataAttributeSize(prefix, a);
      return true;
    });
  }
}

}  // namespace
}  // namespace palisade::ntfs
