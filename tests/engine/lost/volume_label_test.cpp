// The labels of found volumes as their own file systems keep them, on disks made by the
// formatting tools: FAT12/16's root area, FAT32's root cluster chain, exFAT's root, NTFS's $Volume.

#include "engine/lost/volume_label.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error_codes.h"
#include "storage/disk_reader.h"
#include "tests/support/test_support.h"

namespace palisade::lost {
namespace {

std::string LostDisk(const std::string& kind) {
  return test::CachedFixture("lost-" + kind + ".img", [&](const std::string& path) {
    const std::string script = test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    return test::RunCommand("sh " + test::ShellQuote(script) + " " + kind + " " + test::ShellQuote(path)) == 0;
  });
}

TEST(VolumeLabel, ReadsTheLabelEachFileSystemKeeps) {
  for (const char* tool : {"sfdisk", "sgdisk", "mkfs.vfat", "mkfs.exfat", "mkntfs", "mcopy"}) {
    if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  struct Case {
    const char* kind;
    LostVolume volume;
    const char* label;
  };
  const auto volume = [](LostFileSystem fs, std::uint64_t first, std::uint64_t count) {
    LostVolume v;
    v.fileSystem = fs;
    v.firstSector = first;
    v.sectorCount = count;
    return v;
  };
  for (const Case& c : {Case{"mbr3", volume(LostFileSystem::kFat16, 2048, 40960), "LOSTFAT16"},
                        Case{"mbr3", volume(LostFileSystem::kFat32, 43008, 81920), "LOSTFAT32"},
                        Case{"mbr3", volume(LostFileSystem::kNtfs, 124928, 120832), "LOSTNTFS"},
                        Case{"gpt", volume(LostFileSystem::kExFat, 2048, 81920), "LOSTEXFAT"},
                        // Nothing there: no label, and nothing read past the volume.
                        Case{"mbr3", volume(LostFileSystem::kNtfs, 0, 2048), ""},
                        Case{"mbr3", volume(LostFileSystem::kFat32, 0, 2048), ""}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(FileSystemName(c.volume.fileSystem)));
    const std::string image = LostDisk(c.kind);
    ASSERT_FALSE(image.empty());
    DiskReader reader;
    ASSERT_EQ(OpenImageFile(image, reader), kErrorSuccess);
    EXPECT_EQ(ReadVolumeLabel(reader, 512, c.volume), c.label);
    CloseReader(reader);
  }
}

}  // namespace
}  // namespace palisade::lost
