/*
 * Gathers facts about disks, partitions and loop devices from a sysfs tree whose root the caller
 * passes in, so a fake tree works as well as the live one. Folder listings and small one-line
 * files supply nearly everything; udev adds the bus name on the live tree alone. Nothing is
 * cached, so each call reads the tree anew. ReadBlockDeviceFacts collects the evidence that
 * LooksRemovable then weighs without touching the file system.
 */
#include "storage/block_sysfs.h"

#include <dirent.h>
#include <libudev.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <memory>

#include "platform/file_io.h"

namespace palisade {

namespace {

std::string ReadLine(const std::string& path) { return ReadFirstLine(path); }

// Accepts plain digits only and leaves value untouched on false. The limit of 19 digits keeps
// stoull from throwing, since even nineteen nines fit in 64 bits.
bool ReadNumber(const std::string& path, std::uint64_t& value) {
  const std::string text = ReadLine(path);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) return false;
  value = std::stoull(text);
  return true;
}

// A folder that cannot be opened gives an empty list. Names sort as text, so "sda10" comes before
// "sda2".
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX] = {};
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string UdevBus(const std::string& sysRoot, const std::string& name) {
  // libudev only knows the live tree; a fake root has no udev data behind it.
  if (sysRoot != "/sys") return {};
  // Declared before the device, so the device reference is released first and the context last.
  std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
  if (!context) return {};
  std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
      udev_device_new_from_subsystem_sysname(context.get(), "block", name.c_str()), udev_device_unref);
  if (!device) return {};
  const char* bus = udev_device_get_property_value(device.get(), "ID_BUS");
  // The string belongs to the device, so it is copied into the result before the device is
  // released.
  return bus != nullptr ? bus : "";
}

}  // namespace

std::vector<SysfsPartition> ReadSysfsPartitions(const std::string& sysRoot, const std::string& disk) {
  std::vector<SysfsPartition> partitions;
  const std::string diskFolder = sysRoot + "/block/" + disk;
  for (const std::string& name : ListFolder(diskFolder)) {
    // Partitions are the subfolders that carry a "partition" file (queue/, holders/ ... do not).
    const std::string folder = diskFolder + "/" + name;
    std::uint64_t number = 0;
    SysfsPartition partition;
    if (!ReadNumber(folder + "/partition", number)) continue;
    // Both values count 512-byte units, whatever the disk's own sector size. An entry lacking
    // either one is left out rather than reported with a zero.
    if (!ReadNumber(folder + "/start", partition.start) || !ReadNumber(folder + "/size", partition.size)) continue;
    partition.name = name;
    partition.number = static_cast<std::int32_t>(number);
    partition.devNumber = ReadLine(folder + "/dev");
    partitions.push_back(std::move(partition));
  }
  // Restores numeric order, which the text-sorted listing loses from partition 10 on.
  std::sort(partitions.begin(), partitions.end(),
            [](const SysfsPartition& a, const SysfsPartition& b) { return a.number < b.number; });
  return partitions;
}

std::string ReadSysfsDevNumber(const std::string& sysRoot, const std::string& disk) {
  return ReadLine(sysRoot + "/block/" + disk + "/dev");
}

// For 8:1 the link may resolve to ".../block/sda/sda1"; its "partition" file makes the last part
// drop off, leaving "sda". A whole disk such as 8:0 keeps its own last part. An unknown number
// gives "".
std::string WholeDiskNameOf(const std::string& sysRoot, unsigned major, unsigned minor) {
  std::string folder = RealPath(sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
  if (folder.empty()) return {};
  std::uint64_t number = 0;
  // A partition's folder sits inside its disk's folder.
  if (ReadNumber(folder + "/partition", number)) folder = folder.substr(0, folder.rfind('/'));
  return folder.substr(folder.rfind('/') + 1);
}

std::vector<LoopDevice> ReadLoopDevices(const std::string& sysRoot) {
  std::vector<LoopDevice> loops;
  for (const std::string& name : ListFolder(sysRoot + "/block")) {
    if (name.rfind("loop", 0) != 0) continue;
    const std::string folder = sysRoot + "/block/" + name;
    LoopDevice loop;
    loop.backingFile = ReadLine(folder + "/loop/backing_file");
    if (loop.backingFile.empty()) continue;  // not attached
    loop.name = name;
    loop.devNumber = ReadLine(folder + "/dev");
    // The offset is in bytes, unlike the partition starts.
    if (!ReadNumber(folder + "/loop/offset", loop.offset)) loop.offset = 0;
    loop.partitions = ReadSysfsPartitions(sysRoot, name);
    loops.push_back(std::move(loop));
  }
  return loops;
}

BlockDeviceFacts ReadBlockDeviceFacts(const std::string& sysRoot, const std::string& name) {
  BlockDeviceFacts facts;
  const std::string folder = sysRoot + "/block/" + name;
  facts.name = name;
  facts.removableFlag = ReadLine(folder + "/removable") == "1";
  // The link itself is short and relative ("../../../6:0:0:0"); the bus shows in the resolved path.
  const std::string root = RealPath(sysRoot);
  facts.devicePath = RealPath(folder + "/device");
  // Cutting the root off keeps a fake tree's own location, which might contain "/usb", from being
  // taken for a bus. The root is resolved too, or a symbolic link in it would defeat the prefix
  // match.
  if (!root.empty() && facts.devicePath.rfind(root, 0) == 0) facts.devicePath.erase(0, root.size());
  facts.idBus = UdevBus(sysRoot, name);
  if (name.rfind("mmcblk", 0) == 0) facts.mmcType = ReadLine(folder + "/device/type");
  return facts;
}

// The order decides: the kernel's removable flag wins over everything, and the eMMC test must
// precede the bus tests, because an eMMC path also contains "/mmc".
bool LooksRemovable(const BlockDeviceFacts& facts) {
  if (facts.removableFlag) return true;
  // eMMC reports type MMC and is the machine's own storage, like an internal disk.
  if (facts.mmcType == "MMC") return false;
  // A USB hard disk reports fixed media but sits on the USB bus; cards sit on the mmc bus.
  if (facts.idBus == "usb" || facts.idBus == "mmc") return true;
  const std::string& path = facts.devicePath;
  // Covers devices without a udev bus name, as under a fake root: "/usb" matches a path part such
  // as "/usb1".
  if (path.find("/usb") != std::string::npos || path.find("/mmc") != std::string::npos) return true;
  return facts.name.rfind("mmcblk", 0) == 0;
}

}  // namespace palisade
