#pragma once
// Which file system a volume carries, decided from its first 16 KiB.

#include <cstdint>
#include <span>
#include <string_view>

namespace palisade {

inline constexpr std::size_t kDetectionBytes = 16384;
inline constexpr std::size_t kExtSuperblockOffset = 1024;

enum class VolumeKind { kNtfs, kFat, kExt, kExFat, kUnrecognised };

// Each test looks at a buffer that holds the volume's first sector (the ext test at the superblock).
// Short buffers answer false.
[[nodiscard]] bool IsNtfsBootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsFatBootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsFat16BootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsFat32BootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsBitLockerBootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsExtSuperblock(std::span<const std::uint8_t> superblock);

// An exFAT boot sector whose boot region checksum holds (the main region's, else the backup's at
// sector 12). With sectors above 1 KiB the region is larger than the buffer: the boot sector's own
// tests decide then, and the engine checks the whole region when it opens the volume.
[[nodiscard]] bool IsExFatVolume(std::span<const std::uint8_t> first16KiB);

// NTFS, then FAT, then ext (at byte 1024), then exFAT; the first test that passes decides.
[[nodiscard]] VolumeKind DetectVolumeKind(std::span<const std::uint8_t> first16KiB);

// The FAT type the engines read the volume as (fat::FatBootSector::FatBits), 0 when not FAT.
[[nodiscard]] int FatBitsOf(std::span<const std::uint8_t> sector);
// Whole data clusters of a FAT boot sector (the root area counted in whole sectors), 0 when the
// bytes are no boot sector or its metadata claim more than the volume.
[[nodiscard]] std::uint32_t FatDataClusters(std::span<const std::uint8_t> sector);

[[nodiscard]] std::string_view VolumeKindName(VolumeKind kind);

// What a scan learnt of its volume that reading the scan's logs again needs: the file system, and
// the key its log files the root's entries under. Kept with the saved scan, so that its engines are
// made and its logs listed without reading the volume.
struct KnownVolume {
  VolumeKind kind = VolumeKind::kUnrecognised;
  std::uint32_t rootKey = 0;
  friend bool operator==(const KnownVolume&, const KnownVolume&) = default;
};

}  // namespace palisade
