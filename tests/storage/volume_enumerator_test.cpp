#include "storage/volume_enumerator.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/statvfs.h>
#endif

#include <climits>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/drive_table.h"
#include "tests/storage/volume_fixtures.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

#if defined(_WIN32)
// The images come from the Linux build, whose tools made them.
#define REQUIRE_IMAGE_TOOLS()                                                                 \
  do {                                                                                        \
    if (std::getenv("PALISADE_FIXTURES_DIR") == nullptr) GTEST_SKIP() << "needs the images of the Linux build"; \
  } while (0)
#else
#define REQUIRE_IMAGE_TOOLS()                  \
  do {                                         \
    PALISADE_REQUIRE_TOOL("sfdisk");           \
    PALISADE_REQUIRE_TOOL("mkfs.vfat");        \
    PALISADE_REQUIRE_TOOL("mkfs.ntfs");        \
    PALISADE_REQUIRE_TOOL("mkfs.exfat");       \
  } while (0)
#endif

// PALISADE_DRIVES of several paths.
std::string Drives(std::initializer_list<std::string> paths) {
  std::string value;
  for (const std::string& path : paths) value += (value.empty() ? "" : std::string(1, kDrivesSeparator)) + path;
  return value;
}

struct Expected {
  VolumeItemKind kind;
  std::uint64_t firstSector;
  std::uint64_t sectorCount;
  std::uint8_t fsCode;
  std::string fileSystem;
  std::string label;
  std::int32_t partitionNumber;
};

struct DriveCase {
  const char* name;
  std::function<std::string()> image;
  std::vector<Expected> records;
};

std::vector<VolumeInfo> EnumerateOnly(const std::string& image) {
  test::ScopedEnv env(kDrivesVariable, image);
  VolumeEnumerator enumerator;
  EXPECT_EQ(enumerator.EnumerateVolumes(), 1);
  std::vector<VolumeInfo> list;
  enumerator.ListAllVolumes(list);
  return list;
}

TEST(VolumeEnumeratorTest, RecordsOfEachKindOfDrive) {
  REQUIRE_IMAGE_TOOLS();
  using K = VolumeItemKind;
  const std::vector<DriveCase> cases = {
      // 8192 - 63 is below one cylinder (255 x 63 = 16065 sectors): no gap in front.
      {"fat32 card at 8192", test::FatCardImage, {{K::kVolume, 8192, 516096, 11, "FAT32", "CARD", 1}}},
      // GPT has no type byte; NTFS gives 7. 100 MiB left at the end is a gap.
      {"gpt ntfs with trailing gap",
       test::GptNtfsImage,
       {{K::kVolume, 2048, 407552, 7, "NTFS", "NTVOL", 1}, {K::kGap, 409600, 204800, 0, "", "", -1}}},
      // 60 MiB between the partitions is a gap; the 5 MiB left at the end is not. The unformatted
      // partition keeps its type byte.
      {"gap between, none after",
       test::TwoPartitionImage,
       {{K::kVolume, 2048, 131072, 6, "FAT16", "FIRST", 1},
        {K::kGap, 133120, 122880, 0, "", "", -1},
        {K::kVolume, 256000, 258048, 0x83, "", "", 2}}},
      // The extended container is not a volume; its logical partition is.
      {"logical partition",
       test::LogicalPartitionImage,
       {{K::kVolume, 2048, 20480, 6, "FAT16", "PRIMARY", 1},
        {K::kVolume, 26624, 20480, 6, "FAT16", "LOGICAL", 5},
        {K::kGap, 47104, 83968, 0, "", "", -1}}},
      // exFAT is none of NTFS, FAT32, FAT: the partition's type byte stays.
      {"exfat keeps type 7", test::ExfatImage, {{K::kVolume, 2048, 129024, 7, "EXFAT", "EXCARD", 1}}},
      // Cut at the drive's end as the kernel cuts it; the partition past the end is left out.
      {"truncated image", test::TruncatedImage, {{K::kVolume, 2048, 63488, 6, "", "", 1}}},
      {"superfloppy", test::SuperfloppyImage, {{K::kVolume, 0, 65536, 6, "FAT16", "SUPER", 0}}},
      // Its boot sector also reads as an empty DOS table; it is still the whole drive's volume.
      {"exfat superfloppy", test::ExfatSuperfloppyImage, {{K::kVolume, 0, 131072, 7, "EXFAT", "SDXC", 0}}},
      {"blank card", test::BlankImage, {{K::kWholeDrive, 0, 32768, 0, "", "", 0}}},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = c.image();
    ASSERT_FALSE(image.empty());
    const std::vector<VolumeInfo> list = EnumerateOnly(image);
    ASSERT_EQ(list.size(), c.records.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(i);
      const VolumeInfo& got = list[i];
      const Expected& want = c.records[i];
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.firstSector, want.firstSector);
      EXPECT_EQ(got.sectorCount, want.sectorCount);
      EXPECT_EQ(got.FsCode, want.fsCode);
      EXPECT_EQ(got.fileSystemName, want.fileSystem);
      EXPECT_EQ(got.label, want.label);
      EXPECT_EQ(got.partitionNumber, want.partitionNumber);
      EXPECT_EQ(got.driveNumber, 0);
      EXPECT_EQ(got.letter, i + 1);
      EXPECT_EQ(got.drivePath, image);
      EXPECT_FALSE(got.removable);
      EXPECT_TRUE(got.mountPoint.empty());
      // Not mounted: the whole length counts as used; gaps and whole drives are all free.
      const std::uint64_t bytes = want.sectorCount * 512;
      EXPECT_EQ(got.totalBytes, bytes);
      EXPECT_EQ(got.freeBytes, want.kind == K::kVolume ? 0 : bytes);
      EXPECT_EQ(got.usedBytes, want.kind == K::kVolume ? bytes : 0);
      if (want.kind == K::kVolume && want.partitionNumber > 0) {
        EXPECT_EQ(got.volumePath, image + ":" + std::to_string(want.firstSector * 512));
      } else if (want.kind == K::kGap) {
        EXPECT_TRUE(got.volumePath.empty());
      } else {
        EXPECT_EQ(got.volumePath, image);
      }
    }
  }
}

TEST(VolumeEnumeratorTest, ItemsAreNumberedAcrossDrivesInListOrder) {
  REQUIRE_IMAGE_TOOLS();
  const std::string card = test::FatCardImage();
  const std::string two = test::TwoPartitionImage();
  const std::string blank = test::BlankImage();
  test::ScopedEnv env(kDrivesVariable, Drives({card, two, blank}));
  VolumeEnumerator enumerator;
  ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
  std::vector<VolumeInfo> walked;
  VolumeInfo info;
  while (enumerator.NextVolume(info)) walked.push_back(info);
  EXPECT_FALSE(enumerator.NextVolume(info));
  ASSERT_EQ(walked.size(), 5u);  // card 1, two partitions and the gap between, blank 1
  const std::vector<std::int32_t> drives = {0, 1, 1, 1, 2};
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(walked[i].letter, i + 1);
    EXPECT_EQ(walked[i].driveNumber, drives[i]);
  }
  std::vector<VolumeInfo> listed = {VolumeInfo{}};  // replaced, not appended to
  enumerator.ListAllVolumes(listed);
  ASSERT_EQ(listed.size(), walked.size());
  EXPECT_EQ(listed[3].firstSector, walked[3].firstSector);
  // A fresh enumeration starts the walk again.
  ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
  ASSERT_TRUE(enumerator.NextVolume(info));
  EXPECT_EQ(info.letter, 1);
}

// A mount point's lookup lists one drive and leaves its partitions' file systems unprobed: the same
// volumes at the same places, without names, and no other drive opened.
TEST(VolumeEnumeratorTest, OneDriveWithoutFileSystemsListsTheSameVolumes) {
  REQUIRE_IMAGE_TOOLS();
  const std::string card = test::FatCardImage();
  const std::string two = test::TwoPartitionImage();
  test::ScopedEnv env(kDrivesVariable, Drives({card, two}));
  VolumeEnumerator full;
  ASSERT_EQ(full.EnumerateVolumes(), 1);
  VolumeEnumerator one(EnumerationSources{.onlyDrive = 1, .fileSystems = false});
  ASSERT_EQ(one.EnumerateVolumes(), 1);
  ASSERT_EQ(one.Drives().size(), 1u);
  EXPECT_EQ(one.Drives()[0].driveNumber, 1);
  ASSERT_EQ(one.Volumes().count(0), 0u);
  const std::vector<VolumeInfo>& all = full.Volumes().at(1);
  const std::vector<VolumeInfo>& bare = one.Volumes().at(1);
  ASSERT_EQ(bare.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bare[i].kind, all[i].kind);
    EXPECT_EQ(bare[i].firstSector, all[i].firstSector);
    EXPECT_EQ(bare[i].sectorCount, all[i].sectorCount);
    EXPECT_EQ(bare[i].mountPoint, all[i].mountPoint);
    EXPECT_EQ(bare[i].fileSystemName, "");
  }
  EXPECT_EQ(all[0].fileSystemName, "FAT16");
}

TEST(VolumeEnumeratorTest, FindNewAndRemovedAfterTheDriveTableChanges) {
  REQUIRE_IMAGE_TOOLS();
  const std::string card = test::FatCardImage();
  const std::string gpt = test::GptNtfsImage();
  const std::string blank = test::BlankImage();
  VolumeEnumerator enumerator;
  std::vector<VolumeInfo> before;
  {
    test::ScopedEnv env(kDrivesVariable, card);
    ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
    enumerator.ListAllVolumes(before);
  }
  std::vector<VolumeInfo> both;
  {
    // A drive arrives: exactly its records are new.
    test::ScopedEnv env(kDrivesVariable, Drives({card, gpt}));
    std::vector<VolumeInfo> added;
    EXPECT_EQ(enumerator.FindNewVolumes(before, added), 1);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].drivePath, gpt);
    EXPECT_EQ(added[0].firstSector, 2048u);
    EXPECT_EQ(added[1].kind, VolumeItemKind::kGap);
    enumerator.ListAllVolumes(both);
    std::vector<VolumeInfo> none;
    EXPECT_EQ(enumerator.FindRemovedVolumes(both, none), 1);
    EXPECT_TRUE(none.empty());
  }
  {
    // It goes again: exactly its records are reported, and nothing is new.
    test::ScopedEnv env(kDrivesVariable, card);
    std::vector<VolumeInfo> removed = {VolumeInfo{}};  // appended to
    enumerator.FindRemovedVolumes(both, removed);
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[1].drivePath, gpt);
    EXPECT_EQ(removed[2].drivePath, gpt);
    std::vector<VolumeInfo> added;
    enumerator.FindNewVolumes(both, added);
    EXPECT_TRUE(added.empty());
  }
  {
    // A drive before it in the table goes: the GPT drive's number moves from 2 to 1, so its old
    // records are gone and its new ones are new; a number never keeps pointing at another disk.
    std::vector<VolumeInfo> three;
    {
      test::ScopedEnv env(kDrivesVariable, Drives({card, blank, gpt}));
      ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
      enumerator.ListAllVolumes(three);
    }
    test::ScopedEnv env(kDrivesVariable, Drives({card, gpt}));
    std::vector<VolumeInfo> removed;
    enumerator.FindRemovedVolumes(three, removed);
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[0].drivePath, blank);
    EXPECT_EQ(removed[1].driveNumber, 2);
    std::vector<VolumeInfo> added;
    enumerator.FindNewVolumes(three, added);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].driveNumber, 1);
    EXPECT_EQ(added[0].drivePath, gpt);
  }
}

TEST(VolumeEnumeratorTest, UnreadableDriveIsReportedAndNotListed) {
  REQUIRE_IMAGE_TOOLS();
  const std::string card = test::FatCardImage();
  test::TempDir dir;
  const std::string missing = dir.File("gone.img");
  const std::string empty = dir.File("empty.img");
  ASSERT_TRUE(test::WriteFileBytes(empty, {}));
  test::ScopedEnv env(kDrivesVariable, Drives({missing, empty, card}));
  VolumeEnumerator enumerator;
  ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
  ASSERT_EQ(enumerator.Drives().size(), 3u);
  EXPECT_EQ(enumerator.Drives()[0].error, kErrorFileNotFound);
  EXPECT_EQ(enumerator.Drives()[1].error, kErrorNotReady);  // nothing in it, like an empty reader
  EXPECT_EQ(enumerator.Drives()[2].error, 0);
  EXPECT_TRUE(enumerator.Drives()[2].fromEnvironment);
  EXPECT_EQ(enumerator.Drives()[2].lengthBytes, 256u << 20);
  ASSERT_EQ(enumerator.Volumes().size(), 1u);
  ASSERT_EQ(enumerator.Volumes().count(2), 1u);
  EXPECT_EQ(enumerator.Volumes().at(2).front().letter, 1);
}

void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(test::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end())));
}

std::string RealPathOf(const std::string& path) {
  std::string resolved;
  return ResolvePath(path, resolved) == kErrorSuccess ? resolved : path;
}

#if !defined(_WIN32)  // sysfs, mountinfo and statvfs are Linux's
// A mounted image is found through the loop device over it: a partition through the loop's
// partition, a whole-image file system through the loop itself. Sysfs and mountinfo are faked;
// the mount points are real folders so that their free space can be asked.
TEST(VolumeEnumeratorTest, MountedThroughLoopDeviceGetsMountPointAndFreeSpace) {
  REQUIRE_IMAGE_TOOLS();
  const std::string card = test::FatCardImage();
  const std::string super = test::SuperfloppyImage();
  test::TempDir dir;
  const std::string sys = dir.File("sys");
  ASSERT_EQ(test::RunCommand("mkdir -p " + test::ShellQuote(sys + "/block/loop3/loop") + " " +
                             test::ShellQuote(sys + "/block/loop3/loop3p1") + " " +
                             test::ShellQuote(sys + "/block/loop4/loop") + " " + test::ShellQuote(dir.File("m 1")) +
                             " " + test::ShellQuote(dir.File("m2"))),
            0);
  WriteText(sys + "/block/loop3/dev", "7:3\n");
  WriteText(sys + "/block/loop3/loop/backing_file", RealPathOf(card) + "\n");
  WriteText(sys + "/block/loop3/loop/offset", "0\n");
  WriteText(sys + "/block/loop3/loop3p1/partition", "1\n");
  WriteText(sys + "/block/loop3/loop3p1/start", "8192\n");
  WriteText(sys + "/block/loop3/loop3p1/size", "516096\n");
  WriteText(sys + "/block/loop3/loop3p1/dev", "259:7\n");
  WriteText(sys + "/block/loop4/dev", "7:4\n");
  WriteText(sys + "/block/loop4/loop/backing_file", RealPathOf(super) + "\n");
  std::string escaped = dir.File("m 1");
  escaped.replace(escaped.find(' '), 1, "\\040");
  WriteText(dir.File("mountinfo"), "36 25 259:7 / " + escaped + " rw,relatime shared:9 - vfat /dev/loop3p1 rw\n" +
                                       "37 25 7:4 / " + dir.File("m2") + " rw - vfat /dev/loop4 rw\n");

  test::ScopedEnv env(kDrivesVariable, Drives({card, super}));
  VolumeEnumerator enumerator(EnumerationSources{sys, dir.File("mountinfo")});
  ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
  std::vector<VolumeInfo> list;
  enumerator.ListAllVolumes(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mountPoint, dir.File("m 1"));
  EXPECT_EQ(list[1].mountPoint, dir.File("m2"));
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
  for (const VolumeInfo& info : list) {
    EXPECT_EQ(info.totalBytes, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_GT(info.freeBytes, 0u);
    EXPECT_EQ(info.usedBytes, info.totalBytes - info.freeBytes);
  }
}
#endif

TEST(VolumeEnumeratorTest, FsCodeFromName) {
  EXPECT_EQ(FsCodeFor("NTFS", 0x07), 7);
  EXPECT_EQ(FsCodeFor("ntfs", 0xEE), 7);
  EXPECT_EQ(FsCodeFor("FAT32", 0x0B), 11);
  EXPECT_EQ(FsCodeFor("FAT32", 0x06), 11);
  EXPECT_EQ(FsCodeFor("FAT16", 0x0E), 6);
  EXPECT_EQ(FsCodeFor("FAT12", 0x01), 6);
  EXPECT_EQ(FsCodeFor("FAT", 0x0C), 6);
  EXPECT_EQ(FsCodeFor("EXFAT", 0x07), 7);
  EXPECT_EQ(FsCodeFor("EXT4", 0x83), 0x83);
  EXPECT_EQ(FsCodeFor("", 0xEE), 0xEE);
  EXPECT_EQ(FsCodeFor("", 0), 0);
}

}  // namespace
}  // namespace palisade

namespace palisade {
namespace {

struct MmlsSlot {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::string description;
};

// The partition lines of the "## mmls" section of an answer key (extended containers left out).
std::vector<MmlsSlot> MmlsPartitions(const std::string& keyPath) {
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(keyPath);
  const std::string text(bytes.begin(), bytes.end());
  const std::regex slot(R"(^\d+:\s+\d+:\d+\s+(\d+)\s+\d+\s+(\d+)\s+(.*)$)");
  std::vector<MmlsSlot> slots;
  std::istringstream in(text.substr(text.find("## mmls")));
  std::string line;
  while (std::getline(in, line) && line.rfind("####", 0) != 0) {
    std::smatch m;
    if (!std::regex_match(line, m, slot) || m[3].str().find("Extended") != std::string::npos) continue;
    slots.push_back({std::stoull(m[1]), std::stoull(m[2]), m[3]});
  }
  return slots;
}

std::string Unzipped(const std::string& zip, const std::string& member, const std::string& name) {
  return test::CachedFixture(name, [&](const std::string& path) {
    return test::RunCommand("unzip -p " + test::ShellQuote(zip) + " " + test::ShellQuote(member) + " > " +
                            test::ShellQuote(path)) == 0;
  });
}

// Disks partitioned by other systems, against The Sleuth Kit's partition listing: a chain of
// extended tables with old-style starts at sector 63, and two partitions whose NTFS is overlaid by
// other file systems (libblkid cannot decide: the type byte 7 stays).
TEST(VolumeEnumeratorExternalTest, PartitionsMatchTheSleuthKit) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  PALISADE_REQUIRE_TOOL("unzip");
  const std::string dftt = test::ExternalTestDataDir() + "/dftt";
  struct Case {
    const char* zip;
    const char* member;
    const char* key;
    const char* fileSystem;
    std::vector<std::int32_t> numbers;
  };
  const Case cases[] = {
      {"1-extend-part.zip", "1-extend-part/ext-part-test-2.dd", "KEY_ext-part-test-2.dd.txt", "FAT16",
       {1, 2, 3, 5, 6, 7}},
      {"10b-ntfs-autodetect.zip", "10-ntfs-autodetect/10-ntfs-disk.dd", "KEY_10-ntfs-disk.dd.txt", "", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const std::string image = Unzipped(dftt + "/" + c.zip, c.member, std::string("external_") + c.key + ".dd");
    ASSERT_FALSE(image.empty());
    const std::vector<MmlsSlot> slots = MmlsPartitions(dftt + "/" + c.key);
    const std::vector<VolumeInfo> list = EnumerateOnly(image);
    // The partitions fill their disks: no gap larger than a cylinder anywhere.
    ASSERT_EQ(list.size(), slots.size());
    ASSERT_EQ(list.size(), c.numbers.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(slots[i].description);
      EXPECT_EQ(list[i].kind, VolumeItemKind::kVolume);
      EXPECT_EQ(list[i].firstSector, slots[i].start);
      EXPECT_EQ(list[i].sectorCount, slots[i].length);
      EXPECT_EQ(list[i].partitionNumber, c.numbers[i]);
      EXPECT_EQ(list[i].fileSystemName, c.fileSystem);
      const std::string typeText = slots[i].description.substr(slots[i].description.rfind("(0x") + 3, 2);
      const std::uint8_t typeByte = static_cast<std::uint8_t>(std::stoul(typeText, nullptr, 16));
      EXPECT_EQ(list[i].FsCode, std::string(c.fileSystem) == "FAT16" ? kFsCodeFat : typeByte);
    }
  }
}

}  // namespace
}  // namespace palisade

namespace palisade {
namespace {

#if !defined(_WIN32)  // loop devices
// The same card behind a real block device: the kernel's partition (when it scanned the loop
// device for one) or libblkid's table gives the volume.
TEST(VolumeEnumeratorBlockDeviceTest, LoopDeviceOverACard) {
  REQUIRE_IMAGE_TOOLS();
  const std::string card = test::FatCardImage();
  test::ScopedLoop loop(card);
  if (loop.Path().empty()) GTEST_SKIP() << "cannot attach a loop device here (needs root and losetup)";
  test::ScopedEnv env(kDrivesVariable, loop.Path());
  VolumeEnumerator enumerator;
  ASSERT_EQ(enumerator.EnumerateVolumes(), 1);
  ASSERT_EQ(enumerator.Drives().size(), 1u);
  EXPECT_EQ(enumerator.Drives()[0].error, 0);
  EXPECT_FALSE(enumerator.Drives()[0].removable);
  std::vector<VolumeInfo> list;
  enumerator.ListAllVolumes(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].firstSector, 8192u);
  EXPECT_EQ(list[0].sectorCount, 516096u);
  EXPECT_EQ(list[0].FsCode, kFsCodeFat32);
  EXPECT_EQ(list[0].label, "CARD");
  EXPECT_EQ(list[0].partitionNumber, 1);
  EXPECT_TRUE(list[0].volumePath == loop.Path() + "p1" || list[0].volumePath == loop.Path() + ":4194304")
      << list[0].volumePath;
}
#endif

}  // namespace
}  // namespace palisade
