#pragma once
// Drive numbers. On Linux drive n is the n-th whole-disk block device of /sys/block sorted by name
// (sd*, mmcblk*, nvme*, vd*, hd*, xvd*; loop, ram, zram and dm devices are left out); on Windows
// drive n is \\.\PhysicalDriveN, the drives Windows has, in the order of their numbers. When the
// environment variable PALISADE_DRIVES is set (paths separated by ":", on Windows by ";" since a
// Windows path holds ":"), it replaces the table: drive i is the file or device at position i.
// Tests, demos and benchmarks use it to run the disk code paths on image files.

#include <cstdint>
#include <string>
#include <vector>

namespace palisade {

inline constexpr const char* kDrivesVariable = "PALISADE_DRIVES";
#if defined(_WIN32)
inline constexpr char kDrivesSeparator = ';';
#else
inline constexpr char kDrivesSeparator = ':';
#endif

struct DriveTableEntry {
  std::string path;       // /dev/sdb, \\.\PhysicalDrive1, or the image file named in PALISADE_DRIVES
  std::string name;       // sdb, PhysicalDrive1, or the file's base name
  bool fromEnvironment = false;
};

// The table as it stands now (the environment and /sys/block are read at each call).
[[nodiscard]] std::vector<DriveTableEntry> DriveTable();

// The whole-disk devices below sysBlockRoot ("/sys/block" on a live system), sorted by name.
[[nodiscard]] std::vector<std::string> WholeDiskNames(const std::string& sysBlockRoot);

// Path of drive `drive`; 0, or 2 when there is no such drive.
[[nodiscard]] std::int32_t ResolveDrive(std::int32_t drive, std::string& path);

}  // namespace palisade
