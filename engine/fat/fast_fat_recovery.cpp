#include "engine/fat/fast_fat_recovery.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "engine/carving/matches_extension.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/fat/dir_walker.h"
#include "engine/fat/first_letter.h"
#include "engine/engine_factory.h"
#include "engine/file_category.h"
#include "engine/log_names.h"
#include "engine/file_runs/file_runs.h"
#include "engine/scanlog/scan_log_store.h"
#include "platform/error_codes.h"


namespace palisade {

using fat::DirEntry;
using fat::kBootSectorBytes;

namespace {

constexpr std::uint32_t kMaxClusterBytes = 104857600;  // 100 MiB: larger clusters are not copied

// The clusters and bytes an entry of this volume can name.
fat::VolumeBounds BoundsOf(const fat::FatGeometry& g) {
  const std::uint32_t clusters = g.DataClusterCount();
  return {clusters == 0 ? 0 : clusters + 1, std::uint64_t{clusters} * g.BytesPerCluster()};
}
constexpr std::uint32_t kHighHalfTries = 257;
constexpr std::chrono::milliseconds kReportInterval{5000};
// Free clusters read and rejected while the next cluster of a deleted folder is looked for.
constexpr std::uint32_t kContinuationReadBudget = 8192;
constexpr std::uint32_t kFirstReportSeconds = 0xFFFFFFFF;

std::string LowerExtension(std::string_view name) { return LowerAscii(ExtensionOf(name)); }

// The cluster an entry names: FAT12/16 have only the low half.
std::uint32_t EntryCluster(const DirEntry& e, bool fat32) { return fat32 ? e.FullCluster() : e.clusterLow; }

bool StartsWithDotPair(const std::vector<std::uint8_t>& block) {
  return block.size() >= 64 && block[0] == '.' && block[1] == ' ' && (block[11] & fat::kAttrFolder) != 0 &&
         block[32] == '.' && block[33] == '.';
}

}  // namespace

// The entry of a file about to be recorded, with where it was met.
struct WalkedFile {
  const fat::WalkedEntry* walked;
  std::uint64_t entrySector;
  std::uint32_t folder;
};

// The clusters the entries of one folder give their files, taken as consecutive from the first.
class CFastFatRecovery::ClaimedClusters {
 public:
  explicit ClaimedClusters(std::uint32_t bytesPerCluster) : m_bytesPerCluster(std::max<std::uint32_t>(1, bytesPerCluster)) {}
  void Add(std::uint32_t first, std::uint64_t bytes) {
    if (first < 2 || bytes == 0) return;
    std::uint64_t start = first;
    std::uint64_t end = start + (bytes + m_bytesPerCluster - 1) / m_bytesPerCluster;
    // Runs are kept apart and merged where they touch, so one lookup answers EndOfClaimAt.
    auto it = m_runs.upper_bound(start);
    if (it != m_runs.begin() && std::prev(it)->second >= start) --it;
    while (it != m_runs.end() && it->first <= end) {
      start = std::min(start, it->first);
      end = std::max(end, it->second);
      it = m_runs.erase(it);
    }
    m_runs.emplace(start, end);
  }
  // One past the claimed run that holds cluster, or cluster itself when none does.
  [[nodiscard]] std::uint64_t EndOfClaimAt(std::uint64_t cluster) const {
    auto it = m_runs.upper_bound(cluster);
    if (it == m_runs.begin()) return cluster;
    --it;
    return it->second > cluster ? it->second : cluster;
  }

 private:
  std::uint64_t m_bytesPerCluster;
  std::map<std::uint64_t, std::uint64_t> m_runs;  // first cluster -> one past the last
};

// A file of a folder being read, recorded once the whole folder has been seen.
struct CFastFatRecovery::FolderFile {
  fat::WalkedEntry walked;
  std::uint64_t entrySector = 0;
  std::uint32_t folder = 0;
  bool lostLetter = false;  // deleted, no long name: its first letter comes from the folder
};

CFastFatRecovery::CFastFatRecovery(IScanFolders& folders) : CEngineBase(folders) {}
CFastFatRecovery::~CFastFatRecovery() = default;

// ---------------------------------------------------------------------------------------------
// Opening

std::int32_t CFastFatRecovery::OpenVolume(const VolumeWindow& window) {
  const std::uint64_t volumeFirstSector = window.firstSector;
  m_volumeFirstSector = volumeFirstSector;
  m_volumeSectorCount = window.sectorCount;
  m_bytesPerSector = window.sectorBytes;
  const std::uint32_t count = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kBootSectorBytes) / m_bytesPerSector);
  m_boot.assign(static_cast<std::size_t>(count) * m_bytesPerSector, 0);
  // The boot sector is in the volume's first bytes, which the medium holds once its detection
  // read them; a drive's are read each time, and then only as far as the boot sector goes.
  std::vector<std::uint8_t> head;
  std::int32_t rc = kErrorSuccess;
  if (window.medium != nullptr && !window.medium->IsBlockDevice() && m_boot.size() <= kDetectionBytes &&
      ReadDetectionBytes(window, head) == kErrorSuccess && head.size() >= m_boot.size()) {
    std::copy_n(head.begin(), m_boot.size(), m_boot.begin());
  } else {
    std::uint32_t got = 0;
    rc = ReadSectors(m_reader, volumeFirstSector, count, m_bytesPerSector, m_boot.data(), got);
    if (rc == kErrorSuccess && got != count) rc = kErrorReadFault;
  }
  if (rc == kErrorSuccess) rc = fat::ReadFatGeometry(m_boot, volumeFirstSector, m_geometry);
  if (rc != kErrorSuccess) {
    CloseReader(m_reader);
    return rc;
  }
  m_bytesPerSector = m_geometry.bytesPerSector;
  // A window that cannot be loaded leaves lookups failing, which the chain rule reads as free.
  (void)m_window.Open(m_reader, m_geometry);
  m_open = true;
  return kErrorSuccess;
}

// ---------------------------------------------------------------------------------------------
// Scanning

std::int32_t CFastFatRecovery::Scan(const char* logName) {
  m_folderMap.clear();
  m_ancestorList.clear();
  m_inAncestorList.clear();
  m_directoryQueue.clear();
  m_visited.clear();
  m_directoryBlocks.clear();
  m_depthCache.clear();
  if (logName != nullptr) return OpenStore(logName, false);
  if (!m_open) {
    m_store.reset();
    return kErrorInvalidHandle;
  }
  const std::string name = MakeLogName(LogKind::kFast, static_cast<std::int64_t>(m_volumeFirstSector));
  if (std::int32_t rc = OpenStore(name, true); rc != kErrorSuccess) return rc;

  m_directoryQueue.push_back(m_geometry.rootCluster);
  auto reportTime = std::chrono::steady_clock::now();
  if (std::int32_t rc = ReportScan(1, m_scale, kFirstReportSeconds); rc != 0) return rc;
  std::int32_t progress = 1;
  std::int32_t countdown = 100;
  std::int32_t slowProgress = 20;
  std::int32_t result = 0;
  for (;;) {
    if (m_directoryQueue.empty()) {
      result = ReportScan(80, m_scale, 10);
      if (result == 0) {
        MarkFilesNotWhole();
        WriteFolderRecords();
      }
      break;
    }
    const std::uint32_t cluster = m_directoryQueue.front();
    if (m_visited.insert(cluster).second) ReadFolder(cluster);
    m_directoryQueue.pop_front();

    const auto now = std::chrono::steady_clock::now();
    if (now - reportTime >= kReportInterval) {
      if (m_scale == 100) {
        reportTime = now;
        result = ReportScan(++progress, 100, static_cast<std::uint32_t>(std::max(--countdown, 0)));
      } else if (m_scale == 9) {
        reportTime = now;
        result = ReportScan(++slowProgress, 9, kNoTimeEstimate);
      }
      if (result != 0) break;
    }
  }
  if (result == 0) result = ReportScan(100, m_scale, 0);
  if (std::int32_t rc = m_store->FlushLog(); rc != kErrorSuccess && result == 0) result = rc;
  return result;
}

bool CFastFatRecovery::ReadBlock(std::uint64_t firstSector, std::uint32_t bytes, std::vector<std::uint8_t>& block) {
  const std::uint32_t bps = m_bytesPerSector;
  const std::uint32_t count = (bytes + bps - 1) / bps;
  if (count == 0) return false;
  block.assign(static_cast<std::size_t>(count) * bps, 0);
  std::uint32_t got = 0;
  const std::int32_t rc = ReadSectors(m_reader, firstSector, count, bps, block.data(), got);
  block.resize(static_cast<std::size_t>(got) * bps);
  return rc == kErrorSuccess && got == count;
}

void CFastFatRecovery::ReadFolder(std::uint32_t cluster) {
  const bool fat32 = m_geometry.IsFat32();
  const bool isRoot = cluster == m_geometry.rootCluster;
  const auto known = m_folderMap.find(cluster);
  const bool inheritedDeleted = known != m_folderMap.end() && known->second.record.deletedFlag != 0;
  std::uint32_t current = cluster;
  fat::LongNameBuffer names;
  std::unordered_set<std::uint32_t> chain;
  std::vector<std::uint8_t> block;
  bool firstBlock = true;
  // The whole folder is read before its files are recorded: a short name's lost first letter is
  // told by the folder's other entries.
  fat::FirstLetterEvidence letters;
  std::vector<FolderFile> files;
  std::vector<std::uint32_t> unnamedFolders;
  ClaimedClusters claims(m_geometry.BytesPerCluster());

  for (std::uint32_t c = cluster;;) {
    const std::uint64_t blockSector = m_geometry.ClusterSector(c);
    if (!ReadBlock(blockSector, m_geometry.DirectoryBlockBytes(c), block)) break;
    // A folder met through its entry opens with "." and "..", or its cluster has been reused.
    if (firstBlock && known != m_folderMap.end() && !isRoot && !StartsWithDotPair(block)) break;
    firstBlock = false;

    // The cluster of the block's last entry that owns one: the folder's next block was added after it.
    std::uint32_t lastEntryCluster = 0;
    const fat::WalkEnd end = fat::WalkDirectoryBlock(block, names, [&](const fat::WalkedEntry& walked) {
      const DirEntry& e = walked.entry;
      const std::uint64_t entrySector = blockSector + walked.offset / m_bytesPerSector;
      letters.Add(e, walked.hasLongName ? std::string_view(walked.name) : std::string_view());
      const bool lostLetter = e.IsDeleted() && !walked.hasLongName;
      if (!e.IsDotEntry() && !e.IsDotDotEntry()) {
        const std::uint32_t first = EntryCluster(e, fat32);
        claims.Add(first, e.IsFolder() ? 1 : e.size);
        if (first >= 2 && (e.IsFolder() || e.size != 0)) lastEntryCluster = first;
      }
      if (e.IsFolder()) {
        if (e.IsDotEntry()) {
          current = EntryCluster(e, fat32);
          return true;
        }
        if (e.IsDotDotEntry()) return true;
        std::uint32_t first = EntryCluster(e, fat32);
        if (fat32 && e.IsDeleted() && e.clusterHigh == 0) first |= GuessHighCluster(e.clusterLow, true, walked.name) << 16;
        FolderEntry folder;
        FoundFileRecord& r = folder.record;
        r.volumeId = m_volumeId;
        r.engineKind = EngineKind::kFastFat;
        r.folderFlag = 1;
        r.deletedFlag = e.IsDeleted() || inheritedDeleted ? 1 : 0;
        r.ownKey = first;
        r.bytesPerCluster = m_geometry.BytesPerCluster();
        r.creationTime = fat::DecodeCreationTime(e);
        r.accessTime = fat::DecodeAccessDate(e);
        r.writeTime = fat::DecodeWriteTime(e);
        r.firstDataSector = m_geometry.firstDataSector;
        r.SetName(walked.name);
        folder.parent = current;
        folder.entry = e;
        // Two entries may name one cluster (a folder moved, a damaged volume): the first met, the
        // one nearest the root, keeps it, so its files stay filed under the folder path they were
        // walked through.
        if (first != 0 && first != current && m_folderMap.emplace(first, folder).second) {
          m_directoryQueue.push_back(first);
          if (lostLetter) unnamedFolders.push_back(first);
        }
        return true;
      }
      if (e.IsVolumeLabel() || e.IsLongName()) return true;
      if (!e.IsDeleted() && !inheritedDeleted) return true;
      files.push_back(FolderFile{walked, entrySector, current, lostLetter});
      return true;
    }, BoundsOf(m_geometry));
    m_directoryBlocks.insert(c);
    if (end == fat::WalkEnd::kDirectoryEnd || m_geometry.IsRootAreaCluster(c)) break;
    chain.insert(c);
    const std::uint32_t next = NextDirectoryCluster(c, claims, lastEntryCluster);
    // A chain that runs back into itself (a damaged FAT) ends the folder; so does a cluster
    // another folder has read as its own, so no entry is listed twice.
    if (next == 0 || next == c || chain.count(next) != 0 || m_directoryBlocks.count(next) != 0) break;
    c = next;
  }

  for (const std::uint32_t folder : unnamedFolders) {
    FoundFileRecord& r = m_folderMap[folder].record;
    r.SetName(fat::ShortNameIn(m_folderMap[folder].entry, letters));
  }
  for (FolderFile& file : files) {
    if (file.lostLetter) file.walked.name = fat::ShortNameIn(file.walked.entry, letters);
    RecordFile(WalkedFile{&file.walked, file.entrySector, file.folder});
  }
}

std::uint32_t CFastFatRecovery::NextDirectoryCluster(std::uint32_t cluster, const ClaimedClusters& claims,
                                                      std::uint32_t lastEntryCluster) {
  std::uint32_t value = 0;
  if (m_window.Lookup(cluster, value) != kErrorSuccess) value = 0;
  if (value != 0) return m_window.IsEndMark(value) ? 0 : value;
  // A freed chain: the folder's next cluster is the next free one that holds directory entries
  // and is no folder's first. It was taken when the block's last entry was written, so it lies
  // behind that entry's data: what lies before belongs to folders made beside this one. On the
  // way lie the data of files the folder lists (stepped over unread), clusters in use (never a
  // deleted folder's), the first clusters of other folders, and data of its files whose entries
  // are still ahead (read and rejected, up to a budget). Only a full cluster is followed at all:
  // the last one ends with an end entry.
  const std::uint64_t clusterEnd = m_geometry.UsableClusterEnd(m_volumeSectorCount);
  const std::uint32_t bps = m_bytesPerSector;
  std::vector<std::uint8_t> bytes;
  std::uint32_t rejected = 0;
  for (std::uint64_t next = static_cast<std::uint64_t>(std::max(cluster, lastEntryCluster)) + 1; next < clusterEnd;) {
    if (const std::uint64_t after = claims.EndOfClaimAt(next); after > next) {
      next = after;
      continue;
    }
    const auto candidate = static_cast<std::uint32_t>(next);
    if (m_directoryBlocks.count(candidate) != 0) {  // another folder's block
      ++next;
      continue;
    }
    std::uint32_t used = 0;
    if (m_window.Lookup(candidate, used) == kErrorSuccess && used != 0) {
      ++next;
      continue;
    }
    if (++rejected > kContinuationReadBudget) return 0;
    const std::uint64_t sector = m_geometry.ClusterSector(candidate);
    if (!ReadBlock(sector, bps, bytes)) return 0;
    if (!StartsWithDotPair(bytes) && fat::MayOpenDirectoryUnit(bytes) && ReadBlock(sector, m_geometry.BytesPerCluster(), bytes) &&
        fat::IsFatDirectoryUnit(bytes.data(), bytes.size(), BoundsOf(m_geometry))) {
      return candidate;
    }
    ++next;
  }
  return 0;
}

void CFastFatRecovery::RecordFile(const WalkedFile& file) {
  const DirEntry& e = file.walked->entry;
  const bool fat32 = m_geometry.IsFat32();
  std::uint32_t first = EntryCluster(e, fat32);
  if (fat32 && e.IsDeleted() && e.clusterHigh == 0) first |= GuessHighCluster(e.clusterLow, false, file.walked->name) << 16;
  FoundFileRecord* r = m_store->NewRecord();
  if (r == nullptr) return;
  r->volumeId = m_volumeId;
  r->engineKind = EngineKind::kFastFat;
  r->ownKey = first;
  r->bytesPerCluster = m_geometry.BytesPerCluster();
  r->creationTime = fat::DecodeCreationTime(e);
  r->accessTime = fat::DecodeAccessDate(e);
  r->writeTime = fat::DecodeWriteTime(e);
  r->size = e.size;
  r->firstDataSector = m_geometry.firstDataSector;
  r->entrySector = file.entrySector;
  r->volumeStart = m_volumeFirstSector;
  r->SetName(file.walked->name);
  const std::uint32_t recordId = r->recordId;
  const std::string name(r->Name());
  m_store->AddRelation(file.folder, static_cast<std::uint32_t>(FolderDepth(file.folder)), recordId, first);
  // The slot stays valid until the next NewRecord.
  // An empty file has no cluster to test: its name is all there is, and it is whole.
  r->intactFlag = e.size == 0 ? kDataIntact : ContentTest(first, name);
  AddAncestors(file.folder);
}

void CFastFatRecovery::MarkFilesNotWhole() {
  fat::FilePlaces places;
  places.start = [](const FoundFileRecord& r) -> std::optional<std::uint64_t> {
    if (r.ownKey < 2) return std::nullopt;
    return r.ownKey;
  };
  places.ranges = [this](const FoundFileRecord& r) {
    std::vector<fat::PlaceRange> ranges;
    for (const std::uint32_t cluster : ChainOf(r, r.size)) {
      if (!ranges.empty() && ranges.back().end == cluster) ++ranges.back().end;
      else ranges.push_back({cluster, std::uint64_t{cluster} + 1});
    }
    return ranges;
  };
  places.folderBlocks = &m_directoryBlocks;
  fat::MarkFilesNotWhole(*m_store, places);
}

void CFastFatRecovery::AddAncestors(std::uint32_t folder) {
  for (std::uint32_t f = folder;;) {
    if (m_inAncestorList.insert(f).second) m_ancestorList.push_back(f);
    const auto it = m_folderMap.find(f);
    if (it == m_folderMap.end()) return;
    const std::uint32_t p = it->second.parent;
    // A parent already listed had its own ancestors added then (this also ends loops).
    if (p == f || p <= m_geometry.rootCluster || m_inAncestorList.count(p) != 0) return;
    f = p;
  }
}

void CFastFatRecovery::WriteFolderRecords() {
  for (std::uint32_t cluster : m_ancestorList) {
    const auto it = m_folderMap.find(cluster);
    if (it == m_folderMap.end()) continue;
    FoundFileRecord* r = m_store->NewRecord();
    if (r == nullptr) return;
    const std::uint32_t recordId = r->recordId;
    *r = it->second.record;
    r->intactFlag = 1;
    r->recordId = recordId;
    const std::int32_t depth = FolderDepth(it->second.parent);
    m_store->AddRelation(it->second.parent, static_cast<std::uint32_t>(depth), recordId, r->ownKey, r->Name());
  }
}

std::int32_t CFastFatRecovery::FolderDepth(std::uint32_t folder) {
  if (const auto cached = m_depthCache.find(folder); cached != m_depthCache.end()) return cached->second;
  std::int32_t depth = 0;
  std::unordered_set<std::uint32_t> visited;
  std::vector<std::uint8_t> block;
  for (std::uint32_t f = folder;;) {
    if (f == m_geometry.rootCluster) break;
    if (!ReadBlock(m_geometry.ClusterSector(f), static_cast<std::uint32_t>(kBootSectorBytes), block) &&
        block.size() < 64) {
      break;
    }
    DirEntry first, second;
    if (!fat::DecodeDirEntry(block, first) || !fat::DecodeDirEntry(std::span(block).subspan(32), second)) break;
    if (first.IsVolumeLabel() || first.name[0] != '.' || second.name[0] != '.' || second.name[1] != '.') break;
    ++depth;
    const std::uint32_t parent = EntryCluster(second, m_geometry.IsFat32());
    visited.insert(f);
    // ".." of a first-level folder holds 0, the root.
    if (parent == 0 || visited.count(parent) != 0) break;
    f = parent;
  }
  m_depthCache[folder] = depth;
  return depth;
}

bool CFastFatRecovery::FitsExtension(const std::uint8_t* sector, std::string_view extension, std::uint64_t sectorNumber) {
  return carving::MatchesExtension(sector, m_bytesPerSector, extension, &m_reader, m_bytesPerSector, sectorNumber);
}

std::uint32_t CFastFatRecovery::GuessHighCluster(std::uint16_t low, bool folder, const std::string& name) {
  const std::string extension = LowerExtension(name);
  if (!folder && extension.empty()) return 0;
  const std::uint64_t volumeEnd = m_volumeFirstSector + m_volumeSectorCount;
  std::vector<std::uint8_t> sector(m_bytesPerSector);
  for (std::uint32_t h = 0; h < kHighHalfTries; ++h) {
    const std::uint64_t s = m_geometry.ClusterSector(h << 16 | low);
    if (s >= volumeEnd) break;
    std::uint32_t got = 0;
    if (ReadSectors(m_reader, s, 1, m_bytesPerSector, sector.data(), got) != kErrorSuccess || got == 0) break;
    if (folder) {
      if (sector.size() >= 64 && sector[0] == '.' && sector[1] == ' ' && sector[32] == '.' && sector[33] == '.') return h;
    } else if (FitsExtension(sector.data(), extension, s)) {
      return h;
    }
  }
  return 0;
}

std::uint32_t CFastFatRecovery::ContentTest(std::uint32_t firstCluster, const std::string& name) {
  const std::string extension = LowerExtension(name);
  if (extension.empty()) return 1;
  std::vector<std::uint8_t> sector(m_bytesPerSector);
  const std::uint64_t s = m_geometry.ClusterSector(firstCluster);
  std::uint32_t got = 0;
  if (ReadSectors(m_reader, s, 1, m_bytesPerSector, sector.data(), got) != kErrorSuccess || got == 0) return 1;
  return FitsExtension(sector.data(), extension, s) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Copying out

std::vector<std::uint32_t> CFastFatRecovery::ChainOf(const FoundFileRecord& record, std::uint64_t byteLimit) {
  std::vector<std::uint32_t> clusters;
  const std::uint32_t bps = m_bytesPerSector;
  const std::uint64_t clusterBytes = std::uint64_t{std::max<std::uint32_t>(1, record.bytesPerCluster / bps)} * bps;
  // Clusters past the volume's last one hold no file's data.
  const std::uint64_t clusterEnd = m_geometry.UsableClusterEnd(m_volumeSectorCount);
  // A first cluster the table holds free: the deletion cleared the chain, and the data ran on
  // through the clusters left free after it (a lookup that fails counts as free).
  std::uint32_t firstValue = 0;
  if (record.ownKey >= 2 && record.ownKey < clusterEnd &&
      (m_window.Lookup(record.ownKey, firstValue) != kErrorSuccess || firstValue == 0)) {
    if (!m_freeRuns.IsBuilt()) {
      m_freeRuns.Build(2, clusterEnd, [this](std::uint64_t c) {
        std::uint32_t value = 0;
        return m_window.Lookup(static_cast<std::uint32_t>(c), value) != kErrorSuccess || value == 0;
      });
    }
    for (const fat::PlaceRange& range : m_freeRuns.Take(record.ownKey, (byteLimit + clusterBytes - 1) / clusterBytes)) {
      for (std::uint64_t c = range.begin; c < range.end; ++c) clusters.push_back(static_cast<std::uint32_t>(c));
    }
    return clusters;
  }
  std::unordered_set<std::uint32_t> seen;
  std::uint64_t covered = 0;
  for (std::uint32_t cluster = record.ownKey; covered < byteLimit; cluster = m_window.NextCluster(cluster)) {
    if (cluster < 2 || cluster >= clusterEnd || !seen.insert(cluster).second) break;  // the chain has ended
    clusters.push_back(cluster);
    covered += clusterBytes;
  }
  return clusters;
}

std::uint64_t CFastFatRecovery::ClusterSector(const FoundFileRecord& record, std::uint32_t cluster) const {
  const std::uint32_t sectorsPerCluster = std::max<std::uint32_t>(1, record.bytesPerCluster / m_bytesPerSector);
  return record.volumeStart + record.firstDataSector + static_cast<std::uint64_t>(cluster - 2) * sectorsPerCluster;
}

std::int32_t CFastFatRecovery::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  runs = FileRuns{};
  if (record == nullptr || record->IsFolder()) return kErrorInvalidParameter;
  if (!m_open) return kErrorInvalidHandle;
  if (record->bytesPerCluster > kMaxClusterBytes) return kErrorWriteFault;
  const std::uint64_t bps = m_bytesPerSector;
  const std::uint64_t clusterBytes = std::uint64_t{std::max<std::uint32_t>(1, record->bytesPerCluster / m_bytesPerSector)} * bps;
  // In bytes: the reader counts its own sectors, which need not be the volume's.
  std::uint64_t mediumBytes = 0;
  if (m_reader.handle == nullptr || m_reader.handle->Size(mediumBytes) != kErrorSuccess) return kErrorReadFault;
  std::uint64_t done = 0;
  for (const std::uint32_t cluster : ChainOf(*record, record->size)) {
    const std::uint64_t at = ClusterSector(*record, cluster) * bps;
    const std::uint64_t length = std::min(clusterBytes, record->size - done);
    // What lies past the medium's end is not there: the file is cut short before it.
    const std::uint64_t onMedium = at < mediumBytes ? std::min(length, mediumBytes - at) : 0;
    runs.AddData(at, onMedium);
    done += onMedium;
    if (onMedium < length) {
      runs.shortCode = kErrorReadFault;
      break;
    }
  }
  return kErrorSuccess;
}

// ---------------------------------------------------------------------------------------------
// Allocation map

std::int32_t CFastFatRecovery::BuildAllocationMap() {
  m_allocationMap.clear();
  if (!m_open) return kErrorSuccess;
  // One bit for every data cluster the volume really has.
  const std::uint64_t clusterEnd = m_geometry.UsableClusterEnd(m_volumeSectorCount);
  if (clusterEnd <= 2) return kErrorSuccess;
  const std::uint64_t bits = clusterEnd - 2;
  m_allocationMap.assign(static_cast<std::size_t>((bits + 7) / 8), 0);
  const auto mark = [this](std::uint64_t cluster) {
    m_allocationMap[(cluster - 2) / 8] |= static_cast<std::uint8_t>(1u << ((cluster - 2) % 8));
  };
  for (std::uint64_t i = 2; i < clusterEnd; ++i) {
    std::uint32_t value = 0;
    if (m_window.Lookup(static_cast<std::uint32_t>(i), value) != kErrorSuccess) continue;
    if (value == 0) continue;
    mark(i);
    if (m_window.IsEndMark(value) || value < 2) continue;
    if (value >= clusterEnd) break;
    mark(value);
  }
  return kErrorSuccess;
}

std::int32_t CFastFatRecovery::NextFreeRange(std::uint64_t& position, std::uint64_t& length) {
  length = 0;
  if (m_allocationMap.empty()) return 0;
  if (position >= m_volumeSectorCount) {
    position = m_volumeSectorCount;
    return 1;
  }
  const std::uint64_t spc = m_geometry.sectorsPerCluster;
  const std::uint64_t firstData = m_geometry.firstDataSector;
  const std::size_t mapBytes = m_allocationMap.size();
  std::uint64_t d = position > firstData ? position - firstData : 0;
  const auto bitClear = [this](std::uint64_t c) { return (m_allocationMap[c / 8] & (1u << (c % 8))) == 0; };

  // Move to the next free cluster.
  std::uint64_t c = d / spc;
  if (c / 8 < mapBytes) {
    std::uint64_t free = c;
    while (free / 8 < mapBytes && !bitClear(free)) {
      // Whole bytes in use are stepped over at once.
      if (free % 8 == 0 && m_allocationMap[free / 8] == 0xFF) free += 8;
      else ++free;
    }
    if (free / 8 < mapBytes) d += (free - c) * spc;
  }
  // Count the free clusters from there.
  c = d / spc;
  std::uint64_t run = 0;
  while (c / 8 < mapBytes && bitClear(c)) {
    if (c % 8 == 0 && m_allocationMap[c / 8] == 0) {
      run += 8;
      c += 8;
    } else {
      ++run;
      ++c;
    }
  }
  length = run * spc;
  const std::uint64_t start = d + firstData;
  if (start + length > m_volumeSectorCount) length = start < m_volumeSectorCount ? m_volumeSectorCount - start : 0;
  position = start;
  return 1;
}

}  // namespace palisade
