#include "engine/fat/professional_fat_recovery.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include "engine/carving/matches_extension.h"
#include "engine/fat/deleted_file_starts.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_walker.h"
#include "engine/fat/first_letter.h"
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
// Unexplained directory starts kept to infer layouts from, and layouts one pass may hold: a card
// holds a few FAT volumes, not thousands.
constexpr std::size_t kCandidateStarts = 256;
constexpr std::size_t kMaxLayouts = 64;
// A FAT folder holds at most 65536 entries of 32 bytes.
constexpr std::size_t kMaxFolderBytes = 65536 * 32;

bool FirstEntry(std::span<const std::uint8_t> bytes, DirEntry& entry) { return fat::DecodeDirEntry(bytes, entry); }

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

CProfessionalFatRecovery::CProfessionalFatRecovery(IScanFolders& folders) : CEngineBase(folders) {}

CProfessionalFatRecovery::~CProfessionalFatRecovery() = default;

// ---- opening ----------------------------------------------------------------------------------

std::int32_t CProfessionalFatRecovery::OpenVolume(const VolumeWindow& window) {
  m_bytesPerSector = window.sectorBytes;
  m_drive = window.drive;
  m_volumeStart = window.firstSector;
  m_sectorCount = window.sectorCount;
  m_ownTable.Reset(m_reader, m_volumeStart, m_bytesPerSector);
  m_foundTables.clear();
  m_open = true;
  m_handlerContext = {};
  m_finishContext = {};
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
  m_foundLayouts = 0;
  m_readRoots.clear();
  m_candidateDirs.clear();
  m_pendingFiles.clear();
  m_tails.clear();
  m_orphans.clear();
  m_folderMap.clear();
  m_folderLeads.clear();
  m_heads.clear();
  m_depths.clear();
  m_writtenFolders.clear();
  m_handlerContext = {};
  m_finishContext = {};
}

std::int32_t CProfessionalFatRecovery::BeginFatProScan(const char* logName) {
  ResetPass();
  const std::string name = logName != nullptr && logName[0] != '\0'
                               ? std::string(logName)
                               : MakeLogName(LogKind::kProFat, static_cast<std::int64_t>(m_volumeStart));
  const std::int32_t rc = OpenStore(name, false);
  for (const scanlog::DirInfoEntry& folder : m_store->DirInfo()) m_writtenFolders.emplace(folder.ownKey, folder.name);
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

void CProfessionalFatRecovery::NoteBootSectors(std::span<const std::uint8_t> piece, std::uint64_t firstSector) {
  const std::uint32_t bps = m_bytesPerSector;
  if (bps == 0) return;
  for (std::size_t at = 0; at + bps <= piece.size(); at += bps) {
    const std::span<const std::uint8_t> sector = piece.subspan(at, bps);
    if (!fat::MayBeBootSector(sector)) continue;
    AddBootLayouts(sector, firstSector + at / bps);
  }
}

void CProfessionalFatRecovery::AddBootLayouts(std::span<const std::uint8_t> sector, std::uint64_t position,
                                              bool rootFiled) {
  for (const fat::BootLayout& found :
       fat::BootLayoutsAt(m_reader, m_bytesPerSector, sector, position, m_volumeStart, VolumeEnd())) {
    // The scanned volume's own boot sector, or the copy of one already taken.
    if (m_layouts.HasBootLayoutAt(found.layout.volumeStart) || m_foundLayouts >= kMaxLayouts) continue;
    (void)m_layouts.AddFound(found.layout, found.endSector, found.rootCluster);
    ++m_foundLayouts;
    ReadFoundRoot(found, !rootFiled);
  }
}

void CProfessionalFatRecovery::ReadFoundRoot(const fat::BootLayout& found, bool filesToo) {
  const FatLayout& layout = found.layout;
  const std::uint32_t clusterBytes = layout.sectorsPerCluster * m_bytesPerSector;
  std::vector<std::uint32_t> clusters{found.rootCluster};
  if (found.rootCluster != 0 && clusterBytes != 0) {
    fat::OwnFatTable& table = TableAt(layout.volumeStart);
    if (table.HasLayout(layout.firstDataSector, clusterBytes)) {
      clusters = table.ChainFrom(found.rootCluster, std::max<std::size_t>(1, kMaxFolderBytes / clusterBytes));
    }
  }
  std::vector<std::uint8_t> bytes;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  for (const std::uint32_t cluster : clusters) {
    const auto start = layout.ClusterStart(cluster);
    const std::uint32_t span = layout.ClusterSpan(cluster);
    if (!start.has_value() || span == 0 || *start + span > VolumeEnd()) break;
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(span) * m_bytesPerSector);
    std::uint32_t got = 0;
    if (ReadSectors(m_reader, *start, span, m_bytesPerSector, bytes.data() + at, got) != kErrorSuccess || got != span) {
      bytes.resize(at);
      break;
    }
    if (at == 0) first = *start;
    last = *start + span - 1;
    NoteReadRoot(*start, span);
  }
  if (bytes.empty()) return;
  m_foldersOnly = !filesToo;
  ParseAndResolve(Block{bytes, first, last, found.rootCluster, layout});
  m_foldersOnly = false;
}

void CProfessionalFatRecovery::NoteReadRoot(std::uint64_t first, std::uint32_t sectors) {
  if (!m_readRoots.empty() && m_readRoots.back().second == first) {
    m_readRoots.back().second += sectors;
  } else {
    m_readRoots.emplace_back(first, first + sectors);
  }
}

bool CProfessionalFatRecovery::InReadRoot(std::uint64_t sector) const {
  for (const auto& [first, end] : m_readRoots) {
    if (sector >= first && sector < end) return true;
  }
  return false;
}

fat::OwnFatTable& CProfessionalFatRecovery::TableAt(std::uint64_t volumeStart) {
  if (volumeStart == m_volumeStart) return m_ownTable;
  const auto [slot, isNew] = m_foundTables.try_emplace(volumeStart);
  if (isNew) slot->second.Reset(m_reader, volumeStart, m_bytesPerSector, true);
  return slot->second;
}

void CProfessionalFatRecovery::TakeUpBootLayouts() {
  if (m_store == nullptr || !m_store->IsOpen() || m_store->StoredRecordCount() == 0) return;
  // A layout inferred from folders lies at the scanned volume's start or has first data sector 0.
  std::set<std::uint64_t> starts;
  (void)m_store->ForEachRecord([&](const FoundFileRecord& r) {
    if (r.volumeStart != m_volumeStart && r.firstDataSector != 0) starts.insert(r.volumeStart);
    return 0;
  }, scanlog::ScanLogStore::RecordSet::kAll);
  constexpr std::uint64_t kBackupBootSector = 6;
  std::vector<std::uint8_t> bytes;
  for (const std::uint64_t start : starts) {
    for (const std::uint64_t at : {start, start + kBackupBootSector}) {
      // Its root's files were filed in the run that found it: only its folders are taken again,
      // for the files found under them from here on.
      if (!m_layouts.HasBootLayoutAt(start) && ReadOneSector(at, bytes) == kErrorSuccess) {
        AddBootLayouts(bytes, at, true);
      }
    }
  }
}

std::int32_t CProfessionalFatRecovery::HandleDirectoryStart(std::span<const std::uint8_t> bytes,
                                                            std::uint64_t sector) {
  DirEntry dot;
  if (!FirstEntry(bytes, dot)) return kErrorInvalidParameter;
  if (!m_readRoots.empty() && InReadRoot(sector)) return kErrorSuccess;  // read with its volume's root
  const std::uint32_t cluster = dot.FullCluster();

  auto found = m_layouts.FindExplaining(cluster, sector);
  if (!found.has_value()) {
    const fat::DirectoryStart start{cluster, sector};
    for (const fat::DirectoryStart& candidate : m_candidateDirs) {
      if (m_layouts.size() >= kMaxLayouts) break;
      if (const auto inferred = fat::InferLayout(start, candidate, m_volumeStart); inferred.has_value()) {
        (void)m_layouts.Add(*inferred);
        break;
      }
    }
    m_candidateDirs.push_back(start);
    // Only the latest starts are kept: a volume's own starts lie close together, and a volume
    // full of starts that explain nothing must not be compared pair by pair.
    if (m_candidateDirs.size() > kCandidateStarts) m_candidateDirs.pop_front();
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
  if (!m_readRoots.empty() && InReadRoot(sector)) return kErrorSuccess;  // read with its volume's root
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
  // A list past its bound gives up its oldest sector, settled now as the end of the pass would.
  if (std::optional<fat::EvictedOrphan> evicted = m_orphans.Put(sector, bytes); evicted.has_value()) {
    SettleOrphan(evicted->bytes, evicted->sector);
  }
  return kErrorSuccess;
}

std::int32_t CProfessionalFatRecovery::FinishFatProScan() {
  FinishOrphans();
  // Files that waited for a layout are placed before the folders are written, so that the folders
  // leading to them are written too.
  PlaceAllPending();
  WriteFolderRecords();
  if (m_store != nullptr && m_store->IsOpen()) MarkFilesNotWhole();
  m_folderLeads.clear();
  m_folderMap.clear();
  m_tails.clear();
  m_heads.clear();
  m_depths.clear();
  m_handlerContext = {};
  if (m_store == nullptr) return kErrorSuccess;
  return m_store->FlushLog();
}

void CProfessionalFatRecovery::MarkFilesNotWhole() {
  // In sectors of the medium: the files may come from volumes of other layouts the card once had.
  const std::uint32_t bps = m_bytesPerSector;
  const auto sectorsPerCluster = [bps](const FoundFileRecord& r) -> std::uint64_t {
    return r.bytesPerCluster != 0 && r.bytesPerCluster % bps == 0 ? r.bytesPerCluster / bps : 0;
  };
  fat::FilePlaces places;
  places.start = [sectorsPerCluster](const FoundFileRecord& r) -> std::optional<std::uint64_t> {
    const std::uint64_t spc = sectorsPerCluster(r);
    if (r.ownKey < 2 || spc == 0) return std::nullopt;
    return r.volumeStart + r.firstDataSector + static_cast<std::uint64_t>(r.ownKey - 2) * spc;
  };
  places.ranges = [this, &places, sectorsPerCluster](const FoundFileRecord& r) {
    const std::uint64_t first = *places.start(r);
    if (auto chain = ChainOf(r); chain.has_value()) {
      // Clusters to sectors of the medium.
      const std::uint64_t spc = sectorsPerCluster(r);
      for (fat::PlaceRange& range : *chain) {
        range = {first + (range.begin - r.ownKey) * spc, first + (range.end - r.ownKey) * spc};
      }
      return *chain;
    }
    const std::uint64_t clusters = (r.size + r.bytesPerCluster - 1) / r.bytesPerCluster;
    return std::vector<fat::PlaceRange>{{first, first + clusters * sectorsPerCluster(r)}};
  };
  fat::MarkFilesNotWhole(*m_store, places);
}

void CProfessionalFatRecovery::PrepareTable(fat::OwnFatTable& table) {
  table.Prepare([this, &table] { return LiveFilesTheTableLost(table); });
}

std::optional<std::vector<fat::PlaceRange>> CProfessionalFatRecovery::ChainOf(const FoundFileRecord& record) {
  fat::OwnFatTable& table = TableFor(record);
  PrepareTable(table);  // at the first file asked about: a scan that found none reads nothing more
  if (auto chain = table.FreedChain(record); chain.has_value()) return chain;
  // A volume found inside the range: where its table still gives a file its clusters, they are
  // those. The scanned volume's own table is not asked: its files are read as they always were.
  if (&table != &m_ownTable) return table.AllocatedChain(record);
  return std::nullopt;
}

fat::OwnFatTable& CProfessionalFatRecovery::TableFor(const FoundFileRecord& record) {
  // A layout inferred from folders has no boot sector behind it: it lies at the scanned volume's
  // start (whose table then finds it is not of its layout) or has its data start as its volume
  // start (first data sector 0, which no boot sector gives).
  if (record.firstDataSector == 0) return m_ownTable;
  return TableAt(record.volumeStart);
}

std::vector<fat::PlaceRange> CProfessionalFatRecovery::LiveFilesTheTableLost(fat::OwnFatTable& table) {
  std::vector<fat::PlaceRange> ranges;
  if (m_store == nullptr || !m_store->IsOpen()) return ranges;
  // The entry's folder block, read again to tell a live entry from a deleted one; the records of
  // one block follow each other, so one block is kept.
  std::uint64_t blockSector = 0;
  std::vector<std::uint8_t> block;
  (void)m_store->ForEachRecord([&](const FoundFileRecord& r) {
    if (r.IsFolder() || r.size == 0 || !table.OfOwnLayout(r) || !table.ClusterFree(r.ownKey)) return 0;
    if (block.empty() || blockSector != r.entrySector) {
      const std::uint32_t sectors = std::clamp<std::uint32_t>(r.bytesPerCluster / m_bytesPerSector, 1, 256);
      block.assign(static_cast<std::size_t>(sectors) * m_bytesPerSector, 0);
      std::uint32_t got = 0;
      if (ReadSectors(m_reader, r.entrySector, sectors, m_bytesPerSector, block.data(), got) != kErrorSuccess) got = 0;
      block.resize(static_cast<std::size_t>(got) * m_bytesPerSector);
      blockSector = r.entrySector;
    }
    for (std::size_t at = 0; at + kDirEntryBytes <= block.size(); at += kDirEntryBytes) {
      DirEntry e;
      if (!fat::DecodeDirEntry(std::span(block).subspan(at, kDirEntryBytes), e)) continue;
      if (e.IsDeleted() || e.IsLongName() || e.IsVolumeLabel() || e.IsFolder()) continue;
      if (e.FullCluster() != r.ownKey || e.size != r.size) continue;
      const std::uint64_t clusters = (r.size + r.bytesPerCluster - 1) / r.bytesPerCluster;
      ranges.push_back({r.ownKey, r.ownKey + clusters});
      break;
    }
    return 0;
  });
  return ranges;
}

std::size_t CProfessionalFatRecovery::PendingFileCount() const { return m_pendingFiles.size(); }

// ---- parsing directory blocks -----------------------------------------------------------------

void CProfessionalFatRecovery::ParseAndResolve(Block block) {
  std::optional<LongNameTail> tail = ParseBlock(block);
  while (tail.has_value()) {
    if (!JoinFromOrphans(*tail)) {
      m_tails.Add(std::move(*tail));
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
  // The block is walked whole before its entries are recorded: a short name's lost first letter
  // is told by the other entries of the block.
  struct Met {
    fat::WalkedEntry walked;
    std::uint32_t directory = 0;
  };
  std::vector<Met> met;
  fat::FirstLetterEvidence letters;
  // What an entry may name: no more bytes than the medium holds, no cluster past its end.
  fat::VolumeBounds volume{0, m_sectorCount * m_bytesPerSector};
  if (block.layout.has_value() && block.layout->sectorsPerCluster != 0 &&
      m_volumeStart + m_sectorCount > block.layout->DataStart()) {
    const std::uint64_t clusters =
        (m_volumeStart + m_sectorCount - block.layout->DataStart()) / block.layout->sectorsPerCluster;
    volume.lastCluster = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters + 1, 0x0FFFFFF6));
  }
  const fat::WalkEnd end = fat::WalkDirectoryBlock(block.bytes, names, [&](const fat::WalkedEntry& walked) {
    const DirEntry& entry = walked.entry;
    letters.Add(entry, walked.hasLongName ? std::string_view(walked.name) : std::string_view());
    if (entry.IsDotEntry()) {
      directory = entry.FullCluster();
      return true;
    }
    if (entry.IsDotDotEntry()) return true;
    if (entry.IsVolumeLabel()) return true;
    met.push_back(Met{walked, directory});
    return true;
  }, volume);

  for (Met& item : met) {
    fat::WalkedEntry& walked = item.walked;
    const DirEntry& entry = walked.entry;
    if (entry.IsDeleted() && !walked.hasLongName) walked.name = fat::ShortNameIn(entry, letters);
    const bool folder = entry.IsFolder();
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
      if (first == 0 || first == item.directory) continue;
      record.folderFlag = 1;
      record.intactFlag = 1;
      const auto [slot, isNew] = m_folderMap.try_emplace(first);
      if (!isNew && !TakesOverFolder(slot->second, item.directory, first, block.layout)) continue;
      slot->second = FolderEntry{record, item.directory, block.layout};
      continue;
    }
    if (m_foldersOnly) continue;
    record.size = entry.size;
    if (block.layout.has_value()) {
      RecordFile(record, item.directory, *block.layout);
    } else {
      for (fat::PendingFile& given : m_pendingFiles.Add(fat::PendingFile{record, item.directory, block.sector})) {
        (void)PlaceByBestLayout(given);  // with no layout at all, dropped as at the end of the pass
      }
    }
  }

  if (end != fat::WalkEnd::kBlockDone || !names.Pending()) return std::nullopt;
  // The open long name is the run of long-name entries that ends the block.
  const std::size_t count = block.bytes.size() / kDirEntryBytes;
  std::size_t runStart = count;
  // Only the last parts of a longer run can belong to the name that goes on.
  while (runStart > 0 && count - runStart < fat::kMaxLongNameParts &&
         block.bytes[(runStart - 1) * kDirEntryBytes + 11] == fat::kAttrLongName) {
    --runStart;
  }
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
  const auto sector = m_orphans.TakeContinuation(tail);
  if (!sector.has_value()) return false;
  const std::vector<std::uint8_t>& bytes = *m_orphans.BytesAt(*sector);
  tail.bytes.insert(tail.bytes.end(), bytes.begin(), bytes.end());
  tail.lastSector = *sector;
  return true;
}

std::optional<CProfessionalFatRecovery::LongNameTail> CProfessionalFatRecovery::TakeContinuedTail(
    std::span<const std::uint8_t> bytes, std::uint64_t sector) {
  DirEntry first;
  if (m_tails.empty() || !FirstEntry(bytes, first)) return std::nullopt;
  return m_tails.TakeContinued(first, bytes, sector, m_layouts);
}

void CProfessionalFatRecovery::ParseJoined(const LongNameTail& tail, std::span<const std::uint8_t> bytes,
                                           std::uint64_t lastSector) {
  std::vector<std::uint8_t> joined = tail.bytes;
  joined.insert(joined.end(), bytes.begin(), bytes.end());
  ParseAndResolve(Block{joined, tail.sector, lastSector, tail.cluster, tail.layout});
}

// ---- records ----------------------------------------------------------------------------------

namespace {

// The key an entry of folder, depth deep, is filed under. Depth 0 is the root, listed under key 0,
// whichever cluster held the root's entries: an earlier FAT32 volume's root cluster (whose first
// entry is its volume label, so the depth walk stops there) would otherwise file a formatted
// card's DCIM under a key nothing lists, while the type lists still show its files.
std::uint32_t FilingKey(std::uint32_t folder, std::int32_t depth) { return depth == 0 ? 0 : folder; }

}  // namespace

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
  m_store->AddRelation(FilingKey(directory, depth), static_cast<std::uint32_t>(depth), id, record.ownKey);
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
  // A folder already noted had the folders above it noted then: the walk stops there unless the
  // folder's parent has changed since (its own entry was met in between). So each file costs a
  // step or two, however deep its folder lies, and a loop of folders ends at its first repeat.
  std::uint32_t folder = directory;
  const std::uint32_t root = RootOf(layout);
  while (folder > root) {
    const auto start = layout.ClusterStart(folder);
    if (!start.has_value()) return;
    const auto [lead, isNew] = m_folderLeads.try_emplace(folder, FolderLead{layout, *start});
    std::uint32_t parent = 0;
    if (const auto known = m_folderMap.find(folder); known != m_folderMap.end()) {
      parent = known->second.parent;
    } else {
      const auto read = DotDotParent(folder, layout);
      if (!read.has_value()) return;
      parent = *read;
    }
    if (!isNew && lead->second.walkedParent == parent) return;
    lead->second.walkedParent = parent;
    if (parent == folder) return;
    folder = parent;
  }
}

void CProfessionalFatRecovery::PlacePendingFiles(const FatLayout& layout) {
  for (fat::PendingFile& pending : m_pendingFiles.TakePlacedBy(layout)) {
    RecordFile(pending.record, pending.directoryCluster, layout);
  }
}

bool CProfessionalFatRecovery::PlaceByBestLayout(fat::PendingFile& pending) {
  const auto best = m_layouts.BestLayoutFor(pending.directorySector);
  if (!best.has_value()) return false;
  RecordFile(pending.record, pending.directoryCluster, m_layouts[*best]);
  return true;
}

void CProfessionalFatRecovery::PlaceAllPending() {
  for (std::size_t i = 0; i < m_layouts.size(); ++i) PlacePendingFiles(m_layouts[i]);
  for (fat::PendingFile& pending : m_pendingFiles.TakeAll()) {
    // No layout at all: it stays unplaced (the list is below its bound: it was emptied).
    if (!PlaceByBestLayout(pending)) (void)m_pendingFiles.Add(std::move(pending));
  }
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
      parent = DotDotParent(cluster, layout).value_or(RootOf(layout));
    }
    record.intactFlag = 1;
    if (!m_writtenFolders.emplace(cluster, std::string(record.Name())).second) continue;
    const std::int32_t depth = FolderDepth(parent, layout);
    FoundFileRecord* slot = m_store->NewRecord();
    if (slot == nullptr) return;
    const std::uint32_t id = slot->recordId;
    *slot = record;
    slot->recordId = id;
    m_store->AddRelation(FilingKey(parent, depth), static_cast<std::uint32_t>(depth), id, cluster, record.Name());
  }
}

void CProfessionalFatRecovery::FinishOrphans() {
  // The context may come from orphans settled during the pass: the ones left lie after them.
  for (const std::uint64_t sector : m_orphans.Sectors()) {
    if (!m_orphans.Use(sector)) continue;
    // The orphans' bytes stay where they are until the end of this step.
    SettleOrphan(*m_orphans.BytesAt(sector), sector);
  }
  m_orphans.clear();
}

void CProfessionalFatRecovery::SettleOrphan(std::span<const std::uint8_t> bytes, std::uint64_t sector) {
  if (auto tail = TakeContinuedTail(bytes, sector); tail.has_value()) {
    ParseJoined(*tail, bytes, sector);
    return;
  }
  std::uint32_t cluster = 0;
  if (const auto index = m_layouts.FindClusterStart(sector, cluster); index.has_value()) {
    m_finishContext = DirContext{true, m_layouts[*index], cluster, sector};
    ParseAndResolve(Block{bytes, sector, sector, cluster, m_layouts[*index]});
    return;
  }
  // Only a cluster the sector lies in may claim it: a context left from elsewhere would file
  // the sector's entries under the wrong folder.
  if (m_finishContext.Holds(sector)) {
    const DirContext& context = m_finishContext;
    ParseAndResolve(Block{bytes, context.firstSector, sector, context.cluster, context.layout});
    return;
  }
  const auto best = m_layouts.BestLayoutFor(sector);
  if (!best.has_value()) {
    ParseAndResolve(Block{bytes, sector, sector, 0, std::nullopt});
    return;
  }
  const FatLayout& layout = m_layouts[*best];
  const auto holding = layout.ClusterHolding(sector);
  if (!holding.has_value()) return;  // in front of that volume's clusters: nothing to place it by
  ParseAndResolve(Block{bytes, *layout.ClusterStart(*holding), sector, *holding, layout});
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
  // Depths are remembered per folder: a file of a folder nested n deep costs one lookup, not n
  // reads, and a chain of folders is walked once in all. In a loop of L folders (a damaged or
  // crafted volume) the walk from any of them counts L, from a folder leading into it the steps
  // to the loop more.
  const auto keyOf = [&layout](std::uint32_t c) {
    return DepthKey{layout.DataStart(), layout.sectorsPerCluster, layout.rootAreaSectors, c};
  };
  std::vector<std::uint32_t> path;
  std::map<std::uint32_t, std::size_t> onPath;
  std::int32_t below = 0;  // the remembered depth the walk ended on
  std::size_t loopStart = std::numeric_limits<std::size_t>::max();
  // Clusters 0 and 1 stand for the root in ".." entries.
  const std::uint32_t root = RootOf(layout);
  while (cluster != root && cluster >= 2) {
    if (const auto known = m_depths.find(keyOf(cluster)); known != m_depths.end()) {
      below = known->second;
      break;
    }
    const auto start = layout.ClusterStart(cluster);
    if (!start.has_value()) break;
    const DirectoryHead& head = HeadAt(*start);
    if (!head.readOk || head.volumeLabel) break;
    onPath.emplace(cluster, path.size());
    path.push_back(cluster);
    if (!head.dotPair) break;  // the cluster no longer holds a directory start
    const std::uint32_t parent = head.dotDotCluster;
    if (parent == 0) break;
    if (const auto seen = onPath.find(parent); seen != onPath.end()) {
      loopStart = seen->second;
      break;
    }
    cluster = parent;
  }
  const std::int32_t depth = below + static_cast<std::int32_t>(path.size());
  const auto loopLength = static_cast<std::int32_t>(path.size() - std::min(loopStart, path.size()));
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::int32_t own = i >= loopStart ? loopLength : depth - static_cast<std::int32_t>(i);
    m_depths.emplace(keyOf(path[i]), own);
  }
  return depth;
}

std::optional<std::uint32_t> CProfessionalFatRecovery::DotDotParent(std::uint32_t cluster, const FatLayout& layout) {
  const auto start = layout.ClusterStart(cluster);
  if (!start.has_value()) return std::nullopt;
  const DirectoryHead& head = HeadAt(*start);
  if (!head.readOk) return std::nullopt;
  if (!head.hasDotDot || head.dotDotCluster == 0) return RootOf(layout);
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
  // An empty file has no cluster to test: it is whole.
  if (extension.empty() || record.size == 0 || record.ownKey < 2 || record.bytesPerCluster == 0) return 1;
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

}  // namespace palisade
