// The lost-volume search on disk images made by the partitioning and formatting tools, with their
// tables or boot sectors wiped the way accidents wipe them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/lost/volume_search.h"
#include "platform/error_codes.h"
#include "storage/disk_reader.h"
#include "tests/support/bad_sector_source.h"
#include "tests/support/test_support.h"

namespace palisade::lost {
namespace {

bool HaveFixtureTools() {
  for (const char* tool : {"sfdisk", "sgdisk", "mkfs.vfat", "mkfs.exfat", "mkntfs", "mcopy"}) {
    if (!test::HaveTool(tool)) return false;
  }
  return true;
}

std::string LostDisk(const std::string& kind) {
  return test::CachedFixture("lost-" + kind + ".img", [&](const std::string& path) {
    const std::string script = test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    return test::RunCommand("sh " + test::ShellQuote(script) + " " + kind + " " + test::ShellQuote(path)) == 0;
  });
}

SearchReport Search(const std::string& path, bool deep) {
  DiskReader reader;
  EXPECT_EQ(OpenImageFile(path, reader), kErrorSuccess);
  SearchReport report;
  SearchOptions options;
  options.deep = deep;
  EXPECT_EQ(SearchLostVolumes(reader, 512, options, nullptr, nullptr, report), kErrorSuccess);
  CloseReader(reader);
  return report;
}

struct Expected {
  LostFileSystem fs;
  std::uint64_t first;
  std::uint64_t count;
  std::uint32_t foundBy;  // the ways it must have been found (others may be there too)
  std::uint32_t notFoundBy;
};

struct Case {
  const char* kind;
  std::vector<Expected> volumes;
};

class LostSearchTest : public ::testing::TestWithParam<Case> {};

TEST_P(LostSearchTest, FindsEveryVolumeWithItsTypeSizeAndWay) {
  if (!HaveFixtureTools()) GTEST_SKIP() << "needs sfdisk, sgdisk, mkfs.vfat, mkfs.exfat, mkntfs and mtools";
  const Case& c = GetParam();
  const std::string image = LostDisk(c.kind);
  ASSERT_FALSE(image.empty());
  const std::vector<std::uint8_t> before = test::ReadFileBytes(image);
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "fast");
    const SearchReport report = Search(image, deep);
    ASSERT_EQ(report.volumes.size(), c.volumes.size());
    for (std::size_t i = 0; i < c.volumes.size(); ++i) {
      const Expected& e = c.volumes[i];
      const LostVolume& v = report.volumes[i];
      EXPECT_EQ(FileSystemName(v.fileSystem), FileSystemName(e.fs)) << i;
      EXPECT_EQ(v.firstSector, e.first) << i;
      EXPECT_EQ(v.sectorCount, e.count) << i;
      EXPECT_EQ(v.foundBy & e.foundBy, e.foundBy) << i << ": " << FoundByText(v.foundBy);
      EXPECT_EQ(v.foundBy & e.notFoundBy, 0u) << i << ": " << FoundByText(v.foundBy);
      EXPECT_EQ(v.overlapRank, 0) << i;
    }
    EXPECT_EQ(report.sectorsRead, before.size() / 512);
  }
  EXPECT_EQ(test::ReadFileBytes(image), before) << "the search wrote to the image";
}

INSTANTIATE_TEST_SUITE_P(
    Images, LostSearchTest,
    ::testing::Values(
        // MBR zeroed: each volume by its own boot sector; the FAT32 and NTFS copies agree.
        Case{"mbr3",
             {{LostFileSystem::kFat16, 2048, 40960, kByBootSector, kByBackupBoot | kByPartitionTable},
              {LostFileSystem::kFat32, 43008, 81920, kByBootSector | kByBackupBoot, kByPartitionTable},
              {LostFileSystem::kNtfs, 124928, 120832, kByBootSector | kByBackupBoot, kByPartitionTable}}},
        // Primary GPT zeroed: the backup at the last sector still lists both.
        Case{"gpt",
             {{LostFileSystem::kExFat, 2048, 81920, kByBootSector | kByBackupBoot | kByBackupGpt, kByPartitionTable},
              {LostFileSystem::kFat32, 83968, 81920, kByBootSector | kByBackupBoot | kByBackupGpt,
               kByPartitionTable}}},
        Case{"fat32-boot", {{LostFileSystem::kFat32, 2048, 129024, kByBackupBoot, kByBootSector}}},
        Case{"ntfs-end", {{LostFileSystem::kNtfs, 2048, 129024, kByBackupBoot, kByBootSector}}},
        Case{"exfat-boot", {{LostFileSystem::kExFat, 2048, 81920, kByBackupBoot, kByBootSector}}},
        // The table intact: the volume is found both ways, and the JPEG in the gap is no volume.
        Case{"gap", {{LostFileSystem::kFat16, 2048, 40960, kByBootSector | kByPartitionTable, kByBackupBoot}}},
        // Logical partitions are found through the extended chain too, also the one whose boot
        // sector is gone; the extended container itself is no volume.
        Case{"extended",
             {{LostFileSystem::kFat16, 2048, 20480, kByBootSector | kByPartitionTable, kByBackupBoot},
              {LostFileSystem::kFat16, 24576, 20480, kByBootSector | kByPartitionTable, kByBackupBoot},
              {LostFileSystem::kFat32, 47104, 83968, kByBackupBoot | kByPartitionTable, kByBootSector}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.kind;
      for (char& ch : name) ch = ch == '-' ? '_' : ch;
      return name;
    });

TEST(LostSearch, OverlappingVolumesAreBothKeptAndRanked) {
  if (!HaveFixtureTools()) GTEST_SKIP() << "needs mkfs.vfat and mtools";
  const std::string image = LostDisk("overlap");
  ASSERT_FALSE(image.empty());
  const SearchReport report = Search(image, false);
  ASSERT_EQ(report.volumes.size(), 2u);
  // The old FAT32 volume still has its backup and both FATs; the newer FAT16 one lies inside it.
  EXPECT_EQ(report.volumes[0].fileSystem, LostFileSystem::kFat32);
  EXPECT_EQ(report.volumes[0].firstSector, 2048u);
  EXPECT_EQ(report.volumes[0].overlapRank, 1);
  EXPECT_EQ(report.volumes[1].fileSystem, LostFileSystem::kFat16);
  EXPECT_EQ(report.volumes[1].firstSector, 8192u);
  EXPECT_EQ(report.volumes[1].overlapRank, 2);
  EXPECT_GT(report.volumes[0].score, report.volumes[1].score);
}

TEST(LostSearch, OnlyTheDeepPassFindsAVolumeOffEveryBoundary) {
  if (!HaveFixtureTools()) GTEST_SKIP() << "needs mkfs.vfat and mtools";
  const std::string image = LostDisk("odd");
  ASSERT_FALSE(image.empty());
  EXPECT_TRUE(Search(image, false).volumes.empty());
  const SearchReport deep = Search(image, true);
  ASSERT_EQ(deep.volumes.size(), 1u);
  EXPECT_EQ(deep.volumes[0].fileSystem, LostFileSystem::kFat16);
  EXPECT_EQ(deep.volumes[0].firstSector, 3001u);
  EXPECT_EQ(deep.volumes[0].sectorCount, 40960u);
}

TEST(LostSearch, ABackupGptWithADamagedEntryArrayIsNotTrusted) {
  if (!HaveFixtureTools()) GTEST_SKIP() << "needs sgdisk and mkfs tools";
  const std::string fixture = LostDisk("gpt");
  ASSERT_FALSE(fixture.empty());
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(fixture);
  const std::size_t sectors = bytes.size() / 512;
  // The backup entries sit in the 32 sectors in front of the backup header.
  bytes[(sectors - 33) * 512 + 40] ^= 0x01;
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(bytes)), kErrorSuccess);
  SearchReport report;
  ASSERT_EQ(SearchLostVolumes(reader, 512, {}, nullptr, nullptr, report), kErrorSuccess);
  ASSERT_EQ(report.volumes.size(), 2u);
  for (const LostVolume& v : report.volumes) EXPECT_EQ(v.foundBy & kByBackupGpt, 0u) << FoundByText(v.foundBy);
}

// A bad sector in the first volume's data: only that sector is left out, and every volume found.
TEST(LostSearch, AnUnreadableSectorIsSkippedAloneAndTheSearchGoesOn) {
  if (!HaveFixtureTools()) GTEST_SKIP() << "needs sfdisk and mkfs tools";
  const std::string image = LostDisk("mbr3");
  ASSERT_FALSE(image.empty());
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(image);
  const std::uint64_t sectors = bytes.size() / 512;
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::make_unique<test::BadSectorSource>(std::move(bytes), 10000 * 512)), kErrorSuccess);
  SearchReport report;
  ASSERT_EQ(SearchLostVolumes(reader, 512, {}, nullptr, nullptr, report), kErrorSuccess);
  EXPECT_EQ(report.unreadableSectors, 1u);
  EXPECT_EQ(report.sectorsRead, sectors - 1);
  EXPECT_EQ(report.volumes.size(), 3u);
}

TEST(LostSearch, StopsWhenTheProgressCallbackSaysSo) {
  std::vector<std::uint8_t> bytes(3 * kSearchPieceBytes, 0);
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(bytes)), kErrorSuccess);
  struct Seen {
    int calls = 0;
    std::uint64_t lastDone = 0;
  } seen;
  const auto stopAtSecond = [](void* user, std::int32_t, std::int32_t, std::uint32_t, std::uint64_t done,
                               std::uint64_t, std::uint64_t, std::int32_t) -> std::int32_t {
    auto* s = static_cast<Seen*>(user);
    s->lastDone = done;
    return ++s->calls == 2 ? ScanCancelled : 0;
  };
  SearchReport report;
  EXPECT_EQ(SearchLostVolumes(reader, 512, {}, stopAtSecond, &seen, report), ScanCancelled);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.lastDone, 2ull * kSearchPieceBytes);
  EXPECT_TRUE(report.volumes.empty());
}

}  // namespace
}  // namespace palisade::lost
