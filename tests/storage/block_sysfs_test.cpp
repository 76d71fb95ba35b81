/*
 * Builds throwaway sysfs trees out of folders, small text files and relative links, then checks
 * what the block device readers make of them: partitions, device numbers, removability and loop
 * devices. FakeSysfs owns the tree, and a disk has to be added before its partitions, because
 * their folders and device links are reached through paths that the disk's call sets up. The mount
 * table tests need no tree: they parse mountinfo text and look mount points up by device number,
 * one of them with the help of a real /dev/loop0.
 */
#include "storage/block_sysfs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "storage/disk_reader.h"
#include "storage/mount_table.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

// A small sysfs tree laid out as the kernel lays it out: devices under devices/, /sys/block/X and
// /sys/dev/block/M:m as links into it.
class FakeSysfs {
 public:
  FakeSysfs() : m_root(m_dir.File("sys")) {}
  [[nodiscard]] const std::string& Root() const { return m_root; }

  // Adds a disk whose device folder lies at devices/<devicePath> and whose block folder sits below.
  void AddDisk(const std::string& name, const std::string& devicePath, const std::string& dev, bool removable) {
    // Kept relative to the root, so that AddPartition can later put its own "../../" in front of
    // it.
    m_diskFolders[name] = "devices/" + devicePath + "/block/" + name;
    const std::string folder = m_root + "/" + m_diskFolders[name];
    Make(folder);
    Write(folder + "/dev", dev);
    Write(folder + "/removable", removable ? "1" : "0");
    Make(m_root + "/block");
    // A relative target resolves from the folder that holds the link: one step up from block/ is
    // the root. Links in dev/block/ lie one level deeper and so need two steps.
    Link("../devices/" + devicePath + "/block/" + name, m_root + "/block/" + name);
    // Two steps up from devices/X/block/sdb is devices/X, the device folder. The link's text names
    // no bus, so a reader has to resolve it to learn where the disk hangs.
    Link("../..", folder + "/device");  // as the kernel links it: short and relative
    DevLink(dev, "../../devices/" + devicePath + "/block/" + name);
  }
  // The disk must have been added already: this path goes through its link in block/, so the
  // partition's folder really lands below devices/. Without the disk, mkdir would make a plain
  // folder in block/ instead.
  void AddPartition(const std::string& disk, const std::string& name, int number, std::uint64_t start,
                    std::uint64_t size, const std::string& dev) {
    const std::string folder = m_root + "/block/" + disk + "/" + name;
    Make(folder);
    Write(folder + "/partition", std::to_string(number));
    Write(folder + "/start", std::to_string(start));
    Write(folder + "/size", std::to_string(size));
    Write(folder + "/dev", dev);
    // The lookup inserts an empty string for an unknown disk, and the link would then point at the
    // wrong place without an error.
    DevLink(dev, "../../" + m_diskFolders[disk] + "/" + name);
  }
  // A failed ASSERT returns from this helper only. The test is marked as failed but carries on
  // with an incomplete tree.
  void Write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(test::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end())));
  }
  void Make(const std::string& folder) { ASSERT_EQ(test::RunCommand("mkdir -p " + test::ShellQuote(folder)), 0); }

 private:
  void Link(const std::string& target, const std::string& link) { ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0); }
  void DevLink(const std::string& dev, const std::string& target) {
    Make(m_root + "/dev/block");
    Link(target, m_root + "/dev/block/" + dev);
  }
  // Must stay declared before m_root, whose initialiser calls it: members are initialised in the
  // order of their declaration.
  test::TempDir m_dir;
  std::string m_root;
  std::map<std::string, std::string> m_diskFolders;  // name -> its folder below the root
};

TEST(BlockSysfsTest, PartitionsOfADiskInNumberOrder) {
  FakeSysfs sys;
  sys.AddDisk("sdb", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "8:16", false);
  // Added as 10, 2, 1, so that order of creation gives the wrong answer. Sorting by name would
  // too, since "sdb10" comes before "sdb2".
  sys.AddPartition("sdb", "sdb10", 10, 400000, 1000, "8:26");
  sys.AddPartition("sdb", "sdb2", 2, 206848, 2, "8:18");
  sys.AddPartition("sdb", "sdb1", 1, 2048, 204800, "8:17");
  sys.Make(sys.Root() + "/block/sdb/queue");  // not a partition: no "partition" file
  sys.Make(sys.Root() + "/block/sdb/sdb3");   // half-written: no start or size
  sys.Write(sys.Root() + "/block/sdb/sdb3/partition", "3");
  const std::vector<SysfsPartition> partitions = ReadSysfsPartitions(sys.Root(), "sdb");
  ASSERT_EQ(partitions.size(), 3u);
  EXPECT_EQ(partitions[0].name, "sdb1");
  EXPECT_EQ(partitions[0].start, 2048u);
  EXPECT_EQ(partitions[0].size, 204800u);
  EXPECT_EQ(partitions[0].devNumber, "8:17");
  EXPECT_EQ(partitions[1].number, 2);
  EXPECT_EQ(partitions[2].number, 10);
  EXPECT_TRUE(ReadSysfsPartitions(sys.Root(), "sdz").empty());
  EXPECT_EQ(ReadSysfsDevNumber(sys.Root(), "sdb"), "8:16");
  // A partition's device number leads to its disk.
  EXPECT_EQ(WholeDiskNameOf(sys.Root(), 8, 17), "sdb");
  // 8:16 links to the disk's own folder, so a disk's number gives the disk itself. 8:99 has no
  // link and gives an empty name.
  EXPECT_EQ(WholeDiskNameOf(sys.Root(), 8, 16), "sdb");
  EXPECT_EQ(WholeDiskNameOf(sys.Root(), 8, 99), "");
}

TEST(BlockSysfsTest, RemovableDrives) {
  struct Case {
    const char* name;
    const char* devicePath;
    const char* dev;
    // What the tree's "removable" file says. The last field is the verdict expected, which may
    // differ from it in either direction of trust: the bus or card type can outweigh a 0.
    bool removableFlag;
    const char* mmcType;
    bool removable;
  };
  const Case cases[] = {
      // A USB stick or USB hard disk often reports fixed media: its bus decides.
      {"sdb", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "8:16", false, "", true},
      {"sdc", "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:1", "8:32", true, "", true},
      {"sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "8:0", false, "", false},
      {"nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "259:0", false, "", false},
      {"mmcblk0", "platform/fe320000.mmc/mmc_host/mmc0/mmc0:aaaa", "179:0", false, "SD", true},
      // Soldered eMMC is the machine's own storage.
      {"mmcblk1", "platform/fe330000.mmc/mmc_host/mmc1/mmc1:0001", "179:32", false, "MMC", false},
      // A card reader on an internal bus that marks its media removable.
      {"sdd", "pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0", "8:48", true, "", true},
  };
  FakeSysfs sys;
  for (const Case& c : cases) {
    sys.AddDisk(c.name, c.devicePath, c.dev, c.removableFlag);
    // The type file belongs to the device folder, not the block folder, so it is found only
    // through the disk's "device" link. AddDisk has already created that folder as a parent of the
    // block folder.
    if (c.mmcType[0] != '\0') sys.Write(sys.Root() + "/devices/" + c.devicePath + "/type", c.mmcType);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsRemovableBlockDevice(sys.Root(), c.name), c.removable);
    const BlockDeviceFacts facts = ReadBlockDeviceFacts(sys.Root(), c.name);
    EXPECT_EQ(facts.removableFlag, c.removableFlag);
    EXPECT_EQ(facts.mmcType, c.mmcType);
    EXPECT_TRUE(facts.idBus.empty());  // udev knows nothing of a fake tree
  }
  EXPECT_FALSE(IsRemovableBlockDevice(sys.Root(), "sdx"));
}

TEST(BlockSysfsTest, UdevBusDecidesWhereSysfsDoesNot) {
  struct Case {
    const char* idBus;
    bool removable;
  };
  const Case cases[] = {{"usb", true}, {"mmc", true}, {"ata", false}, {"scsi", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idBus);
    // Filled by hand, with just the bus changing from case to case, so each verdict can come from
    // nothing else. No card type is set, unlike for the soldered eMMC above, and "mmc" alone then
    // counts as removable.
    BlockDeviceFacts facts;
    facts.name = "sdb";
    facts.devicePath = "../../../0:0:0:0";  // a path that says nothing
    facts.idBus = c.idBus;
    EXPECT_EQ(LooksRemovable(facts), c.removable);
  }
}

TEST(BlockSysfsTest, LoopDevicesWithBackingFileOffsetAndPartitions) {
  FakeSysfs sys;
  sys.AddDisk("loop0", "virtual/block", "7:0", false);
  sys.AddDisk("loop1", "virtual/block1", "7:1", false);
  sys.Make(sys.Root() + "/block/loop0/loop");
  // The text ends in a newline, which must not become part of the path that is compared below.
  sys.Write(sys.Root() + "/block/loop0/loop/backing_file", "/data/card.img\n");
  sys.Write(sys.Root() + "/block/loop0/loop/offset", "1048576\n");
  // The partition has major 259 while its loop device has 7, so its number must come from its own
  // dev file and cannot be worked out from the disk's.
  sys.AddPartition("loop0", "loop0p1", 1, 2048, 4096, "259:0");
  sys.Make(sys.Root() + "/block/loop1/loop");  // detached: no backing file
  const std::vector<LoopDevice> loops = ReadLoopDevices(sys.Root());
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].name, "loop0");
  EXPECT_EQ(loops[0].devNumber, "7:0");
  EXPECT_EQ(loops[0].backingFile, "/data/card.img");
  EXPECT_EQ(loops[0].offset, 1048576u);
  ASSERT_EQ(loops[0].partitions.size(), 1u);
  EXPECT_EQ(loops[0].partitions[0].devNumber, "259:0");
}

TEST(MountTableTest, ParsesMountInfoLines) {
  // A space is written as octal 040 (32) and a backslash as octal 134 (92). The optional fields
  // before the lone "-" vary in number, two on the second line and none on the first, so the file
  // system has to be found from the "-" and not by a fixed position.
  const std::string text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "36 25 8:17 / /media/user/MY\\040CARD rw,nosuid shared:187 master:1 - vfat /dev/sdb1 rw,fmask=0022\n"
      "garbage line\n"
      "37 25 8:18 / /mnt/a\\134b rw - ntfs3 /dev/sdb2 rw\n"
      "38 25 8:17 / /second rw - vfat /dev/sdb1 rw\n"
      "39 25 8:19 / /cut rw -\n";
  const std::vector<MountEntry> table = ParseMountInfo(text);
  // Six lines give four entries: the garbage line is dropped, and so is the last one, which stops
  // at the "-" with no file system or source behind it.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[1].devNumber, "8:17");
  EXPECT_EQ(table[1].mountPoint, "/media/user/MY CARD");
  EXPECT_EQ(table[1].fileSystem, "vfat");
  EXPECT_EQ(table[1].source, "/dev/sdb1");
  EXPECT_EQ(table[2].mountPoint, "/mnt/a\\b");
  EXPECT_EQ(MountPointOf(table, "8:17"), "/media/user/MY CARD");  // the first of two mounts
  EXPECT_EQ(MountPointOf(table, "8:19"), "");
  EXPECT_EQ(MountPointOf(table, ""), "");
  EXPECT_TRUE(ParseMountInfo("").empty());
  EXPECT_TRUE(ReadMountTable("/nonexistent/mountinfo").empty());
  EXPECT_FALSE(ReadMountTable().empty());  // this process's own table has / at least
}

// ntfs-3g mounts through FUSE: the mount's device number is anonymous, its source is the device.
TEST(MountTableTest, FuseMountFoundThroughItsSourceDevice) {
  struct stat st {};
  if (::stat("/dev/loop0", &st) != 0 || !S_ISBLK(st.st_mode)) GTEST_SKIP() << "needs the block device /dev/loop0";
  // Taken from the node itself, so that it matches whatever the source path /dev/loop0 leads to on
  // this machine.
  const std::string dev = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  const std::vector<MountEntry> table = ParseMountInfo(
      "22 28 0:21 / /proc rw - proc proc rw\n"
      "41 25 0:45 / /media/NTFS rw,relatime - fuseblk /dev/loop0 rw,user_id=0,allow_other,blksize=4096\n");
  // The entry's own number is 0:45, so a comparison of numbers alone would miss it. The /proc
  // entry is still found by its number.
  EXPECT_EQ(MountPointOf(table, dev), "/media/NTFS");
  EXPECT_EQ(MountPointOf(table, "0:21"), "/proc");
  EXPECT_EQ(MountPointOf(table, "1:99"), "");
}

}  // namespace
}  // namespace palisade
