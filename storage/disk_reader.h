#pragma once
// Bounded, positioned reads of whole sectors from a drive or an image file, in 64 KiB pieces.
// Sources are opened read-only: nothing in the system writes to a medium it recovers from.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"

namespace palisade {

inline constexpr std::uint32_t kReadPieceBytes = 65536;
inline constexpr std::uint32_t kImageSectorBytes = 512;
inline constexpr std::uint32_t kDefaultSectorBytes = 512;

// Where the bytes come from: a file descriptor in the product, memory in tests, fuzzers and
// benchmarks. ReadAt reads at most `count` bytes at `offset` into `buffer`; got = 0 means end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count,
                                            std::size_t& got) = 0;
  // Size in bytes; 0 or a code.
  [[nodiscard]] virtual std::int32_t Size(std::uint64_t& bytes) = 0;
  // The handle behind the source, or kNoHandle.
  [[nodiscard]] virtual NativeHandle Descriptor() const { return kNoHandle; }
  // Bytes from `offset` on that the source already holds in memory, up to `count` of them, without
  // a copy; empty when it holds none there. They stay valid as long as the source is not changed
  // (for a read-ahead: until its reader takes its next piece). The bytes are those ReadAt gives.
  [[nodiscard]] virtual std::span<const std::uint8_t> View(std::uint64_t /*offset*/, std::size_t /*count*/) {
    return {};
  }
};

// A file or device read at offsets (threads may share it). Its size is the one it was opened with.
class FileByteSource final : public ByteSource {
 public:
  FileByteSource(FileHandle fd, std::uint64_t sizeBytes) : m_fd(std::move(fd)), m_size(sizeBytes) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;
  std::int32_t Size(std::uint64_t& bytes) override;
  NativeHandle Descriptor() const override { return m_fd.Get(); }

 private:
  FileHandle m_fd;
  std::uint64_t m_size;
};

// Reads from a span the caller keeps alive.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override;
  std::int32_t Size(std::uint64_t& bytes) override;
  std::span<const std::uint8_t> View(std::uint64_t offset, std::size_t count) override;

 private:
  std::span<const std::uint8_t> m_bytes;
};

class Medium;

// Reads one medium in sectors of one size. The source is shared with every reader of the same
// medium (storage/medium.h): closing a reader closes the medium only with its last one, and while a
// reader is open, opening the same file again shares it.
struct DiskReader {
  std::shared_ptr<ByteSource> handle;  // none when closed
  std::shared_ptr<const Medium> medium;  // the medium handle belongs to; none for a bare source
  std::uint64_t totalSectors = 0;      // in units of the drive's sector size, 512 for image files

  [[nodiscard]] bool IsOpen() const { return handle != nullptr; }
};

// Drive geometry as the disk list and the factory use it. For block devices that do not answer
// HDIO_GETGEO, and for image files: 255 heads, 63 sectors per track.
struct DriveGeometry {
  std::uint64_t cylinders = 0;
  std::uint32_t tracksPerCylinder = 0;
  std::uint32_t sectorsPerTrack = 0;
  std::uint32_t bytesPerSector = 0;
  bool removableMedia = false;
};

// Both share the medium this process already holds for the drive or file (storage/medium.h).
[[nodiscard]] std::int32_t OpenPhysicalDrive(DiskReader& reader, std::int32_t drive);
[[nodiscard]] std::int32_t OpenImageFile(const std::string& path, DiskReader& reader);
// Wraps a source (tests, fuzzers, benchmarks): total sectors = size / sectorBytes.
[[nodiscard]] std::int32_t OpenSource(DiskReader& reader, std::unique_ptr<ByteSource> source,
                                      std::uint32_t sectorBytes = kImageSectorBytes);

// Reads `count` sectors of `bytesPerSector` from absolute sector `first` into buffer (which holds
// count x bytesPerSector bytes). 87 without touching sectorsRead when the read passes the end; 30
// with the whole sectors that did arrive when a piece brings nothing.
[[nodiscard]] std::int32_t ReadSectors(DiskReader& reader, std::uint64_t first, std::uint32_t count,
                                       std::uint32_t bytesPerSector, void* buffer, std::uint32_t& sectorsRead);
// Those of the same sectors that the source holds in memory (ByteSource::View), from the first on
// and whole, without a copy or a read: all of them, fewer, or none (then ReadSectors reads them).
[[nodiscard]] std::span<const std::uint8_t> ViewSectors(DiskReader& reader, std::uint64_t first, std::uint32_t count,
                                                        std::uint32_t bytesPerSector);
void CloseReader(DiskReader& reader);

// Reads byteCount bytes from the handle's current position in 64 KiB pieces.
[[nodiscard]] std::int32_t ReadWholeFile(NativeHandle fd, std::uint32_t byteCount, void* buffer, std::uint32_t& bytesRead);

[[nodiscard]] std::int32_t QueryFileSize(const std::string& path, std::uint64_t& size);
[[nodiscard]] bool IsRemovableDisk(std::int32_t drive);
[[nodiscard]] std::int32_t QueryDiskLength(std::int32_t drive, std::uint64_t& bytes);
[[nodiscard]] std::int32_t QueryDriveGeometry(std::int32_t drive, DriveGeometry& geometry);
// The drive's sector size, or 512 when the drive does not tell.
[[nodiscard]] std::uint32_t DriveSectorBytes(std::int32_t drive);
// Sector size, length in bytes and geometry of an open drive or image file (removableMedia unset).
[[nodiscard]] std::int32_t DescribeOpenDrive(NativeHandle fd, DriveGeometry& geometry, std::uint64_t& length);
// Free bytes of the file system mounted at mountPoint (statvfs).
[[nodiscard]] std::int32_t QueryVolumeFreeBytes(const std::string& mountPoint, std::uint64_t& bytes);
// The file-system name of a volume device or image (libblkid TYPE, upper case: NTFS, FAT32 ...).
[[nodiscard]] std::int32_t QueryFileSystemName(const std::string& volumePath, std::string& name);

#if !defined(_WIN32)
// Removable test on a sysfs tree: /sys/block/<name>/removable, or a device that hangs off a USB or
// MMC bus. sysRoot is "/sys" on a live system.
[[nodiscard]] bool IsRemovableBlockDevice(const std::string& sysRoot, const std::string& name);
#endif

// Number of ReadSectors calls made by this process that reached the source (for tests that
// prove an operation reads nothing).
[[nodiscard]] std::uint64_t ReadSectorsCallCount();

}  // namespace palisade
