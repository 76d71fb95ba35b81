#pragma once
// The few boot-sector fields the NTFS engines read, and the sizes they derive from them. A file
// record's size is always derived from the sector size (1024 bytes on 512-byte sectors, one sector
// otherwise), never read from the volume.

#include <array>
#include <cstdint>
#include <span>

namespace palisade::ntfs {

namespace boot_layout {
inline constexpr std::size_t kBytesPerSector = 0x0B;    // u16, 0 is taken as 512
inline constexpr std::size_t kSectorsPerCluster = 0x0D;  // u8
inline constexpr std::size_t kMftCluster = 0x30;        // u64
inline constexpr std::size_t kMinimumBytes = kMftCluster + 8;
inline constexpr std::size_t kOemName = 0x03;           // 8 bytes of text
inline constexpr std::size_t kTotalSectors = 0x28;      // u64
inline constexpr std::size_t kMftMirrorCluster = 0x38;  // u64
inline constexpr std::size_t kSignature = 0x1FE;        // 0x55 0xAA
}  // namespace boot_layout

// Records of 1024 bytes are read 1024 at a time by the MFT pass.
inline constexpr std::int32_t kRecordsPerChunk = 1024;
// Single-record reads (parent walks, lookups) always take this many bytes.
inline constexpr std::uint32_t kSingleRecordBytes = 8192;
// The update sequence array protects the last word of every 512-byte block of a record.
inline constexpr std::int32_t kFixupBlockBytes = 512;

struct NtfsBootFields {
  std::uint32_t bytesPerSector = 0;  // as stored: 0 stays 0 here
  std::uint32_t sectorsPerCluster = 0;
  std::uint64_t mftCluster = 0;
  // What the probe shows besides, where the bytes given hold it (else zero).
  std::array<std::uint8_t, 8> oemName{};
  std::uint64_t totalSectors = 0;
  std::uint64_t mftMirrorCluster = 0;
  bool signature = false;  // 0x55 0xAA at 510
};

struct NtfsGeometry {
  std::int32_t bytesPerSector = 512;
  std::int32_t sectorsPerRecord = 2;
  std::int32_t recordBytes = 1024;
  std::int32_t sectorsPerCluster = 8;
  std::int32_t fixupCount = 2;
  std::int32_t fixupStride = kFixupBlockBytes;
  std::int32_t scanChunkBytes = 1024 * kRecordsPerChunk;

  [[nodiscard]] std::uint32_t BytesPerCluster() const {
    return static_cast<std::uint32_t>(bytesPerSector) * static_cast<std::uint32_t>(sectorsPerCluster);
  }
};

// Reads the fields; 87 when the buffer is too short for the first three. Sectors per cluster values of
// 0xF4 and above are the power-of-two form large-cluster volumes use (2^(256 - value)).
[[nodiscard]] std::int32_t ReadNtfsBootFields(std::span<const std::uint8_t> bootSector, NtfsBootFields& fields);

// The geometry for a sector size (0 becomes 512) and cluster size. 87 when the sector size is not a
// power of two from 512 to 4096, or the cluster has no sectors: such a boot sector is not trusted.
[[nodiscard]] std::int32_t MakeNtfsGeometry(std::uint32_t bytesPerSector, std::uint32_t sectorsPerCluster,
                                            NtfsGeometry& geometry);

}  // namespace palisade::ntfs
