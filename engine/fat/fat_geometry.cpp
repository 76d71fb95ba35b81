#include "engine/fat/fat_geometry.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/fs_detection.h"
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
  const std::uint64_t dataSectors = totalSectors - firstDataSector;
  return static_cast<std::uint32_t>((dataSectors + sectorsPerCluster - 1) / sectorsPerCluster);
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
  if (bootBytes.size() < 512) return kErrorInvalidParameter;
  LeReader r(bootBytes);
  FatGeometry g{};
  g.bytesPerSector = r.U16(11);
  g.sectorsPerCluster = r.U8(13);
  g.reservedSectors = r.U16(14);
  g.fatCount = r.U8(16);
  g.rootEntries = r.U16(17);
  const std::uint32_t totalSectors16 = r.U16(19);
  const std::uint32_t sectorsPerFat16 = r.U16(22);
  const std::uint32_t totalSectors32 = r.U32(32);
  const std::uint32_t sectorsPerFat32 = r.U32(36);
  const std::uint32_t rootCluster32 = r.U32(44);
  if (!r.ok() || g.bytesPerSector == 0 || g.sectorsPerCluster == 0) return kErrorInvalidParameter;

  // Only the type text marks FAT32; every other volume has a fixed root area and a 12- or 16-bit
  // FAT, told apart by the data-cluster count as the FAT rules do.
  if (r.Matches(82, "FAT32   ")) {
    g.fatBits = 32;
    g.sectorsPerFat = sectorsPerFat32;
    g.rootCluster = rootCluster32;
    g.firstDataSector = static_cast<std::uint64_t>(g.fatCount) * g.sectorsPerFat + g.reservedSectors;
  } else {
    g.fatBits = FatBitsOf(bootBytes) == 12 ? 12 : 16;
    g.sectorsPerFat = sectorsPerFat16;
    g.rootCluster = kRootAreaCluster;
    // The root area holds the boot sector's root-entry count: a floppy's 224 entries are 14 sectors,
    // not the 32 of a 512-entry root.
    g.rootAreaSectors = (g.rootEntries * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
    g.firstDataSector = g.reservedSectors + static_cast<std::uint64_t>(g.fatCount) * g.sectorsPerFat + g.rootAreaSectors;
  }
  g.volumeFirstSector = volumeFirstSector;
  g.fatStart = volumeFirstSector + g.reservedSectors;
  g.totalSectors = totalSectors32 != 0 ? totalSectors32 : totalSectors16;
  geometry = g;
  return kErrorSuccess;
}

}  // namespace palisade::fat
