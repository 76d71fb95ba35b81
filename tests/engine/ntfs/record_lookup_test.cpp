// Single-record lookups on a small in-memory volume: attribute lists, resident data, failures.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/byte_order.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/record_lookup.h"
#include "platform/error_codes.h"
#include "tests/engine/ntfs/record_builder.h"

namespace palisade::ntfs {
namespace {

using test::RecordBuilder;

// 512-byte sectors, one sector per cluster; the $MFT is clusters 32-47 (records 0-7).
class LookupVolume {
 public:
  // Maps records by a single run of 16 clusters from cluster 32, written length first: 16 * 512 /
  // 1024 gives 8 records. EXPECT is used because gtest's ASSERT macros return from the function,
  // which a constructor does not allow.
  LookupVolume() : m_bytes(256 * 512, 0) {
    EXPECT_EQ(MakeNtfsGeometry(512, 1, m_view.geometry), kErrorSuccess);
    m_mftRuns = {{16, 32}};
    m_view.mftRuns = m_mftRuns;
  }
  // Number must be 0-7 to stay inside the $MFT run, and the record 1024 bytes, or it spills into
  // the next one. Record 3 goes to sector 32 + 2 * 3 = 38.
  void PutRecord(std::uint32_t number, const std::vector<std::uint8_t>& record) {
    std::memcpy(&m_bytes[(32 + 2 * number) * 512], record.data(), record.size());
  }
  void PutCluster(std::uint64_t cluster, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(&m_bytes[cluster * 512], bytes.data(), bytes.size());
  }
  std::uint64_t SectorOf(std::uint32_t number) const { return 32 + 2 * number; }
  // Opens the reader anew on each call, so tests place their records and clusters first. The
  // returned view points into this object and must not outlive it.
  const NtfsVolumeView& View() {
    EXPECT_EQ(OpenSource(m_reader, std::make_unique<MemoryByteSource>(m_bytes)), kErrorSuccess);
    m_view.reader = &m_reader;
    return m_view;
  }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::vector<DataRun> m_mftRuns;
  DiskReader m_reader;
  NtfsVolumeView m_view;
};

TEST(NtfsFindRunsTest, FollowsAttributeListsToExtensionRecords) {
  struct Case {
    const char* name;
    std::vector<RecordBuilder::ListEntry> list;
    bool ownData;  // the base record holds the extent of cluster 0 (one cluster at 0x60)
    std::uint64_t vcn3, vcn4;  // first stream cluster of the extents in records 3 and 4
    std::uint32_t base3;       // the base record record 3 names
    std::vector<DataRun> expected;
    std::int32_t rc = kErrorSuccess;
  };
  const Case cases[] = {
      {"one extension", {{0x80, 3}}, false, 0, 4, 2, {{4, 0x30}}},
      {"two extents, the second rebased", {{0x80, 3}, {0x80, 4, 4}}, false, 0, 4, 2, {{4, 0x30}, {2, 0x10}}},
      // The list is the whole answer: the record's own extent and the extension's, in stream order.
      {"own extent and an extension", {{0x80, 3, 1}, {0x80, 2}}, true, 1, 4, 2, {{1, 0x60}, {4, -0x30}}},
      {"list without the type", {{0x30, 3}}, false, 0, 4, 2, {}, kAttributeNotFound},
      {"list entry pointing at itself", {{0x80, 2}}, false, 0, 4, 2, {}},
      {"extension given to another file since", {{0x80, 3}}, false, 0, 4, 9, {}},
      {"a missing extent ends the stream", {{0x80, 3}, {0x80, 4, 9}}, false, 0, 9, 2, {{4, 0x30}}},
      {"extent of another cluster than listed", {{0x80, 3}, {0x80, 4, 4}}, false, 0, 5, 2, {{4, 0x30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LookupVolume volume;
    RecordBuilder base(1024, 2);
    base.FileName(5, u"big.bin").ResidentList(c.list);
    if (c.ownData) base.NonResident(0x80, {0x11, 0x01, 0x60, 0x00}, 512);
    volume.PutRecord(2, base.Bytes());
    volume.PutRecord(
        3, RecordBuilder(1024, 3).BaseRecord(c.base3).NonResident(0x80, {0x11, 0x04, 0x30, 0x00}, 2048, 0, c.vcn3).Bytes());
    volume.PutRecord(
        4, RecordBuilder(1024, 4).BaseRecord(2).NonResident(0x80, {0x11, 0x02, 0x40, 0x00}, 1024, 0, c.vcn4).Bytes());
    std::vector<DataRun> runs;
    EXPECT_EQ(FindAttributeRuns(volume.View(), volume.SectorOf(2), 0x80, runs), c.rc);
    EXPECT_EQ(runs, c.expected);
  }
}

TEST(NtfsFindRunsTest, ReadsANonResidentList) {
  LookupVolume volume;
  // The list's entries live in cluster 100.
  std::vector<std::uint8_t> entries(512, 0);
  for (std::uint32_t i = 0; i < 2; ++i) {
    StoreLe32(&entries[0x20 * i], 0x80);
    StoreLe16(&entries[0x20 * i + 4], 0x20);
    StoreLe64(&entries[0x20 * i + 8], 4 * i);
    StoreLe64(&entries[0x20 * i + 0x10], 3 + i);
  }
  volume.PutCluster(100, entries);
  volume.PutRecord(2, RecordBuilder(1024, 2).NonResident(0x20, {0x11, 0x01, 100, 0x00}, 64).Bytes());
  volume.PutRecord(3, RecordBuilder(1024, 3).BaseRecord(2).NonResident(0x80, {0x11, 0x04, 0x30, 0x00}, 2048).Bytes());
  volume.PutRecord(4, RecordBuilder(1024, 4).BaseRecord(2).NonResident(0x80, {0x11, 0x02, 0x40, 0x00}, 1024, 0, 4).Bytes());
  std::vector<DataRun> runs;
  EXPECT_EQ(FindAttributeRuns(volume.View(), volume.SectorOf(2), 0x80, runs), kErrorSuccess);
  EXPECT_EQ(runs, (std::vector<DataRun>{{4, 0x30}, {2, 0x10}}));
}

TEST(NtfsFindRunsTest, ReportsMissingRecordsAndAttributes) {
  LookupVolume volume;
  volume.PutRecord(2, RecordBuilder(1024, 2).FileName(5, u"a").Bytes());
  std::vector<DataRun> runs;
  const NtfsVolumeView& view = volume.View();
  // Three distinct failures: a valid record without the attribute, a zeroed slot with no FILE
  // signature, and a sector far beyond the 256 of the volume.
  EXPECT_EQ(FindAttributeRuns(view, volume.SectorOf(2), 0x80, runs), kAttributeNotFound);
  EXPECT_EQ(FindAttributeRuns(view, volume.SectorOf(6), 0x80, runs), kNotFileRecord);
  EXPECT_EQ(FindAttributeRuns(view, 100000, 0x80, runs), kErrorInvalidParameter);
  EXPECT_TRUE(runs.empty());
}

TEST(NtfsResidentDataTest, GivesTheValueOrTellsTheCallerToUseRuns) {
  LookupVolume volume;
  volume.PutRecord(1, RecordBuilder(1024, 1).FileName(5, u"a.txt").ResidentData({'h', 'e', 'l', 'l', 'o'}).Bytes());
  volume.PutRecord(2, RecordBuilder(1024, 2).NonResident(0x80, {0x11, 0x01, 0x60, 0x00}, 512).Bytes());
  volume.PutRecord(3, RecordBuilder(1024, 3).FileName(5, u"empty").ResidentData({}).Bytes());
  volume.PutRecord(4, RecordBuilder(1024, 4).FileName(5, u"none").Bytes());
  const NtfsVolumeView& view = volume.View();
  std::vector<std::uint8_t> value;
  ASSERT_EQ(ReadResidentData(view, volume.SectorOf(1), value), kErrorSuccess);
  // The stored value length is 5, but the result runs to the attribute's end: 0x18 + 5 = 29 rounds
  // up to 32, less the 24-byte header leaves 8.
  ASSERT_EQ(value.size(), 8u);  // the attribute's bytes up to its 8-byte aligned end
  EXPECT_EQ(std::string(value.begin(), value.begin() + 5), "hello");
  EXPECT_EQ(ReadResidentData(view, volume.SectorOf(2), value), kDataNotResident);
  // An empty value is a success, not a reason to look for runs, and it must replace the bytes left
  // from the earlier call.
  ASSERT_EQ(ReadResidentData(view, volume.SectorOf(3), value), kErrorSuccess);
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(ReadResidentData(view, volume.SectorOf(4), value), kDataNotResident);
  // Record 7 was never written, yet it gives the same code as a record without data;
  // FindAttributeRuns does tell these apart.
  EXPECT_EQ(ReadResidentData(view, volume.SectorOf(7), value), kDataNotResident);
}

TEST(NtfsResidentDataTest, AValueOfAWholeRecordIsRefused) {
  LookupVolume volume;
  // With a 1024-byte record the first attribute starts at 0x38, so its length field is at 0x3C,
  // clear of the block tails that the update sequence replaces.
  std::vector<std::uint8_t> record = RecordBuilder(1024, 1).ResidentData({1, 2, 3}).Bytes();
  // Claim an attribute length that makes the value 1024 bytes: 87, and nothing read past the record.
  StoreLe32(&record[0x38 + 4], 0x18 + 1024);
  volume.PutRecord(1, record);
  std::vector<std::uint8_t> value;
  EXPECT_EQ(ReadResidentData(volume.View(), volume.SectorOf(1), value), kErrorInvalidParameter);
}

// The record fills sectors 14 and 15 of 16, so a read reaching past its 1024 bytes would run off
// the medium.
TEST(NtfsReadRecordTest, ReadsTheLastRecordOfAVolume) {
  std::vector<std::uint8_t> bytes(16 * 512, 0);
  const std::vector<std::uint8_t> record = RecordBuilder(1024, 9).FileName(5, u"end").Bytes();
  std::memcpy(&bytes[14 * 512], record.data(), record.size());
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(bytes)), kErrorSuccess);
  NtfsGeometry g;
  ASSERT_EQ(MakeNtfsGeometry(512, 1, g), kErrorSuccess);
  std::vector<std::uint8_t> buffer;
  ASSERT_EQ(ReadFileRecord(reader, g, 14, buffer), kErrorSuccess);
  EXPECT_EQ(buffer.size(), kSingleRecordBytes);
  // The number comes from the record's header, not from its position on the volume.
  EXPECT_EQ(ReadRecordHeader(buffer).recordNumber, 9u);
  EXPECT_EQ(ReadFileRecord(reader, g, 12, buffer), kNotFileRecord);
}

}  // namespace
}  // namespace palisade::ntfs
