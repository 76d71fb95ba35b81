#pragma once
// The volume a path lies on, as Windows tells it: its root, file system, free space and the
// drive (\\.\PhysicalDriveN) under it. Linux answers the same questions from the mount table and
// sysfs (storage/mount_table.h, storage/block_sysfs.h).

#ifdef _WIN32

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace palisade {

struct PathVolume {
  std::string root;        // "C:\", or the folder a volume is mounted on
  std::string fileSystem;  // upper case: NTFS, FAT32, FAT (FAT12/16), EXFAT, REFS ...; "" unknown
  bool freeKnown = false;
  std::uint64_t freeBytes = 0;  // for this user
  long driveNumber = -1;        // N of \\.\PhysicalDriveN, -1 when the system does not say
};

// The volume of path, or of its nearest existing parent for a path not made yet. 0 or a code.
[[nodiscard]] std::int32_t VolumeOfPath(const std::string& path, PathVolume& volume);

// N of the \\.\PhysicalDriveN that a device path (\\.\PhysicalDriveN or a volume \\.\X:) lies on;
// -1 for a file or when the system does not say.
[[nodiscard]] long DriveNumberOfDevice(const std::string& devicePath);

// The same for an open device.
[[nodiscard]] long DriveNumberOfHandle(NativeHandle device);

}  // namespace palisade

#endif  // _WIN32
