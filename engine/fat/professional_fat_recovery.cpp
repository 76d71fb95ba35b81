#include "engine/fat/professional_fat_recovery.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "engine/carving/matches_extension.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_walker.h"
#include "engine/file_category.h"
#include "engine/log_names.h"
#include "platform/error_codes.h"

namespace palisade {

using fat::DirEntry;
using fat::FatLayout;
using fat::kDirEntryBytes;

namespace {

constexpr std::size_t kBootReadBytes = 4096;
constexpr std::size_t kChecksumOffset = 13;
constexpr std::uint8_t kOrdinalMask = 0x3F;
constexpr std::uint32_t kHighGuessLimit = 256;

bool FirstEntry(std::span<const std::uint8_t> bytes, DirEntry& entry) { return fat::DecodeDirEntry(bytes, entry); }

std::uint8_t ShortNameChecksum(const DirEntry& entry) {
  return fat::LfnChecksum(std::span<const std::uint8_t, 11>(entry.name));
}

// Whether a block whose first entry is `entry` goes on with a long name left open at the end of
// another block. The parts lie on disk from the highest ordinal down to 1, then comes the short
// entry; `last` is the ordinal of the last part met (0 when the run is deleted and its ordinals
// are gone). Short names such as "IMG_00~1.JPG" recur from folder to folder, so the ordinal is
// what tells the continuation from a folder that merely holds the same short name.
bool IsNextLongNamePart(const DirEntry& entry, std::span<const std::uint8_t> bytes, std::uint8_t checksum,
                        std::uint8_t last) {
  if (!entry.IsLongName() || bytes.size() <= kChecksumOffset || bytes[kChecksumOffset] != checksum) return false;
  return last == 0 || entry.IsDeleted() || (bytes[0] & kOrdinalMask) + 1 == last;
}

bool IsShortEntryOf(const DirEntry& entry, std::uint8_t checksum, std::uint8_t last) {
  return !entry.IsLongName() && !entry.IsDeleted() && last <= 1 && ShortNameChecksum(entry) == checksum;
}

void FillTimes(FoundFileRecord& record, const DirEntry& entry) {
  record.creationTime = fat::DecodeCreationTime(entry);
  record.accessTime = fat::DecodeAccessDate(entry);
  record.writeTime = fat::DecodeWriteTime(entry);
}

void ApplyLayout(FoundFileRecord& record, const FatLayout& layout, std::uint32_t bytesPerSector) {
  record.bytesPerCluster = layout.sectorsPerCluster * bytesPerSector;
  record.firstDataSector = layout.firstDataSector;
  record.volumeStart = layout.volumeStart;
}

}  // namespace

CProfessionalFatRecovery::CProfessionalFatRecovery() = default;

CProfessionalFatRecovery::~CProfessionalFatRecovery() {
  if (m_store != nullptr) m_store->CloseLog();
  CloseReader(m_reader);
}

// ---- opening ----------------------------------------------------------------------------------

std::int32_t CProfessionalFatRecovery::OpenImage(const std::string& path, std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  if (std::int32_t rc = OpenImageFile(path, m_reader); rc != kErrorSuccess) return rc;
  return AdoptWholeSource(volumeId);
}

std::int32_t CProfessionalFatRecovery::OpenSource(std::unique_ptr<ByteSource> source, std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  if (std::int32_t rc = palisade::OpenSource(m_reader, std::move(source)); rc != kErrorSuccess) return rc;
  return AdoptWholeSource(volumeId);
}

std::int32_t CProfessionalFatRecovery::AdoptWholeSource(std::uint16_t volumeId) {
  m_volumeStart = 0;
  m_bytesPerSector = kImageSectorBytes;
  m_sectorCount = m_reader.totalSectors;
  m_volumeId = volumeId;
  return OpenReaderCommon();
}

std::int32_t CProfessionalFatRecovery::OpenDisk(std::int32_t drive, std::uint64_t firstSector,
                                                std::uint64_t sectorCount, std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  if (std::int32_t rc = OpenPhysicalDrive(m_reader, drive); rc != kErrorSuccess) return rc;
  m_bytesPerSector = DriveSectorBytes(drive);
  m_drive = drive;
  m_volumeStart = firstSector;
  m_sectorCount = sectorCount;
  m_volumeId = volumeId;
  return OpenReaderCommon();
}

std::int32_t CProfessionalFatRecovery::OpenReaderCommon() {
  m_open = true;
  m_handlerContext = {};
  m_finishContext = {};
  return kErrorSuccess;
}

std::int32_t CProfessionalFatRecovery::SetCallbacks(ScanProgressCallback scanProgress,
                                                    CopyProgressCallback copyProgress, void* user,
                                                    std::int32_t scale) {
  m_scanProgress = scanProgress;
  m_copyProgress = copyProgress;
  m_user = user;
  m_scale = scale;
  return kErrorSuccess;
}

std::int32_t CProfessionalFatRecovery::Scan(const char*) { return kErrorSuccess; }

std::int32_t CProfessionalFatRecovery::NextFreeRange(std::uint64_t&, std::uint64_t& length) {
  length = 0;
  return 0;
}

// ---- the pass ---------------------------------------------------------------------------------

void CProfessionalFatRecovery::ResetPass() {
  m_layouts.Clear();
  m_candidateDirs.clear();
  m_pendingFiles.clear();
  m_tails.clear();
  m_orphans.clear();
  m_folderMap.clear();
  m_folderLeads.clear();
  m_heads.clear();
  m_writtenFolders.clear();
  m_handlerContext = {};
  m_finishContext = {};
}

std::int32_t CProfessionalFatRecovery::BeginFatProScan(const char* logName) {
  ResetPass();
  if (m_store != nullptr) m_store->CloseLog();
  m_store = std::make_unique<ScanLogStore>();
  m_store->SetListCallback(m_listProgress, m_listUser);
  const std::string name = logName != nullptr && logName[0] != '\0'
                               ? std::string(logName)
                               : MakeLogName(LogKind::kProFat, static_cast<std::int64_t>(m_volumeStart));
  const std::int32_t rc = m_store->OpenLog(name);
  for (const DirInfoEntry& folder : m_store->DirInfo()) m_writtenFolders.emplace(folder.ownKey, folder.name);
  return rc;
}

std::int32_t CProfessionalFatRecovery::PrepareFatLayouts() {
  if (m_layouts.hasOwn()) return kErrorSuccess;  // asked twice in one pass
  const std::uint32_t count =
      static_cast<std::uint32_t>((kBootReadBytes + m_bytesPerSector - 1) / m_bytesPerSector);
  std::vector<std::uint8_t> boot(static_cast<std::size_t>(count) * m_bytesPerSector);
  std::uint32_t got = 0;
  std::int32_t rc = ReadSectors(m_reader, m_volumeStart, count, m_bytesPerSector, boot.data(), got);
  if (rc == kErrorSuccess && got == 0) rc = kErrorReadFault;
  if (rc != kErrorSuccess) return rc;
  std::uint32_t rootCluster = 0;
  if (const auto own = fat::LayoutFromBootSector(boot, m_volumeStart, rootCluster); own.has_value()) {
    m_layouts.AddOwn(*own);
    m_rootCluster = rootCluster;
  }
  return kErrorSuccess;
}

std::int32_t CProfessionalFatRecovery::HandleDirectoryStart(std::span<const std::uint8_t> bytes,
                                                            std::uint64_t sector) {
  DirEntry dot;
  if (!FirstEntry(bytes, dot)) return kErrorInvalidParameter;
  const std::uint32_t cluster = dot.FullCluster();

  auto found = m_layouts.FindExplaining(cluster, sector);
  if (!found.has_value()) {
    const fat::DirectoryStart start{cluster, sector};
    for (const fat::DirectoryStart& candidate : m_candidateDirs) {
      if (const auto inferred = fat::InferLayout(start, candidate, m_volumeStart); inferred.has_value()) {
        (void)m_layouts.Add(*inferred);
        break;
      }
    }
    m_candidateDirs.push_back(start);
    found = m_layouts.FindExplaining(cluster, sector);
  }

  std::optional<FatLayout> layout;
  if (found.has_value()) {
    layout = m_layouts[*found];
    for (std::size_t i = 0; i < m_layouts.size(); ++i) PlacePendingFiles(m_layouts[i]);
    // The rest of this cluster follows in the pass: its sectors belong to this directory.
    m_handlerContext = DirContext{true, *layout, cluster, sector};
  }
  ParseAndResolve(Block{bytes, sector, sector, cluster, layout});
  return kErrorSuccess;
}

std::int32_t CProfessionalFatRecovery::HandleDirectorySector(std::span<const std::uint8_t> bytes,
                                                             std::uint64_t sector) {
  if (bytes.size() < kDirEntryBytes) return kErrorInvalidParameter;
  if (auto tail = TakeContinuedTail(bytes, sector); tail.has_value()) {
    ParseJoined(*tail, bytes, sector);
    return kErrorSuccess;
  }
  if (m_handlerContext.Holds(sector)) {
    const DirContext& context = m_handlerContext;
    ParseAndResolve(Block{bytes, context.firstSector, sector, context.cluster, context.layout});
    return kErrorSuccess;
  }
  std::uint32_t cluster = 0;
  if (const auto index = m_layouts.FindClusterStart(sector, cluster); index.has_value()) {
    m_handlerContext = DirContext{true, m_layouts[*index], cluster, sector};
    ParseAndResolve(Block{bytes, sector, sector, cluster, m_layouts[*index]});
    return kErrorSuccess;
  }
  OrphanSector& orphan = m_orphans[sector];
  orphan.bytes.assign(bytes.begin(), bytes.end());
  orphan.used = false;
  return kErrorSuccess;
}

std::int32_t CProfessionalFatRecovery::FinishFatProScan() {
  FinishOrphans();
  // Files that waited for a layout are placed before the folders are written, so that the folders
  // leading to them are written too.
  PlaceAllPending();
  WriteFolderRecords();
  m_folderLeads.clear();
  m_folderMap.clear();
  m_tails.clear();
  m_heads.clear();
  m_handlerContext = {};
  if (m_store == nullptr) return kErrorSuccess;
  return m_store->FlushLog();
}

std::size_t CProfessionalFatRecovery::PendingFileCount() const {
  return static_cast<std::size_t>(
      std::count_if(m_pendingFiles.begin(), m_pendingFiles.end(), [](const PendingFile& p) { return !p.done; }));
}

// ---- parsing directory blocks -----------------------------------------------------------------

void CProfessionalFatRecovery::ParseAndResolve(Block block) {
  std::optional<LongNameTail> tail = ParseBlock(block);
  while (tail.has_value()) {
    if (!JoinFromOrphans(*tail)) {
      m_tails.push_back(std::move(*tail));
      return;
    }
    // The joined bytes are one block of the same directory.
    LongNameTail joined = std::move(*tail);
    tail = ParseBlock(Block{joined.bytes, joined.sector, joined.lastSector, joined.cluster, joined.layout});
  }
}

std::optional<CProfessionalFatRecovery::LongNameTail> CProfessionalFatRecovery::ParseBlock(const Block& block) {
  fat::LongNameBuffer names;
  std::uint32_t directory = block.cluster;
  const fat::WalkEnd end = fat::WalkDirectoryBlock(block.bytes, names, [&](const fat::WalkedEntry& walked) {
    const DirEntry& entry = walked.entry;
    if (entry.IsDotEntry()) {
      directory = entry.FullCluster();
      return true;
    }
    if (entry.IsDotDotEntry()) return true;
    const bool folder = entry.IsFolder();
    if (!folder && (entry.attributes & fat::kAttrArchive) == 0) return true;

    std::uint32_t first = entry.FullCluster();
    // An empty file owns no cluster: there is no high half to look for.
    const bool owns = folder || entry.size != 0;
    if (owns && entry.IsDeleted() && entry.clusterHigh == 0 && block.layout.has_value()) {
      first = GuessHighCluster(entry.clusterLow, folder, walked.name, *block.layout);
    }
    FoundFileRecord record;
    record.volumeId = m_volumeId;
    record.engineKind = EngineKind::kProfessionalFat;
    record.ownKey = first;
    record.entrySector = block.sector;
    FillTimes(record, entry);
    record.SetName(walked.name);
    if (block.layout.has_value()) ApplyLayout(record, *block.layout, m_bytesPerSector);

    if (folder) {
      if (first == 0 || first == directory) return true;
      record.folderFlag = 1;
      record.intactFlag = 1;
      const auto [slot, isNew] = m_folderMap.try_emplace(first);
      if (!isNew && !TakesOverFolder(slot->second, directory, first, block.layout)) return true;
      slot->second = FolderEntry{record, directory, block.layout};
      return true;
    }
    record.size = entry.size;
    if (block.layout.has_value()) {
      RecordFile(record, directory, *block.layout);
    } else {
      m_pendingFiles.push_back(PendingFile{record, directory, block.sector, false});
    }
    return true;
  });

  if (end != fat::WalkEnd::kBlockDone || !names.Pending()) return std::nullopt;
  // The open long name is the run of long-name entries that ends the block.
  const std::size_t count = block.bytes.size() / kDirEntryBytes;
  std::size_t runStart = count;
  while (runStart > 0 && block.bytes[(runStart - 1) * kDirEntryBytes + 11] == fat::kAttrLongName) --runStart;
  if (runStart == count) return std::nullopt;
  LongNameTail tail;
  tail.checksum = block.bytes[runStart * kDirEntryBytes + kChecksumOffset];
  const std::uint8_t lastMark = block.bytes[(count - 1) * kDirEntryBytes];
  tail.lastOrdinal = lastMark == fat::kDeletedMark ? 0 : lastMark & kOrdinalMask;
  tail.layout = block.layout;
  tail.cluster = directory;
  tail.bytes.assign(block.bytes.begin() + static_cast<std::ptrdiff_t>(runStart * kDirEntryBytes),
                    block.bytes.begin() + static_cast<std::ptrdiff_t>(count * kDirEntryBytes));
  tail.sector = block.sector;
  tail.lastSector = block.lastSector;
  return tail;
}

bool CProfessionalFatRecovery::JoinFromOrphans(LongNameTail& tail) {
  // Under a known layout the continuation lies where the block's next sector lies.
  std::optional<std::uint32_t> expected;
  if (tail.layout.has_value()) expected = tail.layout->ClusterHolding(tail.lastSector + 1);
  for (auto& [sector, orphan] : m_orphans) {
    if (orphan.used) continue;
    DirEntry first;
    if (!FirstEntry(orphan.bytes, first)) continue;
    bool continues = false;
    if (IsNextLongNamePart(first, orphan.bytes, tail.checksum, tail.lastOrdinal)) {
      continues = !tail.layout.has_value() || (expected.has_value() && tail.layout->ClusterHolding(sector) == expected);
    } else {
      continues = IsShortEntryOf(first, tail.checksum, tail.lastOrdinal);
    }
    if (!continues) continue;
    tail.bytes.insert(tail.bytes.end(), orphan.bytes.begin(), orphan.bytes.end());
    tail.lastSector = sector;
    orphan.used = true;
    return true;
  }
  return false;
}

std::optional<CProfessionalFatRecovery::LongNameTail> CProfessionalFatRecovery::TakeContinuedTail(
    std::span<const std::uint8_t> bytes, std::uint64_t sector) {
  DirEntry first;
  if (m_tails.empty() || !FirstEntry(bytes, first)) return std::nullopt;
  for (auto it = m_tails.begin(); it != m_tails.end(); ++it) {
    bool continues = IsNextLongNamePart(first, bytes, it->checksum, it->lastOrdinal) ||
                     IsShortEntryOf(first, it->checksum, it->lastOrdinal);
    if (!continues && first.IsDeleted() && it->layout.has_value()) {
      continues = it->layout->ClusterHolding(sector) == it->cluster;
    }
    if (!continues) continue;
    LongNameTail tail = std::move(*it);
    m_tails.erase(it);
    return tail;
  }
  return std::nullopt;
}

void CProfessionalFatRecovery::ParseJoined(const LongNameTail& tail, std::span<const std::uint8_t> bytes,
                                           std::uint64_t lastSector) {
  std::vector<std::uint8_t> joined = tail.bytes;
  joined.insert(joined.end(), bytes.begin(), bytes.end());
  ParseAndResolve(Block{joined, tail.sector, lastSector, tail.cluster, tail.layout});
}

// ---- records ----------------------------------------------------------------------------------

void CProfessionalFatRecovery::RecordFile(FoundFileRecord& record, std::uint32_t directory,
                                          const FatLayout& layout) {
  if (m_store == nullptr || !m_store->IsOpen()) return;
  ApplyLayout(record, layout, m_bytesPerSector);
  record.intactFlag = ContentTest(record);
  const std::int32_t depth = FolderDepth(directory, layout);
  FoundFileRecord* slot = m_store->NewRecord();
  if (slot == nullptr) return;
  const std::uint32_t id = slot->recordId;
  *slot = record;
  slot->recordId = id;
  m_store->AddRelation(directory, static_cast<std::uint32_t>(depth), id, record.ownKey);
  AddFolderLeads(directory, layout);
}

bool CProfessionalFatRecovery::TakesOverFolder(const FolderEntry& held, std::uint32_t parent, std::uint32_t cluster,
                                               const std::optional<FatLayout>& layout) {
  // A cluster named by two folder entries belongs to the one its own ".." entry names: the other
  // is an older folder whose cluster was reused. Otherwise the later entry wins.
  if (!layout.has_value()) return true;
  const auto dotDot = DotDotParent(cluster, *layout);
  return !dotDot.has_value() || held.parent != *dotDot || parent == *dotDot;
}

void CProfessionalFatRecovery::AddFolderLeads(std::uint32_t directory, const FatLayout& layout) {
  std::set<std::uint32_t> visited;
  std::uint32_t folder = directory;
  while (folder > m_rootCluster && visited.insert(folder).second) {
    const auto start = layout.ClusterStart(folder);
    if (!start.has_value()) return;
    m_folderLeads.try_emplace(folder, FolderLead{layout, *start});
    std::uint32_t parent = 0;
    if (const auto known = m_folderMap.find(folder); known != m_folderMap.end()) {
      parent = known->second.parent;
    } else {
      const auto read = DotDotParent(folder, layout);
      if (!read.has_value()) return;
      parent = *read;
    }
    if (parent == folder) return;
    folder = parent;
  }
}

void CProfessionalFatRecovery::PlacePendingFiles(const FatLayout& layout) {
  for (PendingFile& pending : m_pendingFiles) {
    if (pending.done || !layout.StartsAt(pending.directoryCluster, pending.directorySector)) continue;
    RecordFile(pending.record, pending.directoryCluster, layout);
    pending.done = true;
  }
  std::erase_if(m_pendingFiles, [](const PendingFile& p) { return p.done; });
}

void CProfessionalFatRecovery::PlaceAllPending() {
  for (std::size_t i = 0; i < m_layouts.size(); ++i) PlacePendingFiles(m_layouts[i]);
  for (PendingFile& pending : m_pendingFiles) {
    const auto best = m_layouts.BestLayoutFor(pending.directorySector);
    if (!best.has_value()) continue;
    RecordFile(pending.record, pending.directoryCluster, m_layouts[*best]);
    pending.done = true;
  }
  std::erase_if(m_pendingFiles, [](const PendingFile& p) { return p.done; });
}

void CProfessionalFatRecovery::WriteFolderRecords() {
  if (m_store == nullptr || !m_store->IsOpen()) return;
  for (const auto& [cluster, lead] : m_folderLeads) {
    FoundFileRecord record;
    std::uint32_t parent = 0;
    FatLayout layout = lead.layout;
    if (const auto known = m_folderMap.find(cluster); known != m_folderMap.end()) {
      record = known->second.record;
      layout = known->second.layout.value_or(lead.layout);
      ApplyLayout(record, layout, m_bytesPerSector);
      parent = known->second.parent;
    } else {
      // The folder's own entry is gone: it is listed under its cluster number.
      std::optional<std::size_t> placing;
      for (std::size_t i = 0; i < m_layouts.size() && !placing.has_value(); ++i) {
        const auto start = m_layouts[i].ClusterStart(cluster);
        if (start.has_value() && *start <= lead.sector && lead.sector - *start < m_layouts[i].ClusterSpan(cluster)) {
          placing = i;
        }
      }
      if (!placing.has_value()) continue;
      layout = m_layouts[*placing];
      record.volumeId = m_volumeId;
      record.engineKind = EngineKind::kProfessionalFat;
      record.folderFlag = 1;
      record.ownKey = cluster;
      char name[32];
      std::snprintf(name, sizeof name, "LostFolder%u", cluster);
      record.SetName(name);
      parent = DotDotParent(cluster, layout).value_or(m_rootCluster);
    }
    record.intactFlag = 1;
    if (!m_writtenFolders.emplace(cluster, std::string(record.Name())).second) continue;
    const std::int32_t depth = FolderDepth(parent, layout);
    FoundFileRecord* slot = m_store->NewRecord();
    if (slot == nullptr) return;
    const std::uint32_t id = slot->recordId;
    *slot = record;
    slot->recordId = id;
    m_store->AddRelation(parent, static_cast<std::uint32_t>(depth), id, cluster, record.Name());
  }
}

void CProfessionalFatRecovery::FinishOrphans() {
  m_finishContext = {};
  for (auto& [sector, orphan] : m_orphans) {
    if (orphan.used) continue;
    orphan.used = true;
    const std::span<const std::uint8_t> bytes = orphan.bytes;
    if (auto tail = TakeContinuedTail(bytes, sector); tail.has_value()) {
      ParseJoined(*tail, bytes, sector);
      continue;
    }
    std::uint32_t cluster = 0;
    if (const auto index = m_layouts.FindClusterStart(sector, cluster); index.has_value()) {
      m_finishContext = DirContext{true, m_layouts[*index], cluster, sector};
      ParseAndResolve(Block{bytes, sector, sector, cluster, m_layouts[*index]});
      continue;
    }
    // Only a cluster the sector lies in may claim it: a context left from elsewhere would file
    // the sector's entries under the wrong folder.
    if (m_finishContext.Holds(sector)) {
      const DirContext& context = m_finishContext;
      ParseAndResolve(Block{bytes, context.firstSector, sector, context.cluster, context.layout});
      continue;
    }
    const auto best = m_layouts.BestLayoutFor(sector);
    if (!best.has_value()) {
      ParseAndResolve(Block{bytes, sector, sector, 0, std::nullopt});
      continue;
    }
    const FatLayout& layout = m_layouts[*best];
    const auto holding = layout.ClusterHolding(sector);
    if (!holding.has_value()) continue;  // in front of that volume's clusters: nothing to place it by
    ParseAndResolve(Block{bytes, *layout.ClusterStart(*holding), sector, *holding, layout});
  }
  m_orphans.clear();
}

// ---- reads the handlers make ------------------------------------------------------------------

std::int32_t CProfessionalFatRecovery::ReadOneSector(std::uint64_t sector, std::vector<std::uint8_t>& bytes) {
  bytes.resize(m_bytesPerSector);
  std::uint32_t got = 0;
  const std::int32_t rc = ReadSectors(m_reader, sector, 1, m_bytesPerSector, bytes.data(), got);
  if (rc != kErrorSuccess) return rc;
  return got == 1 ? kErrorSuccess : kErrorReadFault;
}

const CProfessionalFatRecovery::DirectoryHead& CProfessionalFatRecovery::HeadAt(std::uint64_t sector) {
  const auto cached = m_heads.find(sector);
  if (cached != m_heads.end()) return cached->second;
  DirectoryHead head;
  std::vector<std::uint8_t> bytes;
  if (ReadOneSector(sector, bytes) == kErrorSuccess && bytes.size() >= 2 * kDirEntryBytes) {
    DirEntry first;
    DirEntry second;
    (void)fat::DecodeDirEntry(bytes, first);
    (void)fat::DecodeDirEntry(std::span<const std::uint8_t>(bytes).subspan(kDirEntryBytes), second);
    head.readOk = true;
    head.volumeLabel = first.IsVolumeLabel();
    head.hasDotDot = second.name[0] == '.' && second.name[1] == '.';
    head.dotPair = first.name[0] == '.' && head.hasDotDot;
    head.dotDotCluster = second.FullCluster();
  }
  return m_heads.emplace(sector, head).first->second;
}

std::int32_t CProfessionalFatRecovery::FolderDepth(std::uint32_t cluster, const FatLayout& layout) {
  std::int32_t depth = 0;
  std::set<std::uint32_t> visited;
  // Clusters 0 and 1 stand for the root in ".." entries.
  while (cluster != m_rootCluster && cluster >= 2) {
    const auto start = layout.ClusterStart(cluster);
    if (!start.has_value()) break;
    const DirectoryHead& head = HeadAt(*start);
    if (!head.readOk || head.volumeLabel) break;
    ++depth;
    if (!head.dotPair) break;  // the cluster no longer holds a directory start
    visited.insert(cluster);
    const std::uint32_t parent = head.dotDotCluster;
    if (parent == 0 || visited.count(parent) != 0) break;
    cluster = parent;
  }
  return depth;
}

std::optional<std::uint32_t> CProfessionalFatRecovery::DotDotParent(std::uint32_t cluster, const FatLayout& layout) {
  const auto start = layout.ClusterStart(cluster);
  if (!start.has_value()) return std::nullopt;
  const DirectoryHead& head = HeadAt(*start);
  if (!head.readOk) return std::nullopt;
  if (!head.hasDotDot || head.dotDotCluster == 0) return m_rootCluster;
  return head.dotDotCluster;
}

std::uint32_t CProfessionalFatRecovery::GuessHighCluster(std::uint16_t low, bool folder, std::string_view name,
                                                         const FatLayout& layout) {
  const std::string_view extension = ExtensionOf(name);
  if (!folder && extension.empty()) return low;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t high = 0; high <= kHighGuessLimit; ++high) {
    const std::uint32_t candidate = high << 16 | low;
    const auto start = layout.ClusterStart(candidate);
    if (candidate < 2 || !start.has_value()) continue;
    if (*start >= VolumeEnd()) break;
    if (ReadOneSector(*start, bytes) != kErrorSuccess) break;
    if (folder) {
      if (bytes.size() >= 2 * kDirEntryBytes && bytes[0] == '.' && bytes[1] == ' ' && bytes[32] == '.' &&
          bytes[33] == '.') {
        return candidate;
      }
    } else if (SectorFitsExtension(bytes, extension, *start)) {
      return candidate;
    }
  }
  return low;
}

std::uint32_t CProfessionalFatRecovery::ContentTest(const FoundFileRecord& record) {
  const std::string_view extension = ExtensionOf(record.Name());
  if (extension.empty() || record.ownKey < 2 || record.bytesPerCluster == 0) return 1;
  const std::uint64_t sectorsPerCluster = record.bytesPerCluster / m_bytesPerSector;
  const std::uint64_t sector =
      record.volumeStart + record.firstDataSector + static_cast<std::uint64_t>(record.ownKey - 2) * sectorsPerCluster;
  std::vector<std::uint8_t> bytes;
  if (ReadOneSector(sector, bytes) != kErrorSuccess) return 1;
  return SectorFitsExtension(bytes, extension, sector) ? 1 : 0;
}

bool CProfessionalFatRecovery::SectorFitsExtension(std::span<const std::uint8_t> sector, std::string_view extension,
                                                   std::uint64_t absoluteSector) {
  return carving::MatchesExtension(sector.data(), sector.size(), LowerAscii(extension), &m_reader, m_bytesPerSector,
                                   absoluteSector);
}

std::int32_t CProfessionalFatRecovery::ForEachFile(const RecordVisitor& visit) {
  return m_store ? m_store->ForEachRecord(visit) : kErrorSuccess;
}

std::int32_t CProfessionalFatRecovery::ForEachRecord(const RecordVisitor& visit) {
  return m_store ? m_store->ForEachRecord(visit, ScanLogStore::RecordSet::kAll) : kErrorSuccess;
}

}  // namespace palisade
