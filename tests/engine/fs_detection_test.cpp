/*
 * Checks how a volume's type is told from its first bytes and which engine follows from it. Images
 * formatted by mkfs tools give real boot sectors, while a hand-built FAT16 sector is altered one
 * field at a time for the cases that must be refused. Images are opened by path, and disks through
 * the PALISADE_DRIVES variable, which has to be set before a drive number is used. The factory
 * tests then follow detection through to an engine or to none.
 */
#include "engine/fs_detection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_factory.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ShellQuote;

// One image to make and what detection must say of it; bytes is the size the file gets before it
// is formatted.
struct ImageCase {
  const char* name;
  const char* tool;
  std::string makeCommand;  // %s is the image path
  std::uint64_t bytes;
  VolumeKind kind;
  int fatBits;  // 0 when not FAT
};

// The search restarts from the front after each replacement, so the path itself must not contain
// %s.
std::string Fill(const std::string& pattern, const std::string& path) {
  std::string out = pattern;
  for (std::size_t at; (at = out.find("%s")) != std::string::npos;) out.replace(at, 2, ShellQuote(path));
  return out;
}

// Images made by the real tools: the boot sectors users' cards carry.
std::vector<ImageCase> ToolCases() {
  // The order matters: the ext4 factory test takes its image by index 7. In fat32-small, 64 MiB in
  // clusters of 8 sectors gives at most 16384 clusters, far below the 65525 at which FAT32
  // normally starts.
  return {
      {"fat12", "mkfs.vfat", "mkfs.vfat -F 12 %s", 4u << 20, VolumeKind::kFat, 12},
      {"fat16", "mkfs.vfat", "mkfs.vfat -F 16 %s", 32u << 20, VolumeKind::kFat, 16},
      {"fat32", "mkfs.vfat", "mkfs.vfat -F 32 %s", 64u << 20, VolumeKind::kFat, 32},
      // FAT32 whose cluster count lies in the FAT16 range: still FAT, through the FAT32 test.
      // Fewer clusters than FAT32 needs, yet a FAT of 32-bit entries, as the engines read it.
      {"fat32-small", "mkfs.vfat", "mkfs.vfat -F 32 -s 8 %s", 64u << 20, VolumeKind::kFat, 32},
      {"ntfs-128spc", "mkfs.ntfs", "mkfs.ntfs -F -f -q -c 65536 %s", 64u << 20, VolumeKind::kNtfs, 0},
      {"ntfs", "mkfs.ntfs", "mkfs.ntfs -F -f -q %s", 16u << 20, VolumeKind::kNtfs, 0},
      {"exfat", "mkfs.exfat", "mkfs.exfat %s", 16u << 20, VolumeKind::kExFat, 0},
      {"ext4", "mkfs.ext4", "mkfs.ext4 -q -F %s", 16u << 20, VolumeKind::kExt, 0},
      {"ext2-1k", "mkfs.ext4", "mkfs.ext4 -q -F -t ext2 -b 1024 %s", 8u << 20, VolumeKind::kExt, 0},
  };
}

std::string MakeImage(const ImageCase& c) {
  return test::CachedFixture(std::string("detect-") + c.name + ".img", [&](const std::string& path) {
    // The file is given its size first because the formatters take the volume's size from it. The
    // && makes a failed truncate fail the whole command.
    const std::string cmd = "truncate -s " + std::to_string(c.bytes) + " " + ShellQuote(path) + " && " + Fill(c.makeCommand, path);
    std::string output;
    const int rc = test::RunCommand(cmd, &output);
    if (rc != 0) ADD_FAILURE() << cmd << ": " << output;
    return rc == 0;
  });
}

TEST(FsDetectionTest, RealBootSectorsFromMkfs) {
  for (const ImageCase& c : ToolCases()) {
    SCOPED_TRACE(c.name);
    if (!test::HaveTool(c.tool)) {
      // A missing tool fails the test but not the loop, so the other file systems are still
      // checked.
      ADD_FAILURE() << "missing " << c.tool << " (scripts/setup.sh installs it)";
      continue;
    }
    const std::string path = MakeImage(c);
    // A failed command has already reported its output; going on would only read an image that is
    // not there.
    ASSERT_FALSE(path.empty());
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(ReadDetectionBytesFromImage(path, bytes), 0);
    EXPECT_EQ(DetectVolumeKind(bytes), c.kind);
    EXPECT_EQ(FatBitsOf(bytes), c.fatBits);
  }
}

// A valid FAT16 boot sector, built by hand, to mutate one field per row.
std::vector<std::uint8_t> Fat16BootSector() {
  // The geometry has to be consistent: 4 reserved sectors, 2 x 64 for the FATs and 32 for the root
  // folder leave 65372 data sectors, or 16343 clusters of 4. That lies in the FAT16 range and fits
  // the 16384 entries that 64 FAT sectors hold.
  std::vector<std::uint8_t> s(kDetectionBytes, 0);
  const char oem[] = "MSDOS5.0";
  std::copy(oem, oem + 8, s.begin() + 3);
  s[11] = 0x00; s[12] = 0x02;  // 512 bytes per sector
  s[13] = 4;                   // sectors per cluster
  s[14] = 4;                   // reserved
  s[16] = 2;                   // FATs
  s[17] = 0x00; s[18] = 0x02;  // 512 root entries
  s[19] = 0x00; s[20] = 0x00;  // 16-bit total 0: use the 32-bit one
  s[22] = 0x40; s[23] = 0x00;  // 64 sectors per FAT
  // 65536 is one more than the 16-bit total can hold, hence the zero there.
  s[32] = 0x00; s[33] = 0x00; s[34] = 0x01; s[35] = 0x00;  // 65536 sectors
  s[510] = 0x55; s[511] = 0xAA;
  return s;
}

TEST(FsDetectionTest, ByteFixturesForWhatToolsCannotMake) {
  struct Row {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> mutate;
    VolumeKind kind;
  };
  // The unaltered sector comes first: it shows that the base is accepted, so each refusal below is
  // due to its own change. The OEM row leaves all FAT fields valid, so the name alone must rule
  // the volume out.
  const std::vector<Row> rows = {
      {"valid fat16", [](auto&) {}, VolumeKind::kFat},
      {"bitlocker oem", [](auto& s) { std::copy_n("-FVE-FS-", 8, s.begin() + 3); }, VolumeKind::kUnrecognised},
      {"bitlocker tail",
       [](auto& s) {
         // The OEM name stays as it was, so only these bytes can decide. They fill offsets 480 to
         // 509 and stop short of the 55 AA mark, which must remain for the row to test anything
         // new.
         std::fill_n(s.begin() + 480, 8, 0x78);
         std::fill_n(s.begin() + 488, 19, 0xFF);
         s[507] = 0x00; s[508] = 0x1F; s[509] = 0x2C;
       },
       VolumeKind::kUnrecognised},
      {"no 55 AA", [](auto& s) { s[511] = 0x00; }, VolumeKind::kUnrecognised},
      {"bytes per sector 0", [](auto& s) { s[11] = 0; s[12] = 0; }, VolumeKind::kUnrecognised},
      {"bytes per sector 700", [](auto& s) { s[11] = 0xBC; s[12] = 0x02; }, VolumeKind::kUnrecognised},
      {"sectors per cluster 3", [](auto& s) { s[13] = 3; }, VolumeKind::kUnrecognised},
      {"no FATs", [](auto& s) { s[16] = 0; }, VolumeKind::kUnrecognised},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so changes do not add up.
    std::vector<std::uint8_t> s = Fat16BootSector();
    row.mutate(s);
    EXPECT_EQ(DetectVolumeKind(s), row.kind);
  }
}

// A Windows-made NTFS volume with 2 MiB clusters (cluster byte 0xF4), inside a partitioned disk.
TEST(FsDetectionTest, NtfsWithTwoMegabyteClusters) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const std::string packed = test::ExternalTestDataDir() + "/ntfs-samples/ntfs-2m.raw.gz";
  const std::string disk = test::CachedFixture("ntfs-2m.raw", [&](const std::string& path) {
    return test::RunCommand("gunzip -c " + ShellQuote(packed) + " > " + ShellQuote(path)) == 0;
  });
  ASSERT_FALSE(disk.empty());
  // A single path in the table makes this disk drive 0; the volume is read from its sector 128.
  test::ScopedEnv drives("PALISADE_DRIVES", disk);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(ReadDetectionBytesFromDisk(0, 128, bytes), 0);
  // Read as a signed byte, 0xF4 is -12, which stands for 2^12 = 4096 sectors per cluster: 2 MiB at
  // 512 bytes each. A check that accepts only plain powers of two up to 128 would refuse this
  // volume.
  EXPECT_EQ(bytes[13], 0xF4);
  EXPECT_EQ(DetectVolumeKind(bytes), VolumeKind::kNtfs);
}

TEST(FsDetectionTest, ShortBuffersAreNeverDetected) {
  std::vector<std::uint8_t> s = Fat16BootSector();
  // Drops just the final 0xAA; all the other fields are still those of a valid FAT16 sector.
  s.resize(511);
  EXPECT_FALSE(IsFatBootSector(s));
  EXPECT_FALSE(IsNtfsBootSector(s));
  EXPECT_EQ(DetectVolumeKind(s), VolumeKind::kUnrecognised);
}

TEST(EngineFactoryTest, ShortImageAndMissingImageGiveNone) {
  test::TempDir dir;
  const std::string shortImage = dir.File("short.img");
  ASSERT_TRUE(test::WriteFileBytes(shortImage, std::vector<std::uint8_t>(16000, 0)));
  EXPECT_EQ(CreateEngineForImage(ScanFolderIndex::Instance(), shortImage, 'A', true), nullptr);
  EXPECT_EQ(CreateEngineForImage(ScanFolderIndex::Instance(), dir.File("missing.img"), 'A', false), nullptr);
  std::vector<std::uint8_t> bytes;
  // The short image fails in the read itself, before its zeros could be judged as a boot sector.
  EXPECT_NE(ReadDetectionBytesFromImage(shortImage, bytes), 0);
}

TEST(EngineFactoryTest, Ext4DriveThroughDriveTableGivesTheStubThatFindsNothing) {
  PALISADE_REQUIRE_TOOL("mkfs.ext4");
  const ImageCase ext4 = ToolCases()[7];
  const std::string image = MakeImage(ext4);
  ASSERT_FALSE(image.empty());
  // Drive 1 of the table is the ext4 image; the volume starts at its sector 0.
  test::TempDir dir;
  const std::string blank = dir.File("blank.img");
  ASSERT_TRUE(test::WriteFileBytes(blank, std::vector<std::uint8_t>(1 << 20, 0)));
  // A colon separates the drives, numbered from 0: the blank image is 0 and the ext4 image is 1.
  test::ScopedEnv drives("PALISADE_DRIVES", blank + ":" + image);
  // The length is given in sectors: 16 MiB / 512 = 32768.
  std::unique_ptr<IFileRecoveryParse> engine = CreateEngineForDisk(ScanFolderIndex::Instance(), 1, 0, ext4.bytes / 512, 'E', false);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->Scan(nullptr), 0);
  EXPECT_EQ(engine->GetFoundCount(), 0u);
  EXPECT_EQ(engine->BuildAllocationMap(), 1);
  // length starts at 99 so that the zero expected below has to be written by the call. A zero
  // length with return code 0 is how the stub reports that it has no free range.
  std::uint64_t position = 0, length = 99;
  EXPECT_EQ(engine->NextFreeRange(position, length), 0);
  EXPECT_EQ(length, 0u);
  // A blank drive is unrecognised: no fast engine.
  EXPECT_EQ(CreateEngineForDisk(ScanFolderIndex::Instance(), 0, 0, 2048, 'B', false), nullptr);
  // No such drive.
  EXPECT_EQ(CreateEngineForDisk(ScanFolderIndex::Instance(), 7, 0, 2048, 'C', false), nullptr);
}

}  // namespace
}  // namespace palisade
