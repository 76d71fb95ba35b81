/*
 * Answers on Windows which volume a path lies on and which physical drive is under it.
 * VolumeOfPath finds the volume's root first, then asks for the file system, free space and drive
 * number of that root. Drive numbers not spelled out in a device name come from one device control
 * call on an open handle. Only a failure to convert the path or to find its root is returned as an
 * error; the other answers keep their defaults when a query fails.
 */
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <string_view>

#include "platform/error_codes.h"
#include "platform/path_volume.h"

namespace palisade {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  // UTF-8 text never turns into more UTF-16 units than it has bytes, so one call with this size is
  // enough; the unused tail is cut off afterwards.
  std::wstring out(text.size(), L'\0');
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                          static_cast<int>(out.size()));
  out.resize(units > 0 ? static_cast<std::size_t>(units) : 0);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string Upper(std::string text) {
  // Changes ASCII letters only, so the bytes of longer UTF-8 sequences pass through untouched.
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return text;
}

// The drive number of an open device (a drive or a volume on one drive).
long DriveNumberOf(HANDLE handle) {
  STORAGE_DEVICE_NUMBER number{};
  DWORD got = 0;
  const bool known =
      ::DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got, nullptr) != 0;
  return known ? static_cast<long>(number.DeviceNumber) : -1;
}

long DriveNumberOfOpen(const std::wstring& device) {
  // Access 0 asks for neither reading nor writing, just enough to query the device, which normally
  // needs no administrator rights.
  HANDLE handle = ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const long number = DriveNumberOf(handle);
  ::CloseHandle(handle);
  return number;
}

}  // namespace

long DriveNumberOfHandle(NativeHandle device) { return DriveNumberOf(reinterpret_cast<HANDLE>(device)); }

long DriveNumberOfDevice(const std::string& devicePath) {
  const std::string upper = Upper(devicePath);
  constexpr std::string_view kPrefix = "\\\\.\\";
  constexpr std::string_view kDrive = "PHYSICALDRIVE";
  if (upper.rfind(kPrefix, 0) != 0) return -1;
  const std::string device = upper.substr(kPrefix.size());
  // The number is read from the name without opening the drive: "\\.\PhysicalDrive2" gives 2,
  // while trailing text as in "\\.\PhysicalDrive2x" gives -1.
  if (device.rfind(kDrive, 0) == 0 && device.size() > kDrive.size()) {
    char* end = nullptr;
    const long number = std::strtol(device.c_str() + kDrive.size(), &end, 10);
    return end != nullptr && *end == '\0' ? number : -1;
  }
  return DriveNumberOfOpen(Wide(devicePath));
}

std::int32_t VolumeOfPath(const std::string& path, PathVolume& volume) {
  volume = PathVolume{};
  std::wstring wide = Wide(path.empty() ? std::string(".") : path);
  if (wide.empty()) return kErrorNoUnicodeTranslation;
  // The path itself may not exist yet: GetVolumePathNameW answers for any path on a volume.
  wchar_t root[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return static_cast<std::int32_t>(::GetLastError());
  volume.root = Narrow(root);
  wchar_t fileSystem[MAX_PATH + 1] = {};
  if (::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH)) {
    volume.fileSystem = Upper(Narrow(fileSystem));
  }
  ULARGE_INTEGER available{};
  if (::GetDiskFreeSpaceExW(root, &available, nullptr, nullptr)) {
    volume.freeKnown = true;
    volume.freeBytes = available.QuadPart;
  }
  // "C:\" as the volume device "\\.\C:"; a volume mounted on a folder through its GUID name.
  std::wstring device;
  const std::wstring_view rootView = root;
  if (rootView.size() == 3 && rootView[1] == L':') {
    device = L"\\\\.\\" + std::wstring(rootView.substr(0, 2));
  } else {
    wchar_t name[MAX_PATH + 1] = {};
    if (::GetVolumeNameForVolumeMountPointW(root, name, MAX_PATH)) {
      // Windows ends this name with a backslash; left on, CreateFileW would open the volume's root
      // folder instead of the volume.
      device = name;
      while (!device.empty() && device.back() == L'\\') device.pop_back();
    }
  }
  if (!device.empty()) volume.driveNumber = DriveNumberOfOpen(device);
  return kErrorSuccess;
}

}  // namespace palisade

#endif  // _WIN32
