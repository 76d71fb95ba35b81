#include "engine/fat/fat_geometry.h"

#include <algorithm>
#include <cstring>

#include "engine/fat/boot_sector.h"
#include "platform/error_codes.h"

namespace palisade::fat {

std::uint64_t FatGeometry::ClusterSector(std::uint32_t cluster) const {
  if (cluster < 2) {
    if (!IsFat32()) return volumeFirstSector + firstDataSector - rootAreaSectors;
    cluster = rootCluster < 2 ? 2 : rootCluster;
  }
  return volumeFirstSector + firstDataSector + static_cast<std::uint64_t>(cluster - 2) * sectorsPerCluster;
}

std::uint32_t FatGeometry::DirectoryBlockBytes(std::uint32_t cluster) const {
  if (IsRootAreaCluster(cluster)) return rootAreaSectors * bytesPerSector;
  return BytesPerCluster();
}

std::uint32_t FatGeometry::DataClusterCount() const {
  if (sectorsPerCluster == 0 || totalSectors <= firstDataSector) return 0;
  // Whole clusters only: a partial one at the end holds no file's data.
  return static_cast<std::uint32_t>((totalSectors - firstDataSector) / sectorsPerCluster);
}

std::uint64_t FatGeometry::UsableClusterEnd(std::uint64_t mediumSectors) const {
  std::uint64_t end = static_cast<std::uint64_t>(DataClusterCount()) + 2;
  const std::uint64_t fatEntries = static_cast<std::uint64_t>(sectorsPerFat) * bytesPerSector * 8 / fatBits;
  end = std::min(end, fatEntries);
  const std::uint64_t onMedium = mediumSectors > firstDataSector ? (mediumSectors - firstDataSector) / sectorsPerCluster : 0;
  return std::min(end, onMedium + 2);
}

std::int32_t ReadFatGeometry(std::span<const std::uint8_t> bootBytes, std::uint64_t volumeFirstSector,
                             FatGeometry& geometry) {
  geometry = FatGeometry{};
  FatBootSector boot;
  if (!DecodeFatBootSector(bootBytes, boot)) return kErrorInvalidParameter;
  FatGeometry g{};
  g.bytesPerSector = boot.bytesPerSector;
  g.sectorsPerCluster = boot.sectorsPerCluster;
  g.reservedSectors = boot.reservedSectors;
  g.fatCount = boot.fatCount;
  g.rootEntries = boot.rootEntries;

  // FAT32 has a root folder in clusters; every other volume a fixed root area and a 12- or 16-bit
  // FAT, told apart by the data-cluster count.
  g.fatBits = boot.FatBits();
  if (g.fatBits == 32) {
    g.sectorsPerFat = boot.sectorsPerFat32;
    g.rootCluster = boot.rootCluster;
    g.firstDataSector = static_cast<std::uint64_t>(g.fatCount) * g.sectorsPerFat + g.reservedSectors;
  } else {
    g.sectorsPerFat = boot.sectorsPerFat16;
    g.rootCluster = kRootAreaCluster;
    // The root area holds the boot sector's root-entry count: a floppy's 224 entries are 14 sectors,
    // not the 32 of a 512-entry root.
    g.rootAreaSectors = boot.RootAreaSectors();
    g.firstDataSector = boot.MetadataSectors();
  }
  g.volumeFirstSector = volumeFirstSector;
  g.fatStart = volumeFirstSector + g.reservedSectors;
  g.totalSectors = boot.TotalSectors();
  geometry = g;
  return kErrorSuccess;
}

}  // namespace palisade::fat
