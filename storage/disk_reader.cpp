#include "storage/disk_reader.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/error_codes.h"
#include "platform/udisks_open.h"
#if defined(_WIN32)
#include "storage/windows_devices.h"
#else
#include "storage/block_sysfs.h"
#endif
#include "storage/drive_table.h"
#include "storage/medium.h"
#include "storage/partition_probe.h"

namespace palisade {

namespace {

// Relaxed order is enough: the counter is a plain tally, and no other data is published through
// it.
std::atomic<std::uint64_t> g_readSectorsCalls{0};

constexpr std::uint32_t kFallbackHeads = 255;
constexpr std::uint32_t kFallbackSectorsPerTrack = 63;

#ifndef _WIN32
// Sector size, length and heads and sectors per track of a block device, as its driver tells them.
std::int32_t DescribeBlockDevice(NativeHandle fd, DriveGeometry& geometry, std::uint64_t& length) {
  int sectorSize = 0;
  if (::ioctl(fd, BLKSSZGET, &sectorSize) != 0) return LastErrorCode();
  if (sectorSize > 0) geometry.bytesPerSector = static_cast<std::uint32_t>(sectorSize);
  std::uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) length = bytes;
  hd_geometry geo{};
  if (::ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
    geometry.tracksPerCylinder = geo.heads;
    geometry.sectorsPerTrack = geo.sectors;
  }
  return kErrorSuccess;
}
#else
// A drive or volume (\\.\PhysicalDriveN, \\.\X:) through IOCTL_DISK_GET_DRIVE_GEOMETRY_EX and
// IOCTL_DISK_GET_LENGTH_INFO.
std::int32_t DescribeBlockDevice(NativeHandle fd, DriveGeometry& geometry, std::uint64_t& length) {
  return DescribeWindowsHandle(fd, geometry, length);
}
#endif

// Sector size, length and geometry of an open drive (a block device or, through PALISADE_DRIVES,
// an image file standing in for one).
std::int32_t DescribeDrive(NativeHandle fd, DriveGeometry& geometry, std::uint64_t& length) {
  FileInfo info;
  if (const std::int32_t rc = StatHandle(fd, info); rc != kErrorSuccess) return rc;
  geometry = DriveGeometry{};
  geometry.tracksPerCylinder = kFallbackHeads;
  geometry.sectorsPerTrack = kFallbackSectorsPerTrack;
  geometry.bytesPerSector = kDefaultSectorBytes;
  length = 0;
  if (info.kind == FileKind::kBlockDevice) {
    if (const std::int32_t rc = DescribeBlockDevice(fd, geometry, length); rc != kErrorSuccess) return rc;
  } else if (info.kind == FileKind::kRegular) {
    length = info.size;
  } else {
    return kErrorInvalidParameter;
  }
  // HDIO_GETGEO's cylinder field is 16 bits wide; the count comes from the length instead.
  const std::uint64_t cylinderBytes = static_cast<std::uint64_t>(geometry.tracksPerCylinder) *
                                      geometry.sectorsPerTrack * geometry.bytesPerSector;
  geometry.cylinders = length / cylinderBytes;
  return kErrorSuccess;
}

}  // namespace

std::int32_t FileByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  return palisade::ReadAt(m_fd.Get(), buffer, count, offset, got);
}

std::int32_t FileByteSource::Size(std::uint64_t& bytes) {
  bytes = m_size;
  return kErrorSuccess;
}

std::int32_t MemoryByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  // This test must come before the subtraction below, which would wrap for an offset past the end.
  // With 1000 bytes, offset 900 and count 512, got becomes 100; at offset 1000 it stays 0, meaning
  // end.
  if (offset >= m_bytes.size()) return kErrorSuccess;
  got = std::min<std::uint64_t>(count, m_bytes.size() - offset);
  std::memcpy(buffer, m_bytes.data() + offset, got);
  return kErrorSuccess;
}

std::span<const std::uint8_t> MemoryByteSource::View(std::uint64_t offset, std::size_t count) {
  if (offset >= m_bytes.size()) return {};
  return m_bytes.subspan(static_cast<std::size_t>(offset),
                         static_cast<std::size_t>(std::min<std::uint64_t>(count, m_bytes.size() - offset)));
}

std::int32_t MemoryByteSource::Size(std::uint64_t& bytes) {
  bytes = m_bytes.size();
  return kErrorSuccess;
}

std::int32_t OpenPhysicalDrive(DiskReader& reader, std::int32_t drive) {
  CloseReader(reader);
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenDriveMedium(drive, medium); rc != kErrorSuccess) return rc;
  return AttachReader(reader, DriveWindow(medium, drive, 0, medium->DriveSectors()));
}

std::int32_t OpenImageFile(const std::string& path, DiskReader& reader) {
  CloseReader(reader);
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenMediumFile(path, medium); rc != kErrorSuccess) return rc;
  return AttachReader(reader, ImageWindow(medium));
}

// Takes ownership of the source in every case: when an argument is refused or Size fails, the
// source is destroyed on return and the reader stays closed.
std::int32_t OpenSource(DiskReader& reader, std::unique_ptr<ByteSource> source, std::uint32_t sectorBytes) {
  CloseReader(reader);
  if (source == nullptr || sectorBytes == 0) return kErrorInvalidParameter;
  std::uint64_t size = 0;
  if (std::int32_t rc = source->Size(size); rc != kErrorSuccess) return rc;
  reader.handle = std::move(source);
  reader.totalSectors = size / sectorBytes;
  return kErrorSuccess;
}

namespace {

// The byte where sectors [first, first + count) begin, when they lie within the reader's bound: a
// read may end exactly at the last sector, never past it.
std::optional<std::uint64_t> StartOfSectors(const DiskReader& reader, std::uint64_t first, std::uint32_t count,
                                            std::uint32_t bytesPerSector) {
  if (first + count < first || first + count > reader.totalSectors || bytesPerSector == 0) return std::nullopt;
  const std::uint64_t start = first * bytesPerSector;
  if (start / bytesPerSector != first) return std::nullopt;
  return start;
}

}  // namespace

std::int32_t ReadSectors(DiskReader& reader, std::uint64_t first, std::uint32_t count,
                         std::uint32_t bytesPerSector, void* buffer, std::uint32_t& sectorsRead) {
  if (!reader.IsOpen()) return kErrorInvalidHandle;
  const std::optional<std::uint64_t> startByte = StartOfSectors(reader, first, count, bytesPerSector);
  if (!startByte) return kErrorInvalidParameter;
  const std::uint64_t start = *startByte;
  g_readSectorsCalls.fetch_add(1, std::memory_order_relaxed);

  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t remaining = static_cast<std::uint64_t>(count) * bytesPerSector;
  std::uint64_t done = 0;
  std::uint64_t piece = kReadPieceBytes;
  std::int32_t result = kErrorSuccess;
  while (remaining != 0) {
    if (remaining < piece) piece = remaining;
    std::size_t got = 0;
    const std::int32_t rc = reader.handle->ReadAt(start + done, out + done, piece, got);
    if (rc != kErrorSuccess || got == 0) {
      result = kErrorReadFault;
      break;
    }
    done += got;
    remaining -= got;
  }
  sectorsRead = static_cast<std::uint32_t>(done / bytesPerSector);
  return result;
}

std::span<const std::uint8_t> ViewSectors(DiskReader& reader, std::uint64_t first, std::uint32_t count,
                                          std::uint32_t bytesPerSector) {
  if (!reader.IsOpen() || count == 0) return {};
  const std::optional<std::uint64_t> start = StartOfSectors(reader, first, count, bytesPerSector);
  if (!start) return {};
  const std::size_t bytes = static_cast<std::size_t>(count) * bytesPerSector;
  const std::span<const std::uint8_t> held = reader.handle->View(*start, bytes);
  return held.first(std::min(held.size(), bytes) / bytesPerSector * bytesPerSector);
}

void CloseReader(DiskReader& reader) {
  reader.handle.reset();
  reader.medium.reset();
  reader.totalSectors = 0;
}

std::int32_t ReadWholeFile(NativeHandle fd, std::uint32_t byteCount, void* buffer, std::uint32_t& bytesRead) {
  bytesRead = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (bytesRead < byteCount) {
    const std::uint32_t piece = std::min(kReadPieceBytes, byteCount - bytesRead);
    std::size_t n = 0;
    if (ReadSome(fd, out + bytesRead, piece, n) != kErrorSuccess || n == 0) return kErrorReadFault;
    bytesRead += static_cast<std::uint32_t>(n);
  }
  return kErrorSuccess;
}

std::int32_t QueryFileSize(const std::string& path, std::uint64_t& size) {
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenMediumFile(path, medium); rc != kErrorSuccess) return rc;
  size = medium->LengthBytes();
  return kErrorSuccess;
}

#if defined(_WIN32)
bool IsRemovableDisk(std::int32_t drive) {
  std::string path;
  return ResolveDrive(drive, path) == kErrorSuccess && WindowsDeviceRemovable(path);
}

std::int32_t QueryVolumeFreeBytes(const std::string& mountPoint, std::uint64_t& bytes) {
  std::string fileSystem;
  return VolumeOfFolder(mountPoint, fileSystem, bytes) ? kErrorSuccess : static_cast<std::int32_t>(kErrorPathNotFound);
}
#else
bool IsRemovableBlockDevice(const std::string& sysRoot, const std::string& name) {
  return LooksRemovable(ReadBlockDeviceFacts(sysRoot, name));
}

bool IsRemovableDisk(std::int32_t drive) {
  std::string path;
  if (ResolveDrive(drive, path) != kErrorSuccess) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  // By device number, so that /dev/disk/by-id links and partition nodes find their disk too.
  const std::string name = WholeDiskNameOf("/sys", major(st.st_rdev), minor(st.st_rdev));
  return !name.empty() && IsRemovableBlockDevice("/sys", name);
}
#endif

std::int32_t QueryDiskLength(std::int32_t drive, std::uint64_t& bytes) {
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenDriveMedium(drive, medium); rc != kErrorSuccess) return rc;
  bytes = medium->LengthBytes();
  return kErrorSuccess;
}

std::int32_t QueryDriveGeometry(std::int32_t drive, DriveGeometry& geometry) {
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenDriveMedium(drive, medium); rc != kErrorSuccess) return rc;
  geometry = medium->Geometry();
  geometry.removableMedia = IsRemovableDisk(drive);
  return kErrorSuccess;
}

std::int32_t DescribeOpenDrive(NativeHandle fd, DriveGeometry& geometry, std::uint64_t& length) {
  return DescribeDrive(fd, geometry, length);
}

std::uint32_t DriveSectorBytes(std::int32_t drive) {
  std::shared_ptr<const Medium> medium;
  return OpenDriveMedium(drive, medium) == kErrorSuccess ? medium->SectorBytes() : kDefaultSectorBytes;
}

#if !defined(_WIN32)
std::int32_t QueryVolumeFreeBytes(const std::string& mountPoint, std::uint64_t& bytes) {
  struct statvfs vfs {};
  if (::statvfs(mountPoint.c_str(), &vfs) != 0) return LastErrorCode();
  bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return kErrorSuccess;
}
#endif

std::int32_t QueryFileSystemName(const std::string& volumePath, std::string& name) {
  name.clear();
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenMediumFile(volumePath, medium); rc != kErrorSuccess) return rc;
  FileSystemFacts facts;
  if (std::int32_t rc = ProbeFileSystem(medium->Descriptor(), 0, 0, facts); rc != kErrorSuccess) return rc;
  name = facts.name;
  return kErrorSuccess;
}

std::uint64_t ReadSectorsCallCount() { return g_readSectorsCalls.load(std::memory_order_relaxed); }

}  // namespace palisade
