// The layout the professional pass takes from a FAT boot sector it meets inside its range: real
// volumes from mkfs.vfat placed in a disk, The Sleuth Kit's fsstat as the oracle of where their
// root folders and clusters lie, and the boot sectors it must refuse.

#include "engine/fat/boot_layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/engine/fat/fat_test_images.h"
#include "platform/error_codes.h"

namespace palisade::fat {
namespace {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;

constexpr std::uint64_t kStart = 1000;  // where the volume lies on the disk
constexpr std::uint64_t kSpare = 64;    // sectors behind it

enum class Change { kNone, kBootZeroed, kRangeEndsInFats, kDiskCutShort, kFatZeroed, kOtherSectorSize };

struct Case {
  const char* name;
  std::size_t kind;  // FatImageKinds(): FAT12, FAT16, FAT32
  Change change;
  bool found;
};

TEST(BootLayoutsTest, TheLayoutAVolumesBootSectorGivesAndTheOnesRefused) {
  for (const char* tool : {"mkfs.vfat", "fsstat"}) {
    if (!palisade::test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const Case cases[] = {
      {"FAT12", 0, Change::kNone, true},
      {"FAT16", 1, Change::kNone, true},
      {"FAT32", 2, Change::kNone, true},
      {"FAT32 through its backup, its boot sector zeroed", 2, Change::kBootZeroed, true},
      {"FAT16 whose FATs the range cuts off", 1, Change::kRangeEndsInFats, false},
      {"FAT32 longer than the disk", 2, Change::kDiskCutShort, false},
      {"FAT12 whose first FAT is gone", 0, Change::kFatZeroed, false},
      {"FAT16 read in 4096-byte sectors", 1, Change::kOtherSectorSize, false},
  };
  palisade::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::FatImageKind& kind = test::FatImageKinds()[c.kind];
    const std::string volume = dir.File(std::string(kind.name) + ".img");
    ASSERT_EQ(RunCommand("rm -f " + ShellQuote(volume) + " && truncate -s " + kind.size + " " + ShellQuote(volume) +
                         " && mkfs.vfat " + kind.mkfs + " " + ShellQuote(volume) + " >/dev/null"),
              0);
    std::map<std::string, std::string> tsk = test::FsstatFields(volume);
    ASSERT_FALSE(tsk["Cluster Area first"].empty());
    const std::uint64_t clusterArea = std::stoull(tsk["Cluster Area first"]);
    const std::uint64_t rootFirst = std::stoull(tsk["Root Directory first"]);
    const std::uint32_t spc = static_cast<std::uint32_t>(std::stoul(tsk["Cluster Size"]) / 512);
    const std::uint64_t fatFirst = std::stoull(tsk["FAT 0 first"]);

    std::vector<std::uint8_t> bytes = palisade::test::ReadFileBytes(volume);
    const std::uint64_t volumeSectors = bytes.size() / 512;
    bytes.insert(bytes.begin(), kStart * 512, 0);
    bytes.resize(bytes.size() + kSpare * 512, 0);
    std::uint64_t position = kStart;
    std::uint64_t rangeEnd = bytes.size() / 512;
    std::uint32_t sectorBytes = 512;
    switch (c.change) {
      case Change::kNone: break;
      case Change::kBootZeroed:
        std::memset(&bytes[kStart * 512], 0, 512);
        position = kStart + 6;
        break;
      case Change::kRangeEndsInFats: rangeEnd = kStart + fatFirst + 1; break;
      case Change::kDiskCutShort: bytes.resize((kStart + volumeSectors - 1) * 512); break;
      case Change::kFatZeroed: std::memset(&bytes[(kStart + fatFirst) * 512], 0, 512); break;
      case Change::kOtherSectorSize: sectorBytes = 4096; break;
    }
    DiskReader reader;
    ASSERT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(bytes)), kErrorSuccess);
    const std::span<const std::uint8_t> sector(&bytes[position * 512], sectorBytes);
    const std::vector<BootLayout> found = BootLayoutsAt(reader, sectorBytes, sector, position, 0, rangeEnd);
    if (!c.found) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    const BootLayout& got = found[0];
    EXPECT_EQ(got.layout.volumeStart, kStart);
    EXPECT_EQ(got.layout.DataStart(), kStart + clusterArea);
    EXPECT_EQ(got.layout.sectorsPerCluster, spc);
    EXPECT_EQ(got.endSector, kStart + volumeSectors);
    EXPECT_EQ(got.bootSector, position);
    // The root folder: FAT12/16's area in front of cluster 2, FAT32's cluster.
    if (kind.fatBits == 32) {
      EXPECT_EQ(got.layout.rootAreaSectors, 0u);
      EXPECT_EQ(got.layout.ClusterStart(got.rootCluster), kStart + rootFirst);
    } else {
      EXPECT_EQ(got.rootCluster, 0u);
      EXPECT_EQ(got.layout.ClusterStart(0), kStart + rootFirst);
      EXPECT_EQ(got.layout.rootAreaSectors, clusterArea - rootFirst);
    }
  }
}

}  // namespace
}  // namespace palisade::fat
