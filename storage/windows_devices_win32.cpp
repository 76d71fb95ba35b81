/*
 * Queries Windows about physical drives and lettered volumes through control codes and volume
 * calls, without reading a sector. The functions that take a device path open it for the length of
 * one call with a QueryHandle; those that take a handle use the caller's and leave it open.
 * Fixed-size questions go through Ask, and VolumeFacts supplies file system and label to both the
 * volume list and the folder query. Nothing is cached, so two calls can differ when a disk is
 * plugged in between them. A failed query comes back as -1, false, an empty string or an error
 * code, depending on the function.
 */
#include <windows.h>
// after windows.h
#include <winioctl.h>

#include <algorithm>

#include "platform/error_codes.h"
#include "platform/win32_text.h"
#include "storage/windows_devices.h"

namespace palisade {

namespace {

constexpr std::uint32_t kFallbackHeads = 255;
constexpr std::uint32_t kFallbackSectorsPerTrack = 63;
// Beyond this many consecutive missing numbers no further physical drive is looked for.
constexpr std::int32_t kDriveNumberGap = 16;

// A handle for IOCTLs only: no read or write right, so no administrator is needed and nothing is
// ever written. Closed on every path.
class QueryHandle {
 public:
  // A failed open throws nothing: the handle is INVALID_HANDLE_VALUE, so callers check Valid()
  // before they use Get().
  explicit QueryHandle(const std::string& path)
      : m_handle(CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  // A copy would close the same handle a second time.
  QueryHandle(const QueryHandle&) = delete;
  QueryHandle& operator=(const QueryHandle&) = delete;
  ~QueryHandle() {
    if (Valid()) CloseHandle(m_handle);
  }
  [[nodiscard]] bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

// Out must be a flat structure of fixed size, as its sizeof is the whole answer buffer. The
// returned byte count is dropped, so a caller that must know how much was filled in calls
// DeviceIoControl itself, as WindowsDeviceRemovable does.
template <typename Out>
bool Ask(HANDLE handle, DWORD code, Out& out, const void* in = nullptr, DWORD inBytes = 0) {
  DWORD returned = 0;
  return DeviceIoControl(handle, code, const_cast<void*>(in), inBytes, &out, sizeof(out), &returned, nullptr) != 0;
}

// Returns the file-system name and puts the volume label in label; both are empty when Windows
// cannot read the volume. The root needs its trailing backslash ("E:\").
std::string VolumeFacts(const std::wstring& root, std::string& label) {
  wchar_t name[MAX_PATH + 1] = {};
  wchar_t fileSystem[MAX_PATH + 1] = {};
  label.clear();
  if (GetVolumeInformationW(root.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, fileSystem,
                            MAX_PATH + 1) == 0) {
    return {};
  }
  label = Narrow(name);
  return Narrow(fileSystem);
}

}  // namespace

bool IsWindowsDevicePath(const std::string& path) {
  // Keeps the index path[3] below within the string.
  if (path.size() < 4) return false;
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  return separator(path[0]) && separator(path[1]) && (path[2] == '.' || path[2] == '?') && separator(path[3]);
}

// The prefix is matched with its exact case. For \\.\PhysicalDrive12 the digits start at 4 + 13 =
// 17, giving 12.
std::int32_t DriveNumberOfPath(const std::string& path) {
  constexpr std::string_view kPrefix = "PhysicalDrive";
  if (!IsWindowsDevicePath(path) || path.compare(4, kPrefix.size(), kPrefix) != 0) return -1;
  const std::string digits = path.substr(4 + kPrefix.size());
  // At most four digits, all decimal, so std::stoi can neither throw nor overflow.
  if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

std::vector<std::int32_t> PhysicalDriveNumbers() {
  std::vector<std::int32_t> numbers;
  // Numbers can have holes after a disk is removed, so one miss does not end the walk. With drives
  // 0 and 10, the nine misses between them are reset at 10 and the walk ends after 26; with 0 and
  // 20 it ends after 16, and 20 is not found.
  for (std::int32_t n = 0, missing = 0; missing < kDriveNumberGap; ++n) {
    const QueryHandle drive("\\\\.\\PhysicalDrive" + std::to_string(n));
    if (drive.Valid() || GetLastError() == ERROR_ACCESS_DENIED) {
      numbers.push_back(n);
      missing = 0;
    } else {
      ++missing;
    }
  }
  return numbers;
}

// Both outputs are reset first, so a failure never leaves values of an earlier handle in them.
std::int32_t DescribeWindowsHandle(std::intptr_t value, DriveGeometry& geometry, std::uint64_t& length) {
  const HANDLE handle = reinterpret_cast<HANDLE>(value);
  geometry = DriveGeometry{};
  geometry.tracksPerCylinder = kFallbackHeads;
  geometry.sectorsPerTrack = kFallbackSectorsPerTrack;
  geometry.bytesPerSector = kDefaultSectorBytes;
  length = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  // Only a regular file passes all three tests. A directory handle falls through to the device
  // branch.
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle, &size) == 0) return static_cast<std::int32_t>(GetLastError());
    length = static_cast<std::uint64_t>(size.QuadPart);
  } else {
    // A device: \\.\PhysicalDriveN or a volume \\.\X:, which has no file information.
    DISK_GEOMETRY_EX geo{};
    if (Ask(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, geo)) {
      if (geo.Geometry.BytesPerSector != 0) geometry.bytesPerSector = geo.Geometry.BytesPerSector;
      if (geo.Geometry.TracksPerCylinder != 0 && geo.Geometry.SectorsPerTrack != 0) {
        geometry.tracksPerCylinder = geo.Geometry.TracksPerCylinder;
        geometry.sectorsPerTrack = geo.Geometry.SectorsPerTrack;
      }
      length = static_cast<std::uint64_t>(geo.DiskSize.QuadPart);
    }
    // The length of a volume, and of a drive whose geometry call failed.
    GET_LENGTH_INFORMATION lengthInfo{};
    // Has to come after the geometry call: on a volume handle that call describes the disk
    // underneath, and this length replaces the disk's.
    if (Ask(handle, IOCTL_DISK_GET_LENGTH_INFO, lengthInfo)) length = static_cast<std::uint64_t>(lengthInfo.Length.QuadPart);
    // A device without a length is an error, unlike an empty file, which succeeds with length 0.
    // The second code keeps the result from being 0, which would read as success.
    if (length == 0) return GetLastError() != 0 ? static_cast<std::int32_t>(GetLastError()) : kErrorNotReady;
    // geo starts zeroed, so this is false when the geometry call failed.
    geometry.removableMedia = geo.Geometry.MediaType == RemovableMedia;
  }
  // The cast makes the product 64 bits wide. Division drops a partial last cylinder: 268435456
  // bytes / 8225280 gives 32.
  const std::uint64_t cylinderBytes = static_cast<std::uint64_t>(geometry.tracksPerCylinder) *
                                      geometry.sectorsPerTrack * geometry.bytesPerSector;
  geometry.cylinders = length / cylinderBytes;
  return kErrorSuccess;
}

bool WindowsDeviceRemovable(const std::string& path) {
  if (!IsWindowsDevicePath(path)) return false;
  const QueryHandle device(path);
  if (!device.Valid()) return false;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  // The descriptor is followed by its strings; only the fixed part is needed.
  union {
    STORAGE_DEVICE_DESCRIPTOR descriptor;
    std::uint8_t bytes[1024];
  } answer{};
  DWORD returned = 0;
  // A short answer counts only if it reaches through BusType; otherwise that field would still be
  // the zero from initialisation.
  if (DeviceIoControl(device.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &answer, sizeof(answer),
                      &returned, nullptr) == 0 ||
      returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(answer.descriptor.BusType)) {
    return false;
  }
  const STORAGE_BUS_TYPE bus = answer.descriptor.BusType;
  // USB hard disks usually report fixed media, so the bus is checked as well.
  return answer.descriptor.RemovableMedia != 0 || bus == BusTypeUsb || bus == BusTypeSd || bus == BusTypeMmc;
}

std::vector<WindowsVolume> WindowsVolumes() {
  std::vector<WindowsVolume> volumes;
  const DWORD letters = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 0 is A, so bit 4 gives 'E'; walking the bits upwards yields letter order.
    if ((letters & (1u << i)) == 0) continue;
    WindowsVolume volume;
    volume.letter = static_cast<char>('A' + i);
    const std::string root = std::string(1, volume.letter) + ":\\";
    const UINT type = GetDriveTypeW(Wide(root).c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;  // network, CD, RAM disks
    const QueryHandle device("\\\\.\\" + std::string(1, volume.letter) + ":");
    if (!device.Valid()) continue;
    // A volume on one drive has one extent; spanned and striped volumes are not a partition.
    union {
      VOLUME_DISK_EXTENTS extents;
      // The structure already holds one extent, so this has room for nine.
      std::uint8_t bytes[sizeof(VOLUME_DISK_EXTENTS) + 8 * sizeof(DISK_EXTENT)];
    } answer{};
    if (!Ask(device.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, answer) || answer.extents.NumberOfDiskExtents != 1) {
      // Without a single extent only the drive number can be had; offsetBytes and lengthBytes stay
      // 0 for such a volume.
      STORAGE_DEVICE_NUMBER number{};
      if (!Ask(device.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, number) || number.DeviceType != FILE_DEVICE_DISK) continue;
      volume.driveNumber = static_cast<std::int32_t>(number.DeviceNumber);
    } else {
      const DISK_EXTENT& extent = answer.extents.Extents[0];
      volume.driveNumber = static_cast<std::int32_t>(extent.DiskNumber);
      volume.offsetBytes = static_cast<std::uint64_t>(extent.StartingOffset.QuadPart);
      volume.lengthBytes = static_cast<std::uint64_t>(extent.ExtentLength.QuadPart);
    }
    volume.fileSystem = VolumeFacts(Wide(root), volume.label);
    ULARGE_INTEGER total{}, free{};
    // A volume that does not answer, such as an unformatted one, is still listed, with both sizes
    // 0.
    if (GetDiskFreeSpaceExW(Wide(root).c_str(), nullptr, &total, &free) != 0) {
      volume.totalBytes = total.QuadPart;
      volume.freeBytes = free.QuadPart;
    }
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

namespace {

// The root ("E:\\", or a mounted folder) of the volume path lies on; "" when there is none.
std::wstring VolumeRoot(const std::string& path) {
  wchar_t root[MAX_PATH + 1] = {};
  if (GetVolumePathNameW(Wide(path).c_str(), root, MAX_PATH + 1) == 0) return {};
  return root;
}

// Gives -1 when the device cannot be opened, does not answer, or is no disk (a CD drive, for one).
std::int32_t DriveNumberOfVolumeDevice(const std::string& device) {
  const QueryHandle volume(device);
  if (!volume.Valid()) return -1;
  STORAGE_DEVICE_NUMBER number{};
  if (!Ask(volume.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, number) || number.DeviceType != FILE_DEVICE_DISK) return -1;
  return static_cast<std::int32_t>(number.DeviceNumber);
}

}  // namespace

std::string WholeDiskOfPath(const std::string& path) {
  std::string device;
  if (IsWindowsDevicePath(path)) {
    const std::string rest = path.substr(4);
    // Returned as written, without opening the drive or checking that it exists.
    if (rest.rfind("PhysicalDrive", 0) == 0) return rest;
    device = "\\\\.\\" + rest;
  } else {
    const std::wstring root = VolumeRoot(path);
    // A share's root starts with two backslashes, so it has no colon in second place and ends
    // here. "E:\" passes and becomes \\.\E: below.
    if (root.size() < 2 || root[1] != L':') return {};
    device = "\\\\.\\" + Narrow(root.substr(0, 2));
  }
  const std::int32_t number = DriveNumberOfVolumeDevice(device);
  return number < 0 ? std::string() : "PhysicalDrive" + std::to_string(number);
}

std::string WholeDiskOfHandle(std::intptr_t handle) {
  STORAGE_DEVICE_NUMBER number{};
  if (!Ask(reinterpret_cast<HANDLE>(handle), IOCTL_STORAGE_GET_DEVICE_NUMBER, number) ||
      number.DeviceType != FILE_DEVICE_DISK) {
    return {};
  }
  return "PhysicalDrive" + std::to_string(number.DeviceNumber);
}

// An unreadable file-system name alone is no failure: fileSystem is then "" and the result can
// still be true. On false, freeBytes is untouched, but fileSystem may already have been
// overwritten.
bool VolumeOfFolder(const std::string& folder, std::string& fileSystem, std::uint64_t& freeBytes) {
  const std::wstring root = VolumeRoot(folder);
  if (root.empty()) return false;
  std::string label;
  fileSystem = VolumeFacts(root, label);
  ULARGE_INTEGER available{};
  // Asks for the bytes available to this user, which a disk quota can make fewer than the volume's
  // free bytes that WindowsVolumes reports.
  if (GetDiskFreeSpaceExW(Wide(folder).c_str(), &available, nullptr, nullptr) == 0) return false;
  freeBytes = available.QuadPart;
  return true;
}

}  // namespace palisade
