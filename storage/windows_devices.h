#pragma once
// Windows only: what the disk list and the sources ask Windows about drives and volumes, through
// the storage IOCTLs on \\.\PhysicalDriveN and \\.\X: (Linux gets the same facts from sysfs and
// ioctls on block devices).

#if defined(_WIN32)

#include <cstdint>
#include <string>
#include <vector>

#include "storage/disk_reader.h"

namespace palisade {

// True for a device path: \\.\PhysicalDrive1, \\.\E:, \\?\Volume{...} ("/" for "\" is fine too).
[[nodiscard]] bool IsWindowsDevicePath(const std::string& path);

// N of a "\\.\PhysicalDriveN" path; -1 for any other path.
[[nodiscard]] std::int32_t DriveNumberOfPath(const std::string& path);

// The N of every \\.\PhysicalDriveN Windows has, in increasing order. A drive this user may not
// read is listed all the same (opening it with no access right tells that it exists).
[[nodiscard]] std::vector<std::int32_t> PhysicalDriveNumbers();

// Sector size, geometry and length of an open handle: a device through
// IOCTL_DISK_GET_DRIVE_GEOMETRY_EX and IOCTL_DISK_GET_LENGTH_INFO, a file through its size (512-byte
// sectors, 255 heads, 63 sectors per track). 0 or a code.
[[nodiscard]] std::int32_t DescribeWindowsHandle(std::intptr_t handle, DriveGeometry& geometry, std::uint64_t& length);

// True when IOCTL_STORAGE_QUERY_PROPERTY says the device is on USB, SD or MMC, or holds removable
// media. False for files and for what cannot be asked.
[[nodiscard]] bool WindowsDeviceRemovable(const std::string& path);

// A volume with a drive letter, as Windows reports it.
struct WindowsVolume {
  char letter = 0;                 // 'E'
  std::int32_t driveNumber = -1;   // the N of \\.\PhysicalDriveN that holds it
  std::uint64_t offsetBytes = 0;   // where it starts on that drive
  std::uint64_t lengthBytes = 0;
  std::string fileSystem;          // GetVolumeInformationW: NTFS, FAT32, exFAT ...
  std::string label;
  std::uint64_t totalBytes = 0;    // GetDiskFreeSpaceExW; 0 when it does not answer
  std::uint64_t freeBytes = 0;
};

// Every lettered volume that lies on one physical drive (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS),
// by letter.
[[nodiscard]] std::vector<WindowsVolume> WindowsVolumes();

// "PhysicalDriveN" of the drive that holds path: a \\.\PhysicalDriveN itself, a volume \\.\X:,
// or a file or folder (by the volume it lies on); "" when it is on no physical drive Windows names
// (a network share, a RAM disk) or cannot be asked.
[[nodiscard]] std::string WholeDiskOfPath(const std::string& path);

// The same for an open device handle (IOCTL_STORAGE_GET_DEVICE_NUMBER on it).
[[nodiscard]] std::string WholeDiskOfHandle(std::intptr_t handle);

// The file-system name (NTFS, FAT32, FAT, exFAT ...) and free bytes of the volume a folder lies
// on; false when Windows does not tell.
[[nodiscard]] bool VolumeOfFolder(const std::string& folder, std::string& fileSystem, std::uint64_t& freeBytes);

}  // namespace palisade

#endif
