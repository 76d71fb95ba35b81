/*
 * Converts between cluster numbers and absolute sectors for one FAT volume, and builds the layout
 * this needs from a boot sector or from two directory positions. Conversions rest on the sector
 * where cluster 2 begins, with the root area, if any, directly in front of it as cluster 0. The
 * list keeps the layouts in order and answers which one fits a sector. Its own layout, when
 * present, sits at index 0, and the search for the nearest layout depends on that position.
 */
#include "engine/fat/pro_fat_layout.h"

#include <limits>

#include "engine/fat/fat_geometry.h"
#include "engine/fs_detection.h"
#include "platform/error_codes.h"

namespace palisade::fat {

namespace {

// A power of two shares no bit with the number below it: 8 & 7 is 0, 6 & 5 is 4. The lower bound
// keeps out 0, which would pass the bit test.
bool IsClusterSize(std::uint64_t sectors) { return sectors >= 1 && sectors <= 128 && (sectors & (sectors - 1)) == 0; }

}  // namespace

std::optional<std::uint64_t> FatLayout::ClusterStart(std::uint32_t cluster) const {
  if (cluster == 0) {
    // The comparison keeps the unsigned subtraction below from wrapping.
    if (rootAreaSectors == 0 || DataStart() < rootAreaSectors) return std::nullopt;
    return DataStart() - rootAreaSectors;
  }
  if (cluster < 2) return std::nullopt;
  return DataStart() + static_cast<std::uint64_t>(cluster - 2) * sectorsPerCluster;
}

std::uint32_t FatLayout::ClusterSpan(std::uint32_t cluster) const {
  return cluster == 0 ? rootAreaSectors : sectorsPerCluster;
}

std::optional<std::uint32_t> FatLayout::ClusterHolding(std::uint64_t sector) const {
  if (sectorsPerCluster == 0) return std::nullopt;
  if (sector < DataStart()) {
    const auto root = ClusterStart(0);
    if (root.has_value() && sector >= *root) return 0u;
    return std::nullopt;
  }
  // With data starting at 1000 and 8 sectors per cluster, sector 1020 gives index 2, hence cluster
  // 4.
  const std::uint64_t index = (sector - DataStart()) / sectorsPerCluster;
  // Leaves room for the 2 added below, so the cluster number cannot wrap in 32 bits.
  if (index > std::numeric_limits<std::uint32_t>::max() - 2) return std::nullopt;
  return static_cast<std::uint32_t>(index + 2);
}

std::optional<std::uint32_t> FatLayout::ClusterStartingAt(std::uint64_t sector) const {
  const auto cluster = ClusterHolding(sector);
  if (!cluster.has_value() || !StartsAt(*cluster, sector)) return std::nullopt;
  return cluster;
}

std::optional<FatLayout> InferLayout(DirectoryStart a, DirectoryStart b, std::uint64_t volumeStart) {
  // The larger cluster pairs with the larger sector: clusters grow with their position.
  const std::uint64_t c1 = std::max(a.cluster, b.cluster);
  const std::uint64_t c2 = std::min(a.cluster, b.cluster);
  const std::uint64_t s1 = std::max(a.sector, b.sector);
  const std::uint64_t s2 = std::min(a.sector, b.sector);
  if (c1 == c2 || c2 < 2) return std::nullopt;
  const std::uint64_t distance = s1 - s2;
  if (distance % (c1 - c2) != 0) return std::nullopt;
  // Clusters 5 and 10 at sectors 1024 and 1064 give 40 / 5 = 8 sectors per cluster; cluster 5 then
  // lies 24 sectors into the data, which starts at 1000. Equal sectors give 0, which the size test
  // refuses.
  const std::uint64_t spc = distance / (c1 - c2);
  if (!IsClusterSize(spc)) return std::nullopt;
  const std::uint64_t below = spc * (c2 - 2);
  if (below > s2) return std::nullopt;
  const std::uint64_t dataStart = s2 - below;
  if (s1 - spc * (c1 - 2) != dataStart) return std::nullopt;

  FatLayout layout;
  layout.sectorsPerCluster = static_cast<std::uint32_t>(spc);
  // A volume that began before the partition now there is placed by its own start.
  const std::uint64_t base = dataStart >= volumeStart ? volumeStart : dataStart;
  if (dataStart - base > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  layout.volumeStart = base;
  layout.firstDataSector = static_cast<std::uint32_t>(dataStart - base);
  return layout;
}

void LayoutList::Clear() {
  m_layouts.clear();
  m_hasOwn = false;
}

void LayoutList::AddOwn(const FatLayout& layout) {
  // Inserting in front raises the index of each layout already held by one, so indexes obtained
  // earlier no longer match.
  m_layouts.insert(m_layouts.begin(), layout);
  m_hasOwn = true;
}

std::size_t LayoutList::Add(const FatLayout& layout) {
  m_layouts.push_back(layout);
  return m_layouts.size() - 1;
}

std::optional<std::size_t> LayoutList::FindExplaining(std::uint32_t cluster, std::uint64_t sector) const {
  for (std::size_t i = 0; i < m_layouts.size(); ++i) {
    if (m_layouts[i].StartsAt(cluster, sector)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> LayoutList::FindClusterStart(std::uint64_t sector, std::uint32_t& cluster) const {
  for (std::size_t i = 0; i < m_layouts.size(); ++i) {
    if (const auto c = m_layouts[i].ClusterStartingAt(sector); c.has_value()) {
      cluster = *c;
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> LayoutList::BestLayoutFor(std::uint64_t sector) const {
  if (m_layouts.empty()) return std::nullopt;
  if (m_layouts.size() == 1) return 0;
  std::optional<std::size_t> best;
  // The own layout is passed over here and serves only as the fallback. With own data at 2080 and
  // others at 5000 and 9000, sector 7000 gets index 1 and sector 3000 gets index 0.
  for (std::size_t i = m_hasOwn ? 1 : 0; i < m_layouts.size(); ++i) {
    const std::uint64_t start = m_layouts[i].DataStart();
    if (start > sector) continue;
    if (!best.has_value() || start > m_layouts[*best].DataStart()) best = i;
  }
  return best.has_value() ? best : std::optional<std::size_t>(0);
}

std::optional<FatLayout> LayoutFromBootSector(std::span<const std::uint8_t> bootBytes, std::uint64_t volumeStart,
                                              std::uint32_t& rootCluster) {
  if (!IsFatBootSector(bootBytes)) return std::nullopt;
  FatGeometry geometry;
  if (ReadFatGeometry(bootBytes, volumeStart, geometry) != kErrorSuccess) return std::nullopt;
  if (geometry.firstDataSector > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  FatLayout layout;
  layout.sectorsPerCluster = geometry.sectorsPerCluster;
  layout.firstDataSector = static_cast<std::uint32_t>(geometry.firstDataSector);
  layout.volumeStart = volumeStart;
  layout.rootAreaSectors = geometry.IsFat32() ? 0 : geometry.rootAreaSectors;
  // Written only on success; after an empty result the caller's value is unchanged.
  rootCluster = geometry.rootCluster;
  return layout;
}

}  // namespace palisade::fat
