// The layout the professional pass takes from a FAT boot sector it meets inside its range: real
// volumes from mkfs.vfat placed in a disk, The Sleuth Kit's fsstat as the oracle of where their
// root folders and clusters lie, and the boot sectors it must refuse.

#include "engine/fat/boot_layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/log_names.h"
#include "platform/error_codes.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/fat/fat_test_images.h"
#include "tests/engine/fat/pro_fat_fixture.h"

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

// The sector pass over an image file from sector `from` up to `to`, in 64 KiB pieces: each piece
// whole first (boot sectors), then its sectors, as the combined engine offers them.
void PassOver(CProfessionalFatRecovery& engine, const std::string& path, std::uint64_t from, std::uint64_t to) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from * test::kSector));
  std::vector<std::uint8_t> piece(65536);
  for (std::uint64_t sector = from; sector < to && in;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size() / test::kSector, to - sector));
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(want * test::kSector));
    const std::size_t got = static_cast<std::size_t>(in.gcount()) / test::kSector;
    const std::span<const std::uint8_t> bytes(piece.data(), got * test::kSector);
    engine.NoteBootSectors(bytes, sector);
    for (std::size_t i = 0; i < got; ++i) test::OfferSector(engine, bytes.subspan(i * test::kSector, test::kSector), sector + i);
    sector += got;
    if (got == 0) break;
  }
}

// Every path the result lists under the root, with its size.
void Walk(CProfessionalFatRecovery& engine, const FoundFileRecord* folder, std::int32_t depth, const std::string& prefix,
          std::multimap<std::string, std::uint64_t>& out) {
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(engine.ListFolder(folder, depth, list), 0);
  for (const FoundFileRecord& r : list) {
    out.emplace(prefix + std::string(r.Name()), r.size);
    if (r.IsFolder() && depth < 8) Walk(engine, &r, depth + 1, prefix + std::string(r.Name()) + "/", out);
  }
}

// A whole-disk scan stopped between a volume's boot sector and its folders, and continued: it
// lists what one run lists, the root's files once.
TEST(BootLayoutsTest, AContinuedScanKeepsTheVolumesItFoundBeforeItStopped) {
  for (const char* tool : {"sfdisk", "mkfs.vfat", "mcopy"}) {
    if (!palisade::test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const std::string image = palisade::test::CachedFixture("lost-gapvol.img", [](const std::string& path) {
    const std::string script = palisade::test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    return RunCommand("sh " + ShellQuote(script) + " gapvol " + ShellQuote(path)) == 0;
  });
  ASSERT_FALSE(image.empty());
  const std::uint64_t sectors = std::filesystem::file_size(image) / test::kSector;
  // The FAT32 volume in the gap starts at 30720; its root and folders lie from 32012 on.
  constexpr std::uint64_t kStop = 31000;
  std::multimap<std::string, std::uint64_t> runs[2];
  for (int stopped = 0; stopped < 2; ++stopped) {
    palisade::test::TempDir work;
    ScanFolderIndex::UseBaseFolder(work.File("logs"));
    {
      CProfessionalFatRecovery engine{ScanFolderIndex::Instance()};
      ASSERT_EQ(engine.OpenImage(image, 'X'), 0);
      ASSERT_EQ(engine.BeginFatProScan(nullptr), 0);
      ASSERT_EQ(engine.PrepareFatLayouts(), 0);
      PassOver(engine, image, 0, stopped != 0 ? kStop : sectors);
      ASSERT_EQ(engine.FinishFatProScan(), 0);
      if (stopped == 0) Walk(engine, nullptr, 0, "", runs[0]);
    }
    if (stopped == 0) continue;
    CProfessionalFatRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(image, 'X'), 0);
    ASSERT_EQ(engine.BeginFatProScan(MakeLogName(LogKind::kProFat, 0).c_str()), 0);
    ASSERT_EQ(engine.PrepareFatLayouts(), 0);
    engine.TakeUpBootLayouts();
    PassOver(engine, image, kStop, sectors);
    ASSERT_EQ(engine.FinishFatProScan(), 0);
    Walk(engine, nullptr, 0, "", runs[1]);
  }
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
  EXPECT_EQ(runs[1], runs[0]);
  EXPECT_EQ(runs[0].count("DCIM/PHOTO.TXT"), 1u);
  EXPECT_EQ(runs[0].count("FRAG.TXT"), 1u);
}

}  // namespace
}  // namespace palisade::fat
