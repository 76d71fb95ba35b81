/*
 * Holds directory findings that cannot be settled yet and hands them back once something matching
 * turns up. Three independent stores do this: files wait for a layout, open long names wait for
 * the block that continues them, and unexplained sectors wait for a long name they continue. Each
 * store has one main map that owns the items, plus index maps from a lookup key to sets of ids,
 * directories or sectors. An item has to enter and leave the main map and its indexes together,
 * with index keys recomputed from the item's own data, so that data must not change while it is
 * filed. The main maps are ordered, so their first element is the one given up when a store is
 * over capacity.
 */
#include "engine/fat/pro_fat_pending.h"

#include <algorithm>
#include <limits>

namespace palisade::fat {

namespace {

constexpr std::size_t kChecksumOffset = 13;
// Drops the 0x40 flag that marks the highest part of a long name, so 0x43 reads as ordinal 3.
constexpr std::uint8_t kOrdinalMask = 0x3F;
// Lies above the largest masked ordinal, 0x3F, so it cannot collide with a live part's key.
constexpr std::uint8_t kDeletedPart = 0xFF;

std::uint8_t ShortNameChecksum(const DirEntry& entry) { return LfnChecksum(std::span<const std::uint8_t, 11>(entry.name)); }

template <typename Map, typename Key>
const std::set<std::uint64_t>* Find(const Map& map, const Key& key) {
  // The pointer refers into the map and is good only until that key is erased.
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

template <typename Map, typename Key>
void Erase(Map& map, const Key& key, std::uint64_t value) {
  const auto it = map.find(key);
  if (it == map.end()) return;
  it->second.erase(value);
  // An emptied set goes too, otherwise the index would keep a key for each item that ever passed
  // through.
  if (it->second.empty()) map.erase(it);
}

}  // namespace

bool IsNextLongNamePart(const DirEntry& entry, std::span<const std::uint8_t> bytes, std::uint8_t checksum,
                        std::uint8_t last) {
  if (!entry.IsLongName() || bytes.size() <= kChecksumOffset || bytes[kChecksumOffset] != checksum) return false;
  // After a part with ordinal 3 the next live one must carry 2, since 2 + 1 == 3. A deleted part
  // has lost its ordinal byte, so the checksum alone decides, as it does when the run itself is
  // deleted.
  return last == 0 || entry.IsDeleted() || (bytes[0] & kOrdinalMask) + 1 == last;
}

bool IsShortEntryOf(const DirEntry& entry, std::uint8_t checksum, std::uint8_t last) {
  return !entry.IsLongName() && !entry.IsDeleted() && last <= 1 && ShortNameChecksum(entry) == checksum;
}

// ---- files ------------------------------------------------------------------------------------

std::vector<PendingFiles::Placement> PendingFiles::PlacementsOf(const Directory& directory) {
  const auto [cluster, sector] = directory;
  std::vector<Placement> placements;
  if (cluster < 2) return placements;  // cluster 0 goes by the root area; no layout places cluster 1
  for (std::uint32_t spc = 1; spc <= 128; spc *= 2) {
    // Cluster 10 met at sector 1064 is explained by 8 sectors per cluster only if the data starts
    // at 1064 - 64 = 1000. Sizes that would put the start below sector 0 are left out, so a
    // directory has at most eight placements.
    const std::uint64_t below = static_cast<std::uint64_t>(cluster - 2) * spc;
    if (below <= sector) placements.emplace_back(spc, sector - below);
  }
  return placements;
}

std::vector<PendingFile> PendingFiles::Add(PendingFile file) {
  // Copied out before the file is moved into the map below.
  const Directory directory{file.directoryCluster, file.directorySector};
  const std::uint64_t id = m_next++;
  auto [slot, isNew] = m_byDirectory.try_emplace(directory);
  slot->second.push_back(id);
  m_files.emplace(id, std::move(file));
  // Later files of the same directory share its index entries, so only the first one files it.
  if (isNew) {
    if (directory.first == 0) m_byRootArea[directory.second].insert(directory);
    for (const Placement& placement : PlacementsOf(directory)) m_byPlacement[placement].insert(directory);
  }
  if (m_files.size() <= m_fileCapacity && m_byDirectory.size() <= m_directoryCapacity) return {};
  // Ids only grow, so the first entry is the file met earliest. Its whole directory goes, which
  // can include the file just added. One directory is enough, because a call adds at most one file
  // and one directory.
  const PendingFile& oldest = m_files.begin()->second;
  return TakeFiles(Unfile(Directory{oldest.directoryCluster, oldest.directorySector}));
}

std::vector<std::uint64_t> PendingFiles::Unfile(const Directory& directory) {
  std::vector<std::uint64_t> ids;
  const auto it = m_byDirectory.find(directory);
  if (it == m_byDirectory.end()) return ids;
  // The files themselves stay in the main map; the caller has to pass these ids on to TakeFiles,
  // or they would remain there without an index.
  ids = std::move(it->second);
  m_byDirectory.erase(it);
  const auto unindex = [&directory](auto& map, const auto& key) {
    const auto at = map.find(key);
    if (at == map.end()) return;
    at->second.erase(directory);
    if (at->second.empty()) map.erase(at);
  };
  if (directory.first == 0) unindex(m_byRootArea, directory.second);
  for (const Placement& placement : PlacementsOf(directory)) unindex(m_byPlacement, placement);
  return ids;
}

std::vector<PendingFile> PendingFiles::TakeFiles(std::vector<std::uint64_t> ids) {
  // Ids gathered from several directories come grouped by directory; sorting restores the order in
  // which the files were met.
  std::sort(ids.begin(), ids.end());
  std::vector<PendingFile> taken;
  taken.reserve(ids.size());
  for (const std::uint64_t id : ids) {
    const auto it = m_files.find(id);
    if (it == m_files.end()) continue;
    taken.push_back(std::move(it->second));
    m_files.erase(it);
  }
  return taken;
}

std::vector<PendingFile> PendingFiles::TakePlacedBy(const FatLayout& layout) {
  // Directories are copied out first, because Unfile erases from the very sets they are found in.
  std::vector<Directory> directories;
  const auto collect = [&directories](const auto& map, const auto& key) {
    const auto it = map.find(key);
    if (it != map.end()) directories.insert(directories.end(), it->second.begin(), it->second.end());
  };
  // An exact lookup suffices, since Add filed the directory under each cluster size that could
  // place it.
  collect(m_byPlacement, Placement{layout.sectorsPerCluster, layout.DataStart()});
  if (const auto root = layout.ClusterStart(0); root.has_value()) collect(m_byRootArea, *root);
  // Each directory leaves every index it was filed in, so none of them keeps entries for files
  // that are gone.
  std::vector<std::uint64_t> ids;
  for (const Directory& directory : directories) {
    std::vector<std::uint64_t> more = Unfile(directory);
    ids.insert(ids.end(), more.begin(), more.end());
  }
  return TakeFiles(std::move(ids));
}

std::vector<PendingFile> PendingFiles::TakeAll() {
  std::vector<PendingFile> all;
  all.reserve(m_files.size());
  for (auto& [id, file] : m_files) all.push_back(std::move(file));
  clear();
  return all;
}

void PendingFiles::clear() {
  m_files.clear();
  m_byDirectory.clear();
  m_byPlacement.clear();
  m_byRootArea.clear();
}

// ---- tails ------------------------------------------------------------------------------------

PendingTails::ClusterKey PendingTails::KeyOf(const FatLayout& layout, std::uint32_t cluster) {
  // Uses the absolute data start, so two layouts that divide it differently between volume start
  // and offset share a key. The root area size is included because it decides which sectors count
  // as cluster 0.
  return ClusterKey{layout.DataStart(), layout.sectorsPerCluster, layout.rootAreaSectors, cluster};
}

void PendingTails::Earliest(const std::set<std::uint64_t>* seqs, std::optional<std::uint64_t>& best) {
  if (seqs == nullptr || seqs->empty()) return;
  // Sets are ordered, so the first element is the tail added earliest.
  if (!best.has_value() || *seqs->begin() < *best) best = *seqs->begin();
}

void PendingTails::Add(LongNameTail tail) {
  const std::uint64_t seq = m_next++;
  // The index keys are read here, before the tail is moved into the main map.
  m_byChecksum[tail.checksum].insert(seq);
  m_byChecksumAndLast[{tail.checksum, tail.lastOrdinal}].insert(seq);
  if (tail.layout.has_value()) m_byCluster[KeyOf(*tail.layout, tail.cluster)].insert(seq);
  m_tails.emplace(seq, std::move(tail));
  while (m_tails.size() > m_capacity) (void)Take(m_tails.begin()->first);
}

LongNameTail PendingTails::Take(std::uint64_t seq) {
  // The number must belong to a held tail, as the result is used unchecked. Callers take it from
  // an index or from the main map itself.
  const auto it = m_tails.find(seq);
  LongNameTail tail = std::move(it->second);
  m_tails.erase(it);
  Erase(m_byChecksum, tail.checksum, seq);
  Erase(m_byChecksumAndLast, std::pair<std::uint8_t, std::uint8_t>{tail.checksum, tail.lastOrdinal}, seq);
  if (tail.layout.has_value()) Erase(m_byCluster, KeyOf(*tail.layout, tail.cluster), seq);
  return tail;
}

std::optional<LongNameTail> PendingTails::TakeContinued(const DirEntry& first, std::span<const std::uint8_t> bytes,
                                                        std::uint64_t sector, const LayoutList& layouts) {
  if (m_tails.empty()) return std::nullopt;
  std::optional<std::uint64_t> best;
  if (first.IsLongName() && bytes.size() > kChecksumOffset) {
    const std::uint8_t checksum = bytes[kChecksumOffset];
    if (first.IsDeleted()) {
      // The ordinal byte of a deleted part is overwritten, so any tail with this checksum
      // qualifies.
      Earliest(Find(m_byChecksum, checksum), best);
    } else {
      Earliest(Find(m_byChecksumAndLast, std::pair<std::uint8_t, std::uint8_t>{checksum, 0}), best);
      // A block starting with part 2 continues a tail that stopped at part 3; the lookup with 0
      // above finds tails from deleted runs.
      const auto next = static_cast<std::uint8_t>((bytes[0] & kOrdinalMask) + 1);
      Earliest(Find(m_byChecksumAndLast, std::pair<std::uint8_t, std::uint8_t>{checksum, next}), best);
    }
  } else if (!first.IsLongName() && !first.IsDeleted()) {
    // The short entry follows part 1, so a tail that stopped at a higher ordinal is not
    // considered.
    const std::uint8_t checksum = ShortNameChecksum(first);
    for (std::uint8_t last : {std::uint8_t{0}, std::uint8_t{1}}) {
      Earliest(Find(m_byChecksumAndLast, std::pair<std::uint8_t, std::uint8_t>{checksum, last}), best);
    }
  }
  // A deleted first entry continues the tail of the cluster it lies in, under the tail's layout
  // (always one of the pass's layouts).
  if (first.IsDeleted()) {
    // Candidates found here compete with those found by checksum, and the tail added earliest wins
    // whichever way it was found.
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      const auto cluster = layouts[i].ClusterHolding(sector);
      if (cluster.has_value()) Earliest(Find(m_byCluster, KeyOf(layouts[i], *cluster)), best);
    }
  }
  if (!best.has_value()) return std::nullopt;
  return Take(*best);
}

void PendingTails::clear() {
  m_tails.clear();
  m_byChecksum.clear();
  m_byChecksumAndLast.clear();
  m_byCluster.clear();
}

// ---- orphans ----------------------------------------------------------------------------------

std::optional<EvictedOrphan> OrphanSectors::Put(std::uint64_t sector, std::span<const std::uint8_t> bytes) {
  Orphan& orphan = m_orphans[sector];
  // A sector put again may carry other bytes, so its old keys must go while the old bytes and used
  // flag are still there to derive them from.
  Unindex(sector, orphan);
  orphan.bytes.assign(bytes.begin(), bytes.end());
  orphan.used = false;
  DirEntry first;
  if (DecodeDirEntry(orphan.bytes, first)) {
    if (first.IsLongName()) {
      const std::uint8_t checksum = orphan.bytes[kChecksumOffset];
      m_partByChecksum[checksum].insert(sector);
      const std::uint8_t ordinal = first.IsDeleted() ? kDeletedPart : orphan.bytes[0] & kOrdinalMask;
      m_partByOrdinal[{checksum, ordinal}].insert(sector);
    } else if (!first.IsDeleted()) {
      // A deleted short entry gets no key: its first name byte is overwritten, so the checksum can
      // no longer be computed from it.
      m_shortByChecksum[ShortNameChecksum(first)].insert(sector);
    }
  }
  while (m_orphans.size() > m_capacity) {
    const auto oldest = m_orphans.begin();
    // Used orphans left the indexes when they were marked, so erasing them is enough. That alone
    // can bring the list back to its bound, in which case nothing is returned.
    if (oldest->second.used) {
      m_orphans.erase(oldest);
      continue;
    }
    // Has to come before the bytes are moved out, since the keys are computed from them. The
    // lowest sector may be the one just put.
    Unindex(oldest->first, oldest->second);
    EvictedOrphan evicted{oldest->first, std::move(oldest->second.bytes)};
    m_orphans.erase(oldest);
    return evicted;
  }
  return std::nullopt;
}

void OrphanSectors::Unindex(std::uint64_t sector, const Orphan& orphan) {
  DirEntry first;
  // A used orphan has no index entries left. For the others the keys must be derived exactly as in
  // Put, or stale sectors would stay behind.
  if (orphan.used || !DecodeDirEntry(orphan.bytes, first)) return;
  if (first.IsLongName()) {
    const std::uint8_t checksum = orphan.bytes[kChecksumOffset];
    Erase(m_partByChecksum, checksum, sector);
    const std::uint8_t ordinal = first.IsDeleted() ? kDeletedPart : orphan.bytes[0] & kOrdinalMask;
    Erase(m_partByOrdinal, std::pair<std::uint8_t, std::uint8_t>{checksum, ordinal}, sector);
  } else if (!first.IsDeleted()) {
    Erase(m_shortByChecksum, ShortNameChecksum(first), sector);
  }
}

std::optional<std::uint64_t> OrphanSectors::FirstIn(const std::set<std::uint64_t>* sectors, std::uint64_t from,
                                                    std::uint64_t to) {
  if (sectors == nullptr) return std::nullopt;
  // The upper bound is exclusive: for [1008, 1016), sector 1015 qualifies and 1016 does not.
  const auto it = sectors->lower_bound(from);
  if (it == sectors->end() || *it >= to) return std::nullopt;
  return *it;
}

std::optional<std::uint64_t> OrphanSectors::TakeContinuation(const LongNameTail& tail) {
  // Under a known layout a next part lies where the block's next sector lies.
  std::uint64_t from = 0;
  std::uint64_t to = std::numeric_limits<std::uint64_t>::max();
  bool inRange = true;
  if (tail.layout.has_value()) {
    // Stays false when the layout has no cluster for the next sector; parts are then not searched,
    // though a short entry still may be.
    inRange = false;
    if (const auto expected = tail.layout->ClusterHolding(tail.lastSector + 1); expected.has_value()) {
      if (const auto start = tail.layout->ClusterStart(*expected); start.has_value()) {
        // With data at 1000, 8 sectors per cluster and a tail ending in sector 1007, the next
        // sector 1008 lies in cluster 3, so parts are sought in [1008, 1016).
        from = *start;
        to = *start + tail.layout->ClusterSpan(*expected);
        inRange = true;
      }
    }
  }
  std::optional<std::uint64_t> best;
  const auto consider = [&best](std::optional<std::uint64_t> sector) {
    // The lowest sector wins, whichever index offered it.
    if (sector.has_value() && (!best.has_value() || *sector < *best)) best = sector;
  };
  if (inRange) {
    if (tail.lastOrdinal == 0) {
      consider(FirstIn(Find(m_partByChecksum, tail.checksum), from, to));
    } else {
      consider(FirstIn(Find(m_partByOrdinal, std::pair<std::uint8_t, std::uint8_t>{tail.checksum, kDeletedPart}), from, to));
      // A tail that stopped at ordinal 3 needs part 2, or a deleted part whose ordinal is unknown.
      const auto previous = static_cast<std::uint8_t>(tail.lastOrdinal - 1);
      consider(FirstIn(Find(m_partByOrdinal, std::pair<std::uint8_t, std::uint8_t>{tail.checksum, previous}), from, to));
    }
  }
  if (tail.lastOrdinal <= 1) {
    // Not limited to the expected cluster, even under a known layout.
    consider(FirstIn(Find(m_shortByChecksum, tail.checksum), 0, std::numeric_limits<std::uint64_t>::max()));
  }
  // Marking it here keeps a second tail from claiming the same sector; its bytes stay readable
  // through BytesAt.
  if (best.has_value()) (void)Use(*best);
  return best;
}

const std::vector<std::uint8_t>* OrphanSectors::BytesAt(std::uint64_t sector) const {
  const auto it = m_orphans.find(sector);
  // Used orphans are found as well. The pointer lasts until the orphan is evicted, cleared or put
  // again.
  return it == m_orphans.end() ? nullptr : &it->second.bytes;
}

bool OrphanSectors::Use(std::uint64_t sector) {
  const auto it = m_orphans.find(sector);
  if (it == m_orphans.end() || it->second.used) return false;
  // Must precede the flag, because Unindex does nothing for an orphan already marked used.
  Unindex(sector, it->second);
  it->second.used = true;
  return true;
}

std::vector<std::uint64_t> OrphanSectors::Sectors() const {
  // A copy, so the caller can mark or add orphans while walking the result.
  std::vector<std::uint64_t> sectors;
  sectors.reserve(m_orphans.size());
  for (const auto& [sector, orphan] : m_orphans) sectors.push_back(sector);
  return sectors;
}

void OrphanSectors::clear() {
  m_orphans.clear();
  m_partByChecksum.clear();
  m_partByOrdinal.clear();
  m_shortByChecksum.clear();
}

}  // namespace palisade::fat
