#pragma once
// What the kernel tells about block devices through sysfs: the partitions of a disk, loop devices
// and their backing files, and the facts the removable test looks at. Every function takes the
// sysfs root ("/sys" on a live system) so that a small fake tree can stand in for it in tests.

#include <cstdint>
#include <string>
#include <vector>

namespace palisade {

// Sysfs counts partition start and size in 512-byte units, whatever the disk's sector size.
inline constexpr std::uint32_t kSysfsSectorBytes = 512;

struct SysfsPartition {
  std::string name;        // sdb1, mmcblk0p1, loop0p1
  std::int32_t number = 0;
  std::uint64_t start = 0;  // 512-byte units from the start of the disk
  std::uint64_t size = 0;   // 512-byte units
  std::string devNumber;    // "8:17"
};

// The partitions the kernel knows on a whole disk, in partition-number order.
[[nodiscard]] std::vector<SysfsPartition> ReadSysfsPartitions(const std::string& sysRoot, const std::string& disk);

// "major:minor" of a whole disk ("8:16"); "" when sysfs does not know it.
[[nodiscard]] std::string ReadSysfsDevNumber(const std::string& sysRoot, const std::string& disk);

// The sysfs name of the whole disk that holds the block device major:minor (sdb for /dev/sdb and
// for /dev/sdb1); "" when sysfs does not know the device.
[[nodiscard]] std::string WholeDiskNameOf(const std::string& sysRoot, unsigned major, unsigned minor);

// A loop device attached to a file, with the partitions the kernel found on it.
struct LoopDevice {
  std::string name;         // loop0
  std::string devNumber;    // "7:0"
  std::string backingFile;  // as the kernel reports it (absolute path)
  std::uint64_t offset = 0;  // bytes into the backing file
  std::vector<SysfsPartition> partitions;
};

[[nodiscard]] std::vector<LoopDevice> ReadLoopDevices(const std::string& sysRoot);

// What decides whether a disk is removable: the kernel's removable flag, where the device hangs in
// the device tree, its name, and udev's bus property.
struct BlockDeviceFacts {
  bool removableFlag = false;  // /sys/block/<name>/removable
  std::string devicePath;      // /sys/block/<name>/device resolved, below the root (/devices/pci.../usb2/...)
  std::string name;            // sdb, mmcblk0
  std::string idBus;           // udev ID_BUS (usb, ata, scsi ...); "" when udev does not say
  std::string mmcType;         // /sys/block/<name>/device/type of an mmc device: SD, MMC (eMMC), SDIO
};

// Sysfs facts for a disk, plus udev's ID_BUS when sysRoot is the live "/sys" and udev knows it.
[[nodiscard]] BlockDeviceFacts ReadBlockDeviceFacts(const std::string& sysRoot, const std::string& name);

// True for USB sticks, USB disks and card readers, SD/MMC cards; false for internal disks,
// soldered eMMC storage included.
[[nodiscard]] bool LooksRemovable(const BlockDeviceFacts& facts);

}  // namespace palisade
