/*
 * Converts between cluster numbers and absolute sectors, and chooses which of several known volume
 * layouts a sector belongs to. A layout comes from a boot sector (LayoutFromBootSector) or is
 * worked out from two directory positions (InferLayout), and is then stored in LayoutList. The
 * list keeps m_layouts and m_reach in step, one entry each per layout, with the volume's own
 * layout at index 0. Its searches try the found volumes that hold the sector first, innermost
 * before outer, and then the layouts that were not found inside the range.
 */
#include "engine/fat/pro_fat_layout.h"

#include <algorithm>
#include <limits>

#include "engine/fat/fat_geometry.h"
#include "engine/fs_detection.h"
#include "platform/error_codes.h"

namespace palisade::fat {

namespace {

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
bool IsClusterSize(std::uint64_t sectors) { return sectors >= 1 && sectors <= 128 && (sectors & (sectors - 1)) == 0; }

}  // namespace

// With data starting at sector 500, 8 sectors a cluster and a root area of 32, cluster 5 starts at
// 500 + 3 * 8 = 524 and cluster 0 at 468.
std::optional<std::uint64_t> FatLayout::ClusterStart(std::uint32_t cluster) const {
  if (cluster == 0) {
    if (rootAreaSectors == 0 || DataStart() < rootAreaSectors) return std::nullopt;
    return DataStart() - rootAreaSectors;
  }
  if (cluster < 2) return std::nullopt;
  return DataStart() + static_cast<std::uint64_t>(cluster - 2) * sectorsPerCluster;
}

std::uint32_t FatLayout::ClusterSpan(std::uint32_t cluster) const {
  return cluster == 0 ? rootAreaSectors : sectorsPerCluster;
}

// A layout does not know where its volume ends, so a sector far past the data area still gets a
// cluster number; callers must bound it themselves.
std::optional<std::uint32_t> FatLayout::ClusterHolding(std::uint64_t sector) const {
  if (sectorsPerCluster == 0) return std::nullopt;
  if (sector < DataStart()) {
    const auto root = ClusterStart(0);
    if (root.has_value() && sector >= *root) return 0u;
    return std::nullopt;
  }
  // With data at 500 and 8 sectors a cluster, sector 530 has index 30 / 8 = 3 and lies in cluster
  // 5.
  const std::uint64_t index = (sector - DataStart()) / sectorsPerCluster;
  // Keeps index + 2 within 32 bits.
  if (index > std::numeric_limits<std::uint32_t>::max() - 2) return std::nullopt;
  return static_cast<std::uint32_t>(index + 2);
}

std::optional<std::uint32_t> FatLayout::ClusterStartingAt(std::uint64_t sector) const {
  const auto cluster = ClusterHolding(sector);
  if (!cluster.has_value() || !StartsAt(*cluster, sector)) return std::nullopt;
  return cluster;
}

// Two points fix the line from cluster to sector. Clusters 10 and 4 at sectors 1064 and 1016 are
// 48 sectors and 6 clusters apart, so a cluster has 8 sectors; cluster 4 lies 16 sectors after
// cluster 2, so the data starts at 1000. The root area keeps its default size, as two directories
// tell nothing about it.
std::optional<FatLayout> InferLayout(DirectoryStart a, DirectoryStart b, std::uint64_t volumeStart) {
  // The larger cluster pairs with the larger sector: clusters grow with their position.
  const std::uint64_t c1 = std::max(a.cluster, b.cluster);
  const std::uint64_t c2 = std::min(a.cluster, b.cluster);
  const std::uint64_t s1 = std::max(a.sector, b.sector);
  const std::uint64_t s2 = std::min(a.sector, b.sector);
  if (c1 == c2 || c2 < 2) return std::nullopt;
  const std::uint64_t distance = s1 - s2;
  if (distance % (c1 - c2) != 0) return std::nullopt;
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
  // A data start of 1000 gives 937 for a volume start of 63; for a volume start of 2048 the base
  // is 1000 itself and this is 0.
  layout.firstDataSector = static_cast<std::uint32_t>(dataStart - base);
  return layout;
}

void LayoutList::Clear() {
  m_layouts.clear();
  m_reach.clear();
  m_foundCount = 0;
  m_hasOwn = false;
}

// Inserting at the front moves every other layout up by one, so indices returned earlier by Add or
// AddFound no longer fit. HasBootLayoutAt and BestLayoutFor rely on the own layout being first.
void LayoutList::AddOwn(const FatLayout& layout) {
  m_layouts.insert(m_layouts.begin(), layout);
  m_reach.insert(m_reach.begin(), Reach{});
  m_hasOwn = true;
}

std::size_t LayoutList::Add(const FatLayout& layout) {
  m_layouts.push_back(layout);
  m_reach.push_back(Reach{});
  return m_layouts.size() - 1;
}

// m_foundCount lets the searches skip the reach checks while no such layout exists.
std::size_t LayoutList::AddFound(const FatLayout& layout, std::uint64_t endSector, std::uint32_t rootCluster) {
  m_layouts.push_back(layout);
  m_reach.push_back(Reach{true, endSector, rootCluster});
  ++m_foundCount;
  return m_layouts.size() - 1;
}

bool LayoutList::HasBootLayoutAt(std::uint64_t volumeStart) const {
  if (m_hasOwn && m_layouts[0].volumeStart == volumeStart) return true;
  for (std::size_t i = 0; i < m_layouts.size(); ++i) {
    if (m_reach[i].found && m_layouts[i].volumeStart == volumeStart) return true;
  }
  return false;
}

// Layouts are matched by value, not by index; of equal found layouts the first added gives the
// root cluster.
std::uint32_t LayoutList::RootClusterOf(const FatLayout& layout, std::uint32_t otherwise) const {
  if (m_foundCount == 0) return otherwise;
  for (std::size_t i = 0; i < m_layouts.size(); ++i) {
    if (m_reach[i].found && m_layouts[i] == layout) return m_reach[i].rootCluster;
  }
  return otherwise;
}

std::optional<std::size_t> LayoutList::FoundHolding(std::uint64_t sector) const {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < m_layouts.size() && m_foundCount != 0; ++i) {
    if (!m_reach[i].found || !m_reach[i].Holds(m_layouts[i], sector)) continue;
    // The strict comparison keeps the earlier layout when two volumes start at the same sector.
    if (!best.has_value() || m_layouts[i].volumeStart > m_layouts[*best].volumeStart) best = i;
  }
  return best;
}

std::vector<std::size_t> LayoutList::Order(std::uint64_t sector) const {
  std::vector<std::size_t> order;
  order.reserve(m_layouts.size());
  if (m_foundCount != 0) {
    // The found volumes that hold the sector, the innermost (latest start) first.
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
      if (m_reach[i].found && m_reach[i].Holds(m_layouts[i], sector)) order.push_back(i);
    }
    // Being stable, the sort leaves volumes with equal starts in list order.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return m_layouts[a].volumeStart > m_layouts[b].volumeStart;
    });
  }
  for (std::size_t i = 0; i < m_layouts.size(); ++i) {
    if (!m_reach[i].found) order.push_back(i);
  }
  return order;
}

template <typename Test>
std::optional<std::size_t> LayoutList::FirstInOrder(std::uint64_t sector, Test test) const {
  // Without found layouts the order is plain list order, so no index vector is built for each
  // query.
  if (m_foundCount == 0) {
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
      if (test(m_layouts[i])) return i;
    }
    return std::nullopt;
  }
  for (const std::size_t i : Order(sector)) {
    if (test(m_layouts[i])) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> LayoutList::FindExplaining(std::uint32_t cluster, std::uint64_t sector) const {
  return FirstInOrder(sector, [&](const FatLayout& layout) { return layout.StartsAt(cluster, sector); });
}

std::optional<std::size_t> LayoutList::FindClusterStart(std::uint64_t sector, std::uint32_t& cluster) const {
  return FirstInOrder(sector, [&](const FatLayout& layout) {
    const auto c = layout.ClusterStartingAt(sector);
    // The caller's cluster is written only on a match and keeps its value when no layout fits.
    if (c.has_value()) cluster = *c;
    return c.has_value();
  });
}

std::optional<std::size_t> LayoutList::BestLayoutFor(std::uint64_t sector) const {
  if (const auto found = FoundHolding(sector); found.has_value()) return found;
  // The rest as if no found layout were there.
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < m_layouts.size(); ++i) {
    if (!m_reach[i].found) others.push_back(i);
  }
  if (others.empty()) return std::nullopt;
  if (others.size() == 1) return others[0];
  std::optional<std::size_t> best;
  // The own layout, first in `others`, is passed over here and serves as the fallback below. With
  // own data at 500 and others at 1000 and 3000, sector 2000 goes to the one at 1000, while sector
  // 700 falls back to the own layout.
  for (std::size_t k = m_hasOwn ? 1 : 0; k < others.size(); ++k) {
    const std::size_t i = others[k];
    const std::uint64_t start = m_layouts[i].DataStart();
    if (start > sector) continue;
    if (!best.has_value() || start > m_layouts[*best].DataStart()) best = i;
  }
  return best.has_value() ? best : std::optional<std::size_t>(others[0]);
}

// rootCluster is written only on success; on none the caller's value stays.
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
  // A root area of 0 makes ClusterStart(0) give none, and OwnFatTable::Load takes it as the sign
  // of FAT32 when it reads the backup boot sector.
  layout.rootAreaSectors = geometry.IsFat32() ? 0 : geometry.rootAreaSectors;
  rootCluster = geometry.rootCluster;
  return layout;
}

}  // namespace palisade::fat
