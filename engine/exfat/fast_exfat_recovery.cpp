/*
 * Walks the folder tree once and writes a log record for a deleted file as soon as it is met.
 * Folders are only remembered during the walk; those above a recorded file are listed and get
 * their records when it is over, so a folder with no such file below it leaves none. Free space is
 * separate: ranges come from the allocation bitmap, and only after the map has been built on an
 * open volume that has one.
 */
#include "engine/exfat/fast_exfat_recovery.h"

#include <algorithm>
#include <chrono>

#include "engine/exfat/tree_walk.h"
#include "engine/log_names.h"
#include "engine/scanlog/scan_log_store.h"
#include "platform/error_codes.h"

namespace palisade {

namespace {

constexpr std::chrono::milliseconds kReportInterval{5000};
constexpr std::uint32_t kFirstReportSeconds = 0xFFFFFFFF;

}  // namespace

CFastExFatRecovery::CFastExFatRecovery(IScanFolders& folders) : CExFatEngineBase(folders) {}
CFastExFatRecovery::~CFastExFatRecovery() = default;

std::int32_t CFastExFatRecovery::Scan(const char* logName) {
  // Leftovers of an earlier scan would end the climb in AddAncestors too early, since a listed
  // folder counts as done.
  m_folderMap.clear();
  m_ancestorList.clear();
  m_inAncestorList.clear();
  // Reopening a saved log comes before the open check because it needs no volume.
  if (logName != nullptr) return OpenStore(logName, false);
  if (!m_open) return kErrorInvalidHandle;
  const std::string name = MakeLogName(LogKind::kFast, static_cast<std::int64_t>(m_volume.FirstSector()));
  if (std::int32_t rc = OpenStore(name, true); rc != kErrorSuccess) return rc;

  if (std::int32_t rc = ReportScan(1, m_scale, kFirstReportSeconds); rc != 0) return rc;
  auto reportTime = std::chrono::steady_clock::now();
  std::int32_t progress = 1;
  // Each report lowers the estimate by one and raises progress by one: the first gives 2 and 99.
  // Progress stops at 79, as 80 marks the end of the walk.
  std::int32_t countdown = 100;
  std::int32_t slowProgress = 20;
  const auto tick = [&]() -> std::int32_t {
    const auto now = std::chrono::steady_clock::now();
    if (now - reportTime < kReportInterval) return 0;
    reportTime = now;
    if (m_scale == 9) return ReportScan(++slowProgress, 9, kNoTimeEstimate);
    progress = std::min(progress + 1, 79);
    return ReportScan(progress, m_scale, static_cast<std::uint32_t>(std::max(--countdown, 0)));
  };
  exfat::TreeWalk walk;
  std::int32_t result = walk.Run(m_volume, [this](const exfat::WalkedSet& walked) { OnSet(walked); }, tick);
  if (result == 0) result = ReportScan(80, m_scale, 10);
  // Also after a stop: the files found so far show in their folders.
  WriteFolderRecords();
  if (result == 0) result = ReportScan(100, m_scale, 0);
  // A flush error is returned only if nothing failed earlier, so the first cause is kept.
  if (std::int32_t rc = m_store->FlushLog(); rc != kErrorSuccess && result == 0) result = rc;
  return result;
}

void CFastExFatRecovery::OnSet(const exfat::WalkedSet& walked) {
  const exfat::EntrySet& set = walked.set;
  if (set.IsFolder()) {
    FolderEntry folder;
    FillRecord(folder.record, set, walked.entryByte, EngineKind::kFastExFat);
    // A deleted folder below a deleted one is shown as deleted too.
    if (walked.inDeletedFolder) folder.record.deletedFlag = 1;
    folder.parent = walked.folderKey;
    folder.parentDepth = walked.folderDepth;
    // Two sets may name one cluster (a damaged volume): the first met, nearest the root, keeps it.
    if (set.firstCluster != walked.folderKey) (void)m_folderMap.emplace(set.firstCluster, folder);
    return;
  }
  // A live file is skipped only in a live folder; below a deleted one it is recorded, hence the
  // forced flag further down.
  if (set.inUse && !walked.inDeletedFolder) return;
  FoundFileRecord* r = m_store->NewRecord();
  if (r == nullptr) return;
  FillRecord(*r, set, walked.entryByte, EngineKind::kFastExFat);
  r->deletedFlag = 1;
  const std::uint32_t recordId = r->recordId;
  const std::string name(r->Name());
  m_store->AddRelation(walked.folderKey, static_cast<std::uint32_t>(walked.folderDepth), recordId, set.firstCluster);
  // The slot stays valid until the next NewRecord.
  r->intactFlag = DataTest(set, name);
  AddAncestors(walked.folderKey);
}

// Climbs from a file's folder towards the root. The set also ends a loop of folders that name each
// other. A folder never met stays listed, and WriteFolderRecords passes over it.
void CFastExFatRecovery::AddAncestors(std::uint32_t folder) {
  for (std::uint32_t f = folder; f != RootKey();) {
    if (!m_inAncestorList.insert(f).second) return;  // listed already, with its own ancestors
    m_ancestorList.push_back(f);
    const auto it = m_folderMap.find(f);
    if (it == m_folderMap.end()) return;
    f = it->second.parent;
  }
}

void CFastExFatRecovery::WriteFolderRecords() {
  for (std::uint32_t cluster : m_ancestorList) {
    const auto it = m_folderMap.find(cluster);
    if (it == m_folderMap.end()) continue;
    FoundFileRecord* r = m_store->NewRecord();
    if (r == nullptr) return;
    // Copying the stored record overwrites the whole slot, so the new id is saved first and put
    // back.
    const std::uint32_t recordId = r->recordId;
    *r = it->second.record;
    r->recordId = recordId;
    m_store->AddRelation(it->second.parent, static_cast<std::uint32_t>(it->second.parentDepth), recordId, r->ownKey,
                         r->Name());
  }
  m_ancestorList.clear();
}

// ---------------------------------------------------------------------------------------------
// Free space

std::int32_t CFastExFatRecovery::BuildAllocationMap() {
  // Success is returned even without a bitmap; NextFreeRange then answers 0.
  m_mapBuilt = m_open && m_volume.HasBitmap();
  return kErrorSuccess;
}

// Returns 1 with the next free range at or after position, or with length 0 and position at the
// volume's end when none is left. Position is set to the range's start, so the caller must add
// length before asking again.
std::int32_t CFastExFatRecovery::NextFreeRange(std::uint64_t& position, std::uint64_t& length) {
  length = 0;
  if (!m_mapBuilt) return 0;
  const exfat::Geometry& g = m_volume.geometry();
  const std::uint64_t sectorCount = m_volume.SectorCount();
  const std::uint64_t io = m_volume.IoSectorBytes();
  // At least 1, because the position is divided by it below.
  const std::uint64_t clusterSectors = std::max<std::uint64_t>(1, g.BytesPerCluster() / io);
  const std::uint64_t heap = m_volume.HeapSector();
  const std::uint64_t end = m_volume.UsableClusterEnd();
  if (position >= sectorCount) {
    position = sectorCount;
    return 1;
  }
  // Only heap clusters are ever free; a position inside a cluster starts at that cluster's start.
  std::uint64_t c = position <= heap ? exfat::kFirstCluster : (position - heap) / clusterSectors + exfat::kFirstCluster;
  while (c < end && !m_volume.ClusterFree(c)) ++c;
  if (c >= end) {
    position = sectorCount;
    return 1;
  }
  std::uint64_t run = c;
  while (run < end && m_volume.ClusterFree(run)) ++run;
  // With 8 sectors per cluster, the heap at 1000 and position 1020, the search starts at cluster 4
  // (sector 1016). If 4 and 5 are free and 6 is not, the range is 1020 to 1032, length 12.
  const std::uint64_t start = std::max(position, heap + (c - exfat::kFirstCluster) * clusterSectors);
  const std::uint64_t stop = std::min(sectorCount, heap + (run - exfat::kFirstCluster) * clusterSectors);
  position = start;
  length = stop > start ? stop - start : 0;
  return 1;
}

}  // namespace palisade
