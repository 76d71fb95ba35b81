/*
 * Answers which clusters a file holds, or held before its deletion, from the allocation table of
 * one volume. Reset only notes where the volume lies; the questions go through Load, which reads
 * the boot sector and opens the table once and remembers the outcome. A file still allocated is
 * followed link by link (AllocatedChain over ChainFrom), a freed one is laid over the map of free
 * clusters (FreedChain). Prepare builds that map once, so a caller with live clusters to exclude
 * must call it before the first FreedChain.
 */
#include "engine/fat/own_fat_table.h"

#include <algorithm>

#include "engine/fat/pro_fat_layout.h"
#include "platform/error_codes.h"

namespace palisade::fat {

namespace {

// Where a FAT32 volume keeps the copy of its boot sector.
constexpr std::uint64_t kFat32BackupBootSector = 6;

}  // namespace

// Assigning a fresh object also drops the old geometry, free map and m_tried, so the next question
// loads anew. The sector size is kept at 1 or more because Load divides by it.
void OwnFatTable::Reset(DiskReader& reader, std::uint64_t volumeStart, std::uint32_t bytesPerSector,
                        bool backupToo) {
  *this = OwnFatTable{};
  m_reader = &reader;
  m_volumeStart = volumeStart;
  m_bytesPerSector = std::max<std::uint32_t>(1, bytesPerSector);
  m_backupToo = backupToo;
}

// m_tried is set before the first check, so a failure is remembered too and later questions do not
// read the disk again until Reset.
bool OwnFatTable::Load() {
  if (m_tried) return m_loaded;
  m_tried = true;
  if (m_reader == nullptr || !m_reader->IsOpen() || m_volumeStart >= m_reader->totalSectors) return false;
  // The division gives 0 when a sector is larger than a boot sector; one sector is read then.
  const std::uint32_t count =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kBootSectorBytes) / m_bytesPerSector);
  std::vector<std::uint8_t> boot;
  std::uint32_t rootCluster = 0;
  bool described = false;
  for (const std::uint64_t at : {std::uint64_t{0}, kFat32BackupBootSector}) {
    if (at != 0 && !m_backupToo) break;
    boot.assign(static_cast<std::size_t>(count) * m_bytesPerSector, 0);
    std::uint32_t got = 0;
    if (ReadSectors(*m_reader, m_volumeStart + at, count, m_bytesPerSector, boot.data(), got) != kErrorSuccess ||
        got == 0) {
      continue;
    }
    // After a short read only the sectors really read are kept, so the zero filler is not parsed
    // as boot sector content.
    boot.resize(static_cast<std::size_t>(got) * m_bytesPerSector);
    const auto layout = LayoutFromBootSector(boot, m_volumeStart, rootCluster);
    // Only a FAT32 boot sector has a copy 6 sectors in.
    if (layout.has_value() && (at == 0 || layout->rootAreaSectors == 0)) {
      described = true;
      break;
    }
  }
  if (!described) return false;
  if (ReadFatGeometry(boot, m_volumeStart, m_geometry) != kErrorSuccess) return false;
  // The table is read in the boot sector's sectors; a reader of another unit has no place for it.
  if (m_geometry.bytesPerSector != m_bytesPerSector) return false;
  if (m_window.Open(*m_reader, m_geometry) != kErrorSuccess) return false;
  m_clusterEnd = m_geometry.UsableClusterEnd(m_reader->totalSectors - m_volumeStart);
  // Cluster numbers start at 2, so an end of 2 or less leaves no cluster to ask about.
  m_loaded = m_clusterEnd > 2;
  return m_loaded;
}

// Load comes first because it sets m_geometry and m_clusterEnd. A true answer also means ownKey is
// a valid index into m_live once Prepare has run.
bool OwnFatTable::OfOwnLayout(const FoundFileRecord& record) {
  return Load() && record.volumeStart == m_volumeStart && record.firstDataSector == m_geometry.firstDataSector &&
         record.bytesPerCluster == m_geometry.BytesPerCluster() && record.ownKey >= 2 && record.ownKey < m_clusterEnd;
}

bool OwnFatTable::ClusterFree(std::uint32_t cluster) {
  std::uint32_t value = 0;
  return Load() && m_window.Lookup(cluster, value) == kErrorSuccess && value == 0;
}

bool OwnFatTable::HasLayout(std::uint64_t firstDataSector, std::uint32_t bytesPerCluster) {
  return Load() && m_geometry.firstDataSector == firstDataSector && m_geometry.BytesPerCluster() == bytesPerCluster;
}

std::vector<std::uint32_t> OwnFatTable::ChainFrom(std::uint32_t first, std::size_t limit, bool* ended) {
  std::vector<std::uint32_t> chain{first};
  if (ended != nullptr) *ended = false;
  if (!Load() || first < 2 || first >= m_clusterEnd) return chain;
  std::vector<bool> seen(static_cast<std::size_t>(m_clusterEnd), false);
  seen[first] = true;
  // The loop stops at the limit without reading the last cluster's entry, so `ended` stays false
  // for a chain of exactly `limit` clusters.
  while (chain.size() < limit) {
    std::uint32_t next = 0;
    if (m_window.Lookup(chain.back(), next) != kErrorSuccess) break;
    if (m_window.IsEndMark(next)) {
      if (ended != nullptr) *ended = true;
      break;
    }
    // A link back to a cluster already met would otherwise repeat the loop's clusters up to the
    // limit.
    if (next < 2 || next >= m_clusterEnd || seen[next]) break;
    seen[next] = true;
    chain.push_back(next);
  }
  return chain;
}

std::optional<std::vector<PlaceRange>> OwnFatTable::AllocatedChain(const FoundFileRecord& record) {
  if (record.bytesPerCluster == 0 || record.size == 0 || !OfOwnLayout(record) || ClusterFree(record.ownKey)) {
    return std::nullopt;
  }
  // Rounded up to whole clusters: 10000 bytes in clusters of 4096 need 3.
  const std::uint64_t needed = (record.size + record.bytesPerCluster - 1) / record.bytesPerCluster;
  if (needed >= m_clusterEnd) return std::nullopt;
  bool ended = false;
  const std::vector<std::uint32_t> chain = ChainFrom(record.ownKey, static_cast<std::size_t>(needed), &ended);
  if (chain.size() != needed) return std::nullopt;
  // The last cluster the size needs must end the chain.
  std::uint32_t next = 0;
  // ChainFrom stopped at `needed` clusters before reading the last one's entry, so it is read
  // here.
  if (!ended && (m_window.Lookup(chain.back(), next) != kErrorSuccess || !m_window.IsEndMark(next))) {
    return std::nullopt;
  }
  std::vector<PlaceRange> ranges;
  for (const std::uint32_t c : chain) {
    if (!ranges.empty() && ranges.back().end == c) {
      ++ranges.back().end;
    } else {
      ranges.push_back({c, std::uint64_t{c} + 1});
    }
  }
  return ranges;
}

// The first call that loads the table fixes the map, FreedChain's own call with no live clusters
// included.
void OwnFatTable::Prepare(const LiveClusters& liveClusters) {
  if (m_free.IsBuilt() || !Load()) return;
  m_live.assign(static_cast<std::size_t>(m_clusterEnd), false);
  if (liveClusters) {
    for (const PlaceRange& range : liveClusters()) {
      for (std::uint64_t c = range.begin; c < std::min(range.end, m_clusterEnd); ++c) m_live[c] = true;
    }
  }
  m_free.Build(2, m_clusterEnd, [this](std::uint64_t c) {
    std::uint32_t v = 0;
    if (m_live[c]) return false;
    // A cluster whose entry cannot be read counts as free here, while ClusterFree answers false
    // for it.
    return m_window.Lookup(static_cast<std::uint32_t>(c), v) != kErrorSuccess || v == 0;
  });
}

std::optional<std::vector<PlaceRange>> OwnFatTable::FreedChain(const FoundFileRecord& record) {
  if (record.bytesPerCluster == 0 || !OfOwnLayout(record) || !ClusterFree(record.ownKey)) return std::nullopt;
  Prepare({});
  // A file listed as live (or one starting inside such a file) keeps its clusters as they always
  // were taken.
  if (m_live[record.ownKey]) return std::nullopt;
  // A record of size 0 gets an empty list here, where AllocatedChain gives none.
  return m_free.Take(record.ownKey, (record.size + record.bytesPerCluster - 1) / record.bytesPerCluster);
}

}  // namespace palisade::fat
