/*
 * Finds a trustworthy description of an exFAT volume in the bytes at its start. ReadGeometry tries
 * the main region and then the backup at each possible sector size; a region counts once its boot
 * sector passes the field tests and its checksum sector agrees. Decoding itself checks nothing, so
 * geometry taken straight from DecodeBootSector may hold shifts too large to compute with.
 */
#include "engine/exfat/boot_region.h"

#include "platform/byte_order.h"

namespace palisade::exfat {

namespace {

constexpr std::size_t kBootSectorBytes = 512;
constexpr std::size_t kVolumeFlagsOffset = 106;
constexpr std::size_t kPercentInUseOffset = 112;

}  // namespace

// Returns 0 for "none", which is free because cluster numbers start at 2. The test against the
// heap start also keeps the unsigned subtraction from wrapping. With the heap at byte 2097152 and
// 32 KiB clusters, offset 2130000 lies 32848 bytes in, so it is cluster 1 + 2 = 3.
std::uint64_t Geometry::ClusterAt(std::uint64_t offset) const {
  const std::uint64_t heap = static_cast<std::uint64_t>(clusterHeapOffset) << bytesPerSectorShift;
  if (offset < heap) return 0;
  const std::uint64_t cluster = (offset - heap) / BytesPerCluster() + kFirstCluster;
  return IsHeapCluster(cluster) ? cluster : 0;
}

Geometry DecodeBootSector(std::span<const std::uint8_t> sector) {
  Geometry g{};
  // A buffer under 512 bytes is replaced by an empty one, so no field is taken from a partial
  // sector.
  LeReader r(sector.size() >= kBootSectorBytes ? sector.first(kBootSectorBytes) : std::span<const std::uint8_t>());
  g.partitionOffset = r.U64(64);
  g.volumeLength = r.U64(72);
  g.fatOffset = r.U32(80);
  g.fatLength = r.U32(84);
  g.clusterHeapOffset = r.U32(88);
  g.clusterCount = r.U32(92);
  g.rootCluster = r.U32(96);
  g.serial = r.U32(100);
  g.revision = r.U16(104);
  g.flags = r.U16(106);
  g.bytesPerSectorShift = r.U8(108);
  g.sectorsPerClusterShift = r.U8(109);
  g.fats = r.U8(110);
  g.percentInUse = r.U8(112);
  return g;
}

bool IsExFatBootSector(std::span<const std::uint8_t> sector) {
  if (sector.size() < kBootSectorBytes) return false;
  LeReader r(sector.first(kBootSectorBytes));
  if (!r.Matches(3, "EXFAT   ")) return false;
  // The FAT fields a FAT driver would read are zero, so no such driver mounts the volume.
  for (std::size_t offset = 11; offset < 64; ++offset) {
    if (r.U8(offset) != 0) return false;
  }
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return false;
  const Geometry g = DecodeBootSector(sector);
  // Sectors of 512 bytes to 4 KiB, clusters up to 32 MiB.
  if (g.bytesPerSectorShift < 9 || g.bytesPerSectorShift > 12) return false;
  // The range test above keeps this difference positive: 4 KiB sectors (shift 12) allow a shift of
  // 13, 512-byte sectors one of 16.
  if (g.sectorsPerClusterShift > 25 - g.bytesPerSectorShift) return false;
  if (g.fats != 1 && g.fats != 2) return false;
  // Sectors 0 to 23 belong to the two boot regions of 12 sectors each.
  if (g.fatOffset < 24 || g.fatLength == 0) return false;
  if (g.clusterHeapOffset < g.fatOffset + static_cast<std::uint64_t>(g.fatLength) * g.fats) return false;
  // The largest count makes 0xFFFFFFF6 the highest cluster number, just below the FAT's
  // bad-cluster mark 0xFFFFFFF7.
  if (g.clusterCount == 0 || g.clusterCount > 0xFFFFFFF5u) return false;
  if (!g.IsHeapCluster(g.rootCluster)) return false;
  const std::uint64_t heapEnd =
      g.clusterHeapOffset + (static_cast<std::uint64_t>(g.clusterCount) << g.sectorsPerClusterShift);
  return g.volumeLength >= heapEnd;
}

std::uint32_t RegionChecksum(std::span<const std::uint8_t> region, std::uint32_t bytesPerSector) {
  const std::size_t covered = static_cast<std::size_t>(bytesPerSector) * 11;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < covered && i < region.size(); ++i) {
    if (i == kVolumeFlagsOffset || i == kVolumeFlagsOffset + 1 || i == kPercentInUseOffset) continue;
    // Rotates the sum right by one bit, then adds the byte: a sum of 3 and a byte of 5 give
    // 0x80000000 + 1 + 5 = 0x80000006.
    sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + region[i];
  }
  return sum;
}

bool IsValidRegion(std::span<const std::uint8_t> region) {
  if (!IsExFatBootSector(region)) return false;
  const std::uint32_t bps = DecodeBootSector(region).BytesPerSector();
  // The boot sector must pass first, as its sector size decides where the checksum lies: bytes
  // 5632 to 6143 of a 6144-byte region with 512-byte sectors.
  if (region.size() < static_cast<std::size_t>(bps) * kRegionSectors) return false;
  const std::uint32_t sum = RegionChecksum(region, bps);
  // The checksum sector repeats the checksum over its whole length.
  const std::span<const std::uint8_t> checksumSector = region.subspan(static_cast<std::size_t>(bps) * 11, bps);
  for (std::size_t i = 0; i + 4 <= checksumSector.size(); i += 4) {
    if (LoadLe32(checksumSector.data() + i) != sum) return false;
  }
  return true;
}

bool ReadGeometry(std::span<const std::uint8_t> bytes, Geometry& geometry) {
  geometry = Geometry{};
  if (IsValidRegion(bytes)) {
    geometry = DecodeBootSector(bytes);
    return true;
  }
  // The backup region starts at sector 12 of the sector size its own boot sector names.
  for (std::uint32_t shift = 9; shift <= 12; ++shift) {
    const std::size_t start = static_cast<std::size_t>(kBackupRegionSector) << shift;
    if (start >= bytes.size()) break;
    const std::span<const std::uint8_t> backup = bytes.subspan(start);
    // Candidate starts run from byte 6144 to 49152. A boot sector whose own shift disagrees with
    // the start it was found at is passed over.
    if (!IsExFatBootSector(backup) || DecodeBootSector(backup).bytesPerSectorShift != shift) continue;
    if (!IsValidRegion(backup)) continue;
    geometry = DecodeBootSector(backup);
    geometry.fromBackup = true;
    return true;
  }
  return false;
}

}  // namespace palisade::exfat
