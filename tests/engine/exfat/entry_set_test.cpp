// Entry sets and boot regions from bytes: one valid structure, one fault per row.

#include "engine/exfat/entry_set.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/exfat/boot_region.h"
#include "engine/exfat/exfat_volume.h"
#include "engine/fs_detection.h"
#include "tests/engine/exfat/exfat_card.h"
#include "tests/support/counting_source.h"

namespace palisade::exfat {
namespace {

using test::Fixture;
using test::SetSpec;

// A deleted NoFatChain file of 52 units: a File, a Stream and four File Name entries.
std::vector<std::uint8_t> ValidSet() {
  // A File Name entry holds 15 units, so 52 units take four of them and the set is 6 entries of 32
  // bytes, 192 in all. The faults below count on that layout: File at 0, Stream at 32, names from
  // 64, the last at 160. The numbers are first cluster, data length and valid length.
  return Fixture::EncodeSet(
      SetSpec{u"Bericht über das Jahr 2023 – endgültige Fassung.docx", false, true, true, 1234, 99999, 88888});
}

TEST(EntrySetTest, ReadsEveryFieldOfAValidSet) {
  for (bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "in use");
    std::vector<std::uint8_t> bytes = Fixture::EncodeSet(
        SetSpec{u"Bericht über das Jahr 2023 – endgültige Fassung.docx", false, deleted, true, 1234, 99999, 88888});
    // The parser has to take the set's length from its secondary count and not from the buffer, as
    // a folder's next entries follow directly.
    bytes.resize(bytes.size() + 64, 0xEE);  // what follows the set does not matter
    EntrySet set;
    ASSERT_EQ(ParseEntrySet(bytes, set), SetResult::kOk);
    EXPECT_EQ(set.inUse, !deleted);
    EXPECT_EQ(set.name, "Bericht über das Jahr 2023 – endgültige Fassung.docx");
    EXPECT_EQ(set.entryCount, 6u);
    EXPECT_TRUE(set.NoFatChain());
    EXPECT_FALSE(set.IsFolder());
    EXPECT_EQ(set.firstCluster, 1234u);
    EXPECT_EQ(set.dataLength, 99999u);
    EXPECT_EQ(set.validDataLength, 88888u);
    // The write time has a 10 ms field and the access time has none, so the two differ by 1.37 s.
    EXPECT_EQ(set.writeTime, test::ExpectedWriteTime());
    EXPECT_EQ(set.accessTime, test::ExpectedAccessTime());
  }
}

// Each fault is made in a fresh valid set and the checksum is not recomputed. The kMalformed rows
// therefore also fix the order of the tests: a structural fault is reported ahead of the wrong
// checksum it causes.
TEST(EntrySetTest, RejectsEachFault) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> mutate;
    SetResult expected;
  };
  // Four name entries hold at most 4 * 15 = 60 units, so a length of 61 cannot fit. A set needs a
  // Stream and at least one name, hence 2 secondaries, and 255 units need 17 names, hence 18 at
  // most. With 19 the set would also run past its 192 bytes, yet kMalformed is expected: the count
  // is judged before the length.
  const std::vector<Case> cases = {
      {"a name unit changed", [](auto& b) { b[2 * 32 + 2] ^= 1; }, SetResult::kBadChecksum},
      {"the length changed", [](auto& b) { b[32 + 24] ^= 1; }, SetResult::kBadChecksum},
      {"the checksum changed", [](auto& b) { b[2] ^= 0x80; }, SetResult::kBadChecksum},
      {"no File entry", [](auto& b) { b[0] = 0x40; }, SetResult::kNotFileEntry},
      {"no Stream entry second", [](auto& b) { b[32] = 0x41; }, SetResult::kMalformed},
      {"in-use state mixed", [](auto& b) { b[32] |= 0x80; }, SetResult::kMalformed},
      {"a name entry missing", [](auto& b) { b[5 * 32] = 0x00; }, SetResult::kMalformed},
      {"too few secondaries", [](auto& b) { b[1] = 1; }, SetResult::kMalformed},
      {"more than 18 secondaries", [](auto& b) { b[1] = 19; }, SetResult::kMalformed},
      {"name longer than its entries", [](auto& b) { b[32 + 3] = 61; }, SetResult::kMalformed},
      {"empty name", [](auto& b) { b[32 + 3] = 0; }, SetResult::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = ValidSet();
    c.mutate(bytes);
    EntrySet set;
    EXPECT_EQ(ParseEntrySet(bytes, set), c.expected);
    // A rejected set hands out no name, even when only its checksum is wrong.
    EXPECT_TRUE(set.name.empty());
  }
}

// Lengths 0 to 191 include those too short for the secondary count itself, which must not be read
// then.
TEST(EntrySetTest, EveryShortenedSetIsTruncated) {
  const std::vector<std::uint8_t> bytes = ValidSet();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EntrySet set;
    ASSERT_EQ(ParseEntrySet(std::span(bytes).first(n), set), SetResult::kTruncated) << n;
  }
}

// Bit 7 of the offset byte says that it is valid; the low 7 bits are signed quarter hours. 0x88 is
// +8 quarters, so 14:23 becomes 12:23 UTC. 128 - 22 = 106 stands for -22 quarters, so 14:23
// becomes 19:53. 199 tens of milliseconds add 1.99 s to 46 s.
TEST(EntrySetTest, TimestampsTakeTheirTenMillisecondsAndUtcOffset) {
  struct Case {
    const char* name;
    std::uint8_t tenMs;
    std::uint8_t offset;
    std::uint64_t expected;
  };
  // 2023-05-17 14:23:46 local.
  const std::vector<Case> cases = {
      {"no offset: local as it stands", 0, 0x00, fat::CalendarToFileTime(2023, 5, 17, 14, 23, 46, 0)},
      {"offset bit clear is ignored", 0, 0x08, fat::CalendarToFileTime(2023, 5, 17, 14, 23, 46, 0)},
      {"UTC+2 with 1.99 s", 199, 0x88, fat::CalendarToFileTime(2023, 5, 17, 12, 23, 47, 990)},
      {"UTC-5:30", 0, static_cast<std::uint8_t>(0x80 | (128 - 22)), fat::CalendarToFileTime(2023, 5, 17, 19, 53, 46, 0)},
      {"10 ms past 199 is ignored", 250, 0x00, fat::CalendarToFileTime(2023, 5, 17, 14, 23, 46, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeTimestamp(test::kStamp, c.tenMs, c.offset), c.expected);
  }
  EXPECT_EQ(DecodeTimestamp(0, 0, 0), 0u);  // day 0, month 0
}

TEST(EntrySetTest, VolumeLabel) {
  std::vector<std::uint8_t> entry(32, 0);
  entry[0] = kTypeLabel;
  // The length counts UTF-16 units, not bytes: the label is 4 units but 5 bytes in UTF-8.
  entry[1] = 4;
  const char16_t label[] = u"Käse";
  for (int i = 0; i < 4; ++i) StoreLe16(&entry[2 + 2 * i], label[i]);
  EXPECT_EQ(VolumeLabelOf(entry), "Käse");
  entry[0] = kTypeLabel & 0x7F;  // a label entry no longer in use names nothing
  EXPECT_EQ(VolumeLabelOf(entry), "");
}

class BootRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PALISADE_REQUIRE_TOOL("mkfs.exfat");
    Fixture f;
    ASSERT_TRUE(f.Create(m_dir.File("v.img"), 8 << 20, 4096, "X"));
    m_head.assign(f.bytes().begin(), f.bytes().begin() + kDetectionBytes);
  }
  palisade::test::TempDir m_dir;
  std::vector<std::uint8_t> m_head;
};

TEST_F(BootRegionTest, TheBackupRegionStandsInForADamagedMainOne) {
  Geometry g{};
  ASSERT_TRUE(ReadGeometry(m_head, g));
  EXPECT_FALSE(g.fromBackup);
  EXPECT_EQ(DetectVolumeKind(m_head), VolumeKind::kExFat);
  // A copy, because g is overwritten by every case below.
  const Geometry main = g;

  struct Case {
    const char* name;
    std::size_t offset;  // a byte of the main region flipped
    bool kept;           // true: the byte is left out of the checksum
  };
  // Offset 1000 lies in sector 1 and 5700 in sector 11, which starts at 5632 and holds the
  // checksum. Volume flags and percent in use change while a volume is mounted, so the checksum
  // leaves them out and the main region still holds.
  const std::vector<Case> cases = {
      {"boot code", 200, false},      {"cluster count", 92, false}, {"an extended boot sector", 1000, false},
      {"the checksum sector", 5700, false}, {"volume flags", 106, true}, {"percent in use", 112, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = m_head;
    bytes[c.offset] ^= 0x01;
    ASSERT_TRUE(ReadGeometry(bytes, g));
    EXPECT_EQ(g.fromBackup, !c.kept);
    // In the cluster count case this fails if the damaged main value is used.
    EXPECT_EQ(g.clusterCount, main.clusterCount);
    EXPECT_EQ(DetectVolumeKind(bytes), VolumeKind::kExFat);
    // With the backup damaged as well, nothing vouches for the volume.
    bytes[12 * 512 + c.offset] ^= 0x01;
    EXPECT_EQ(ReadGeometry(bytes, g), c.kept);
    EXPECT_EQ(DetectVolumeKind(bytes) == VolumeKind::kExFat, c.kept);
  }
}

// Opening a volume reads the main region alone when it holds, both regions when the backup must
// stand in, and of a volume that is no exFAT one its first sector and the backup's four places.
TEST_F(BootRegionTest, OpeningReadsTheRegionsItNeedsAndNoMore) {
  using palisade::test::CountingSource;
  struct Case {
    const char* name;
    std::vector<std::size_t> flipped;  // bytes of the head changed
    std::int32_t code;
    bool fromBackup;
    std::uint64_t read;
  };
  // Both regions are counted at 4096 bytes a sector, the largest exFAT allows, although this
  // volume has 512.
  const std::uint64_t both = 2 * kRegionSectors * 4096;
  // The backup starts at sector 12, so its byte depends on the sector size: four sizes, four
  // places. A lost name costs the first sector, one hit at 12 * 512, then both regions. Without
  // any name it is 1 + 4 sectors, 2560 bytes.
  const std::vector<Case> cases = {
      {"intact", {}, 0, false, 12 * 512},
      {"main name gone", {3}, 0, true, 512 + 512 + both},
      {"main checksum wrong", {200}, 0, true, 12 * 512 + both},
      {"no exFAT at all", {3, 12 * 512 + 3}, kErrorInvalidParameter, false, 5 * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = m_head;
    bytes.resize(1u << 20, 0);
    for (const std::size_t at : c.flipped) bytes[at] ^= 0x01;
    auto owned = std::make_unique<CountingSource>(bytes);
    // Taken before the move: the reader then owns the source, and the count stays readable while
    // the reader lives.
    CountingSource& source = *owned;
    DiskReader reader;
    ASSERT_EQ(OpenSource(reader, std::move(owned)), 0);
    Volume volume;
    ASSERT_EQ(volume.Open(reader, 0, bytes.size() / 512, 512), c.code);
    EXPECT_EQ(source.read, c.read);
    if (c.code == 0) {
      EXPECT_EQ(volume.geometry().fromBackup, c.fromBackup);
    }
  }
}

TEST_F(BootRegionTest, BootSectorTestsRejectEachFault) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  };
  // Valid sector shifts are 9 to 12. A cluster shift of 17 on 512-byte sectors gives 2^26 bytes,
  // 64 MiB. Clusters are numbered from 2, so a root at 1 cannot exist.
  const std::vector<Case> cases = {
      {"name", 3, 'F'},           {"a legacy FAT field set", 11, 0x02}, {"signature", 510, 0x00},
      {"sector shift 8", 108, 8}, {"sector shift 13", 108, 13},         {"cluster above 32 MiB", 109, 17},
      {"three FATs", 110, 3},     {"root cluster 1", 96, 1},
  };
  // The untouched sector must pass first, or the rejections below would prove nothing.
  EXPECT_TRUE(IsExFatBootSector(m_head));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = m_head;
    bytes[c.offset] = c.value;
    EXPECT_FALSE(IsExFatBootSector(bytes));
  }
  EXPECT_FALSE(IsExFatBootSector(std::span(m_head).first(511)));
}

}  // namespace
}  // namespace palisade::exfat
