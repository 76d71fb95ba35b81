#pragma once
// Which file system a volume carries, decided from its first 16 KiB.

#include <cstdint>
#include <span>
#include <string_view>

namespace palisade {

inline constexpr std::size_t kDetectionBytes = 16384;
inline constexpr std::size_t kExtSuperblockOffset = 1024;

enum class VolumeKind { kNtfs, kFat, kExt, kUnrecognised };

// Each test looks at a buffer that holds the volume's first sector (the ext test at the superblock).
// Short buffers answer false.
[[nodiscard]] bool IsNtfsBootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsFatBootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsFat16BootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsFat32BootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsBitLockerBootSector(std::span<const std::uint8_t> sector);
[[nodiscard]] bool IsExtSuperblock(std::span<const std::uint8_t> superblock);

// NTFS, then FAT, then ext (at byte 1024); the first test that passes decides.
[[nodiscard]] VolumeKind DetectVolumeKind(std::span<const std::uint8_t> first16KiB);

// The FAT type by the data-cluster count of the boot sector (12, 16 or 32), 0 when not FAT.
[[nodiscard]] int FatBitsOf(std::span<const std::uint8_t> sector);
// Whole data clusters of a FAT boot sector (the root area counted in whole sectors), 0 when the
// bytes are no boot sector or its metadata claim more than the volume.
[[nodiscard]] std::uint32_t FatDataClusters(std::span<const std::uint8_t> sector);

[[nodiscard]] std::string_view VolumeKindName(VolumeKind kind);

}  // namespace palisade
