#include "engine/exfat/professional_exfat_recovery.h"

#include <algorithm>
#include <unordered_map>

#include "engine/exfat/tree_walk.h"
#include "engine/log_names.h"
#include "engine/scanlog/scan_log_store.h"
#include "platform/error_codes.h"

namespace palisade {

namespace {

// Bytes a set can still need beyond a piece's end: all but its first entry.
constexpr std::size_t kTailBytes = (exfat::kMaxSetEntries - 1) * exfat::kEntryBytes;
// A folder claims at most this many clusters from its first (its whole 256 MiB at 32 KiB).
constexpr std::uint64_t kMaxFolderClusters = 8192;

}  // namespace

CProfessionalExFatRecovery::CProfessionalExFatRecovery(IScanFolders& folders) : CExFatEngineBase(folders) {}
CProfessionalExFatRecovery::~CProfessionalExFatRecovery() = default;

std::int32_t CProfessionalExFatRecovery::BeginExFatProScan(const char* logName, bool reading) {
  m_found.clear();
  m_liveClusters.clear();
  m_tail.clear();
  m_tailEnd = 0;
  m_active = false;
  m_loaded = false;
  const bool saved = logName != nullptr && *logName != '\0';
  const std::string name =
      saved ? std::string(logName) : MakeLogName(LogKind::kProExFat, static_cast<std::int64_t>(m_volume.FirstSector()));
  // A saved log only reopened for its result needs nothing of the volume.
  if (!m_open && (reading || !saved)) return kErrorInvalidParameter;
  if (std::int32_t rc = OpenStore(name, !saved); rc != kErrorSuccess) return rc;
  if (!reading) {
    m_continuing = saved;
    return kErrorSuccess;
  }
  // What the live tree reaches, deleted folders included, the fast engine lists.
  exfat::TreeWalk walk;
  (void)walk.Run(m_volume, [](const exfat::WalkedSet&) {}, {});
  m_liveClusters = walk.DirectoryClusters();
  m_active = true;
  m_continuing = saved;
  return kErrorSuccess;
}

void CProfessionalExFatRecovery::LoadSavedSets() {
  m_continuing = false;
  m_loaded = true;
  // Every record of the log, parked folders and hidden pictures too.
  std::vector<FoundFileRecord> saved;
  (void)m_store->ForEachRecord(
      [&](const FoundFileRecord& r) {
        saved.push_back(r);
        return 0;
      },
      scanlog::ScanLogStore::RecordSet::kAll);
  for (const FoundFileRecord& r : saved) {
    exfat::EntrySet set;
    std::uint64_t entryByte = 0;
    if (!FindSet(r, set, entryByte)) continue;  // a lost folder, or a set overwritten since
    const std::uint64_t cluster = m_volume.geometry().ClusterAt(entryByte);
    if (cluster != 0) m_found.emplace(entryByte, Candidate{std::move(set), static_cast<std::uint32_t>(cluster)});
  }
}

void CProfessionalExFatRecovery::OfferPiece(std::span<const std::uint8_t> bytes, std::uint64_t sector) {
  if (!m_active || sector < m_volume.FirstSector()) return;
  if (m_continuing) LoadSavedSets();
  const std::uint64_t firstByte = (sector - m_volume.FirstSector()) * m_volume.IoSectorBytes();
  if (!m_tail.empty() && m_tailEnd == firstByte) {
    // A set that began in the last piece's end is read whole across the two.
    std::vector<std::uint8_t> joined(m_tail);
    joined.insert(joined.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kTailBytes)));
    ScanBytes(joined, firstByte - m_tail.size());
  }
  ScanBytes(bytes, firstByte);
  const std::size_t keep = std::min(bytes.size(), kTailBytes);
  m_tail.assign(bytes.end() - static_cast<std::ptrdiff_t>(keep), bytes.end());
  m_tailEnd = firstByte + bytes.size();
}

void CProfessionalExFatRecovery::ScanBytes(std::span<const std::uint8_t> bytes, std::uint64_t firstByte) {
  const exfat::Geometry& g = m_volume.geometry();
  // Entries lie on 32-byte boundaries of the volume.
  std::size_t at = static_cast<std::size_t>((exfat::kEntryBytes - firstByte % exfat::kEntryBytes) % exfat::kEntryBytes);
  for (; at + exfat::kEntryBytes <= bytes.size(); at += exfat::kEntryBytes) {
    if (!exfat::IsFileEntryType(bytes[at])) continue;
    const std::uint64_t entryByte = firstByte + at;
    if (m_found.count(entryByte) != 0) continue;
    const std::uint64_t cluster = g.ClusterAt(entryByte);
    if (cluster == 0 || m_liveClusters.count(static_cast<std::uint32_t>(cluster)) != 0) continue;
    exfat::EntrySet set;
    if (exfat::ParseEntrySet(bytes.subspan(at), set) != exfat::SetResult::kOk) continue;
    m_found.emplace(entryByte, Candidate{std::move(set), static_cast<std::uint32_t>(cluster)});
  }
}

std::int32_t CProfessionalExFatRecovery::FinishExFatProScan() {
  if (!m_active || !m_store) return kErrorSuccess;
  if (m_loaded) {
    // What the saved log held is among the sets now: it is written again, whole.
    if (std::int32_t rc = OpenStore(m_logName, true); rc != kErrorSuccess) {
      m_active = false;
      return rc;
    }
  }
  if (!m_continuing) WriteTree();
  m_active = false;
  m_found.clear();
  m_tail.clear();
  return m_store->FlushLog();
}

bool CProfessionalExFatRecovery::DirectoryEndsIn(std::uint32_t cluster) {
  const exfat::Geometry& g = m_volume.geometry();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(g.BytesPerCluster()));
  std::size_t got = 0;
  if (m_volume.ReadBytes(g.ClusterByte(cluster), bytes.size(), bytes.data(), got) != kErrorSuccess) return false;
  for (std::size_t at = 0; at + exfat::kEntryBytes <= got; at += exfat::kEntryBytes) {
    if (bytes[at] == 0) return true;
  }
  return false;
}

void CProfessionalExFatRecovery::WriteTree() {
  const exfat::Geometry& g = m_volume.geometry();
  const std::uint64_t clusterBytes = g.BytesPerCluster();
  // Which folder each directory cluster belongs to: a folder claims its first cluster and as many
  // after it as its length needs (folders are written contiguously; the FAT that said otherwise is
  // gone after a re-format).
  std::unordered_map<std::uint32_t, std::uint32_t> owner;
  std::map<std::uint32_t, std::uint64_t> folderOf;  // first cluster -> the folder's File entry byte
  for (const auto& [entryByte, c] : m_found) {
    if (!c.set.IsFolder() || !g.IsHeapCluster(c.set.firstCluster)) continue;
    if (!folderOf.emplace(c.set.firstCluster, entryByte).second) continue;
    const std::uint64_t span =
        std::clamp<std::uint64_t>((c.set.dataLength + clusterBytes - 1) / clusterBytes, 1, kMaxFolderClusters);
    for (std::uint64_t k = 0; k < span && g.IsHeapCluster(c.set.firstCluster + k); ++k) {
      (void)owner.emplace(static_cast<std::uint32_t>(c.set.firstCluster + k), c.set.firstCluster);
    }
  }
  // Runs of consecutive unclaimed clusters form one lost folder each, keyed by the run's first. A
  // folder goes on into the next cluster only when it filled this one: a cluster whose directory
  // ends in it (an unused entry) is the last of its folder, and the one after begins another.
  std::map<std::uint32_t, std::uint32_t> lostKey;
  for (const auto& [entryByte, c] : m_found) {
    if (owner.count(c.cluster) != 0 || lostKey.count(c.cluster) != 0) continue;
    const auto before = lostKey.find(c.cluster - 1);
    const bool continues = before != lostKey.end() && !DirectoryEndsIn(c.cluster - 1);
    lostKey[c.cluster] = continues ? before->second : c.cluster;
  }
  const auto parentOf = [&](std::uint32_t cluster) {
    const auto it = owner.find(cluster);
    return it != owner.end() ? it->second : lostKey[cluster];
  };
  // A folder's parent key: the folder its own set lies in; a loop is cut at the root's level.
  std::unordered_map<std::uint32_t, std::uint32_t> folderParent;
  for (const auto& [first, entryByte] : folderOf) folderParent[first] = parentOf(m_found.at(entryByte).cluster);
  std::unordered_map<std::uint32_t, std::int32_t> depthOf;  // of a folder key; lost folders are 1
  for (const auto& [cluster, key] : lostKey) depthOf[key] = 1;
  const auto depth = [&](std::uint32_t key) -> std::int32_t {
    std::vector<std::uint32_t> path;
    std::unordered_set<std::uint32_t> onPath;
    std::int32_t d = 0;
    for (std::uint32_t k = key; k != kRootKey;) {
      if (const auto known = depthOf.find(k); known != depthOf.end()) {
        d = known->second;
        break;
      }
      const auto up = folderParent.find(k);
      if (!onPath.insert(k).second || up == folderParent.end()) {
        // Folders that claim each other: the last one met hangs at the top.
        if (!path.empty()) folderParent[path.back()] = kRootKey;
        break;
      }
      path.push_back(k);
      k = up->second;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) depthOf[*it] = ++d;
    return key == kRootKey ? 0 : depthOf[key];
  };

  // Files first; the folders that hold them follow, up to the top.
  std::unordered_set<std::uint32_t> needed;
  for (const auto& [entryByte, c] : m_found) {
    if (c.set.IsFolder()) continue;
    const std::uint32_t parent = parentOf(c.cluster);
    FoundFileRecord* r = m_store->NewRecord();
    if (r == nullptr) return;
    FillRecord(*r, c.set, entryByte, EngineKind::kProfessionalExFat);
    const std::uint32_t recordId = r->recordId;
    const std::string name(r->Name());
    const std::int32_t parentDepth = depth(parent);
    m_store->AddRelation(parent, static_cast<std::uint32_t>(parentDepth), recordId, c.set.firstCluster);
    r->intactFlag = DataTest(c.set, name);
    for (std::uint32_t k = parent; k != kRootKey && needed.insert(k).second;) {
      const auto up = folderParent.find(k);
      if (up == folderParent.end()) break;
      k = up->second;
    }
  }
  for (const auto& [first, entryByte] : folderOf) {
    if (needed.count(first) == 0) {
      FoundFileRecord* r = m_store->NewRecord();
      if (r == nullptr) return;
      FillRecord(*r, m_found.at(entryByte).set, entryByte, EngineKind::kProfessionalExFat);
      m_store->AddRelation(kParkedKey, kParkedDepth, r->recordId, first, r->Name());
      continue;
    }
    (void)depth(first);  // settles a loop first
    const std::uint32_t parent = folderParent[first];
    const std::int32_t parentDepth = depth(parent);
    FoundFileRecord* r = m_store->NewRecord();
    if (r == nullptr) return;
    FillRecord(*r, m_found.at(entryByte).set, entryByte, EngineKind::kProfessionalExFat);
    const std::uint32_t recordId = r->recordId;
    m_store->AddRelation(parent, static_cast<std::uint32_t>(parentDepth), recordId, first, r->Name());
  }
  std::unordered_set<std::uint32_t> written;
  for (const auto& [cluster, key] : lostKey) {
    if (needed.count(key) == 0 || !written.insert(key).second) continue;
    FoundFileRecord* r = m_store->NewRecord();
    if (r == nullptr) return;
    const std::uint32_t recordId = r->recordId;
    *r = FoundFileRecord{};
    r->recordId = recordId;
    r->volumeId = m_volumeId;
    r->engineKind = EngineKind::kProfessionalExFat;
    r->folderFlag = 1;
    r->deletedFlag = 1;
    r->intactFlag = 1;
    r->ownKey = key;
    r->bytesPerCluster = static_cast<std::uint32_t>(clusterBytes);
    r->firstDataSector = m_volume.HeapSector();
    r->entrySector = m_volume.AbsoluteSector(g.ClusterByte(key));
    r->volumeStart = m_volume.FirstSector();
    r->SetName("LostFolder" + std::to_string(key));
    m_store->AddRelation(kRootKey, 0, recordId, key, r->Name());
  }
}

std::int32_t CProfessionalExFatRecovery::Scan(const char* logName) {
  if (logName != nullptr) return OpenStore(logName, false);
  if (std::int32_t rc = BeginExFatProScan(nullptr); rc != kErrorSuccess) return rc;
  const exfat::Geometry& g = m_volume.geometry();
  const std::uint64_t end = m_volume.UsableClusterEnd();
  const std::uint64_t clusterBytes = g.BytesPerCluster();
  const std::uint64_t total = end > exfat::kFirstCluster ? end - exfat::kFirstCluster : 0;
  std::vector<std::uint8_t> buffer;
  std::int32_t result = ReportScan(0, m_scale, kNoTimeEstimate, 0, total);
  // Runs of free clusters, read in pieces of about 64 KiB.
  const std::uint64_t perPiece = std::max<std::uint64_t>(1, kReadPieceBytes / clusterBytes);
  for (std::uint64_t c = exfat::kFirstCluster; c < end && result == 0;) {
    if (!m_volume.ClusterFree(c)) {
      ++c;
      continue;
    }
    std::uint64_t n = 0;
    while (n < perPiece && c + n < end && m_volume.ClusterFree(c + n)) ++n;
    buffer.resize(static_cast<std::size_t>(n * clusterBytes));
    std::size_t got = 0;
    const std::uint64_t byte = g.ClusterByte(c);
    (void)m_volume.ReadBytes(byte, buffer.size(), buffer.data(), got);
    if (got > 0) OfferPiece(std::span<const std::uint8_t>(buffer.data(), got), m_volume.AbsoluteSector(byte));
    c += n;
    const std::uint64_t done = c - exfat::kFirstCluster;
    result = ReportScan(static_cast<std::int32_t>(done * 100 / std::max<std::uint64_t>(total, 1)), m_scale,
                        kNoTimeEstimate, done, total);
  }
  const std::int32_t finished = FinishExFatProScan();
  return result != 0 ? result : finished;
}

std::uint64_t CProfessionalExFatRecovery::GetFoundCount() {
  if (!m_store) return 0;
  const auto parked = m_store->Relations().find(scanlog::RelationKey(kParkedKey, kParkedDepth));
  const std::uint64_t hidden = parked != m_store->Relations().end() ? parked->second.size() : 0;
  const std::uint64_t all = m_store->StoredRecordCount();
  return all > hidden ? all - hidden : 0;
}

std::int32_t CProfessionalExFatRecovery::ForEachRecord(const RecordVisitor& visit) {
  if (!m_store) return kErrorSuccess;
  const auto parked = m_store->Relations().find(scanlog::RelationKey(kParkedKey, kParkedDepth));
  std::unordered_set<std::uint32_t> hidden;
  if (parked != m_store->Relations().end()) hidden.insert(parked->second.begin(), parked->second.end());
  return m_store->ForEachRecord(
      [&](const FoundFileRecord& r) { return hidden.count(r.recordId) != 0 ? 0 : visit(r); },
      scanlog::ScanLogStore::RecordSet::kAll);
}

std::int32_t CProfessionalExFatRecovery::NextFreeRange(std::uint64_t& /*position*/, std::uint64_t& length) {
  length = 0;
  return 0;
}

}  // namespace palisade
