#include "storage/drive_table.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/error_codes.h"
#if defined(_WIN32)
#include "storage/windows_devices.h"
#endif

namespace palisade {

namespace {

// Tests prefixes only, so it would accept sda1 as well. That is enough because /sys/block lists
// whole devices at its top level and keeps partitions below them.
bool IsWholeDiskName(std::string_view name) {
  // eMMC boot and replay-protected areas (mmcblk0boot0, mmcblk0rpmb) are not disks of their own.
  if (name.substr(0, 6) == "mmcblk" &&
      (name.find("boot") != std::string_view::npos || name.find("rpmb") != std::string_view::npos)) {
    return false;
  }
  constexpr std::array<std::string_view, 6> kPrefixes = {"sd", "mmcblk", "nvme", "vd", "hd", "xvd"};
  for (std::string_view prefix : kPrefixes) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Named in PALISADE_DRIVES? Then loop, dm and the others are fine too: the variable decides.
std::vector<DriveTableEntry> FromEnvironment(const char* value) {
  std::vector<DriveTableEntry> table;
  std::string_view rest = value;
  while (!rest.empty()) {
    const std::size_t separator = rest.find(kDrivesSeparator);
    std::string_view item = rest.substr(0, separator);
    rest = separator == std::string_view::npos ? std::string_view{} : rest.substr(separator + 1);
    if (item.empty()) continue;
    DriveTableEntry entry;
    entry.path = std::string(item);
#if defined(_WIN32)
    const std::size_t slash = item.find_last_of("/\\");
#else
    const std::size_t slash = item.rfind('/');
#endif
    entry.name = std::string(slash == std::string_view::npos ? item : item.substr(slash + 1));
    entry.fromEnvironment = true;
    table.push_back(std::move(entry));
  }
  return table;
}

}  // namespace

std::vector<std::string> WholeDiskNames(const std::string& sysBlockRoot) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(sysBlockRoot.c_str());
  // An unreadable directory gives an empty list, so no drive number resolves.
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (IsWholeDiskName(name)) names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir returns entries in no set order, and the drive numbers depend on this one. The sort is
  // by characters, so sdaa comes between sda and sdb.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<DriveTableEntry> DriveTable() {
  if (const char* value = std::getenv(kDrivesVariable); value != nullptr && value[0] != '\0') {
    return FromEnvironment(value);
  }
  std::vector<DriveTableEntry> table;
#if defined(_WIN32)
  for (const std::int32_t number : PhysicalDriveNumbers()) {
    DriveTableEntry entry;
    entry.name = "PhysicalDrive" + std::to_string(number);
    entry.path = "\\\\.\\" + entry.name;
    table.push_back(std::move(entry));
  }
  return table;
#endif
  for (std::string& name : WholeDiskNames("/sys/block")) {
    DriveTableEntry entry;
    entry.path = "/dev/" + name;
    entry.name = std::move(name);
    table.push_back(std::move(entry));
  }
  return table;
}

std::int32_t ResolveDrive(std::int32_t drive, std::string& path) {
  const std::vector<DriveTableEntry> table = DriveTable();
  // The negative test comes first, since the cast would turn -1 into a huge index.
  if (drive < 0 || static_cast<std::size_t>(drive) >= table.size()) return kErrorFileNotFound;
  path = table[static_cast<std::size_t>(drive)].path;
  return kErrorSuccess;
}

}  // namespace palisade
