#pragma once
// What the FAT engines derive from a volume's boot sector, and where a cluster lies on the medium.
// Positions are sectors of the volume's own size (bytes per sector from the boot sector).

#include <cstdint>
#include <span>

namespace palisade::fat {

inline constexpr std::size_t kBootSectorBytes = 4096;
// The FAT12/16 root directory is addressed as cluster 0.
inline constexpr std::uint32_t kRootAreaCluster = 0;

struct FatGeometry {
  int fatBits = 16;  // 12, 16 or 32
  std::uint32_t bytesPerSector = 512;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t reservedSectors = 0;
  std::uint32_t fatCount = 0;
  std::uint32_t sectorsPerFat = 0;
  std::uint32_t rootEntries = 0;      // FAT12/16
  std::uint32_t rootAreaSectors = 0;  // FAT12/16: root entries x 32 / bytes per sector, in whole sectors
  std::uint64_t firstDataSector = 0;  // relative to the volume: the sector of cluster 2
  std::uint32_t rootCluster = 0;      // FAT32: the boot sector's; FAT12/16: 0 (the root area)
  std::uint64_t volumeFirstSector = 0;
  std::uint64_t fatStart = 0;         // absolute
  std::uint32_t totalSectors = 0;     // 32-bit field, the 16-bit one when that is 0

  [[nodiscard]] bool IsFat32() const { return fatBits == 32; }
  [[nodiscard]] std::uint32_t BytesPerCluster() const { return bytesPerSector * sectorsPerCluster; }
  // Absolute first sector of cluster c. Cluster numbers below 2 stand for the root directory: the
  // root area on FAT12/16, the root cluster on FAT32 (".." entries of first-level folders hold 0).
  [[nodiscard]] std::uint64_t ClusterSector(std::uint32_t cluster) const;
  // Bytes of one directory block read at `cluster`: the whole root area for cluster 0 on FAT12/16,
  // one cluster otherwise.
  [[nodiscard]] std::uint32_t DirectoryBlockBytes(std::uint32_t cluster) const;
  [[nodiscard]] bool IsRootAreaCluster(std::uint32_t cluster) const { return !IsFat32() && cluster == kRootAreaCluster; }
  // Whole clusters the data area holds by the total sector count (2 + this is one past the last
  // cluster), as the boot-sector decoder counts them.
  [[nodiscard]] std::uint32_t DataClusterCount() const;
  // One past the last cluster that the boot sector counts, the FAT has an entry for, and the medium
  // (mediumSectors from the volume's first sector) holds: a boot sector that claims more than that
  // describes nothing that can be read.
  [[nodiscard]] std::uint64_t UsableClusterEnd(std::uint64_t mediumSectors) const;
};

// Derives the geometry from the volume's first bytes (at least 512; 4096 are normally given).
// 87 when they are too short or give 0 bytes per sector or sectors per cluster. Nothing else is
// checked: detection already decided the volume is FAT, and walkers stop at reads that fail.
[[nodiscard]] std::int32_t ReadFatGeometry(std::span<const std::uint8_t> bootBytes, std::uint64_t volumeFirstSector,
                                           FatGeometry& geometry);

}  // namespace palisade::fat
