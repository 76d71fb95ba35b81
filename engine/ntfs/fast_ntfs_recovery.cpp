#include "engine/ntfs/fast_ntfs_recovery.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <new>

#include "platform/byte_order.h"
#include "engine/carving/matches_extension.h"
#include "engine/engine_factory.h"
#include "engine/file_category.h"
#include "engine/log_names.h"
#include "engine/ntfs/file_record.h"
#include "platform/error_codes.h"

namespace palisade::ntfs {

namespace {

constexpr std::uint32_t kBootAreaBytes = 4096;
constexpr int kRecordPass = 1;
constexpr int kFolderPass = 2;

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// One cluster's bit of $Bitmap: set = in use.
bool ClusterInUse(const std::vector<std::uint8_t>& bitmap, std::uint64_t cluster) {
  return (bitmap[cluster / 8] >> (cluster % 8)) & 1;
}

}  // namespace

CFastNtfsRecovery::CFastNtfsRecovery(IScanFolders& folders)
    : CEngineBase(folders),
      m_extractor(NtfsDataLookups{
          nullptr, 512,
          [this](const FoundFileRecord& entry, std::vector<std::uint8_t>& value) {
            return ReadResidentData(View(), entry.entrySector, value,
                                    EntryStreamName(View(), entry.entrySector, entry.Name()));
          },
          [this](const FoundFileRecord& entry, DataStream& stream) {
            return FindStream(View(), entry.entrySector, kData, EntryStreamName(View(), entry.entrySector, entry.Name()),
                              stream);
          }}) {
  m_scale = 0;  // no estimate of the time left until a scan window asks for one
}

CFastNtfsRecovery::~CFastNtfsRecovery() = default;

NtfsVolumeView CFastNtfsRecovery::View() {
  return NtfsVolumeView{&m_reader, m_geometry, m_volumeStart, MftRuns(), {}};
}

const std::vector<DataRun>& CFastNtfsRecovery::MftRuns() {
  // Read when first needed (a scan, a copy), not at opening: listing a saved scan needs none.
  // The $MFT's own record is found without runs, as the record at the $MFT's start.
  if (!m_mftRunsRead && m_reader.IsOpen()) {
    m_mftRunsRead = true;
    std::vector<DataRun> runs;
    if (FindAttributeRuns(View(), m_mftStart, kData, runs) == kErrorSuccess) m_mftRuns = std::move(runs);
  }
  return m_mftRuns;
}

std::int32_t CFastNtfsRecovery::Open(const MediumWindow& window, std::uint16_t volumeId) {
  DiskReader reader;
  if (std::int32_t rc = AttachReader(reader, window); rc != kErrorSuccess) return rc;
  // The boot sector is in the volume's first bytes, which the medium holds once its detection
  // read them; a drive's are read each time, and then only as far as the boot area goes.
  m_openHead.clear();
  if (window.medium != nullptr && !window.medium->IsBlockDevice() &&
      ReadDetectionBytes(window, m_openHead) != kErrorSuccess) {
    m_openHead.clear();
  }
  if (window.IsImage()) return OpenReader(std::move(reader), volumeId);
  CloseReader(m_reader);
  m_reader = std::move(reader);
  m_volumeId = volumeId;
  m_volumeStart = window.firstSector;
  m_volumeSectors = window.sectorCount;
  return SetUpVolume(window.sectorBytes);
}

std::int32_t CFastNtfsRecovery::OpenReader(DiskReader reader, std::uint16_t volumeId) {
  CloseReader(m_reader);
  m_reader = std::move(reader);
  m_volumeId = volumeId;
  m_volumeStart = 0;
  // Image files count 512-byte sectors whatever the boot sector says.
  m_volumeSectors = m_reader.totalSectors;
  return SetUpVolume(kImageSectorBytes);
}

std::int32_t CFastNtfsRecovery::SetUpVolume(std::uint32_t readSectorBytes) {
  m_mftRuns.clear();
  m_mftRunsRead = true;  // until the volume opens: no runs
  m_bitmap.clear();
  m_probe.reset();
  m_probeTried = false;
  std::vector<std::uint8_t> boot(kBootAreaBytes, 0);
  const std::vector<std::uint8_t> head = std::move(m_openHead);
  m_openHead.clear();
  if (head.size() >= boot.size()) {
    std::copy_n(head.begin(), boot.size(), boot.begin());
  } else {
    std::uint32_t got = 0;
    const std::uint32_t count = kBootAreaBytes / readSectorBytes;
    if (std::int32_t rc = ReadSectors(m_reader, m_volumeStart, count, readSectorBytes, boot.data(), got);
        rc != kErrorSuccess) {
      return rc;
    }
    if (got != count) return kErrorReadFault;
  }
  NtfsBootFields fields;
  if (std::int32_t rc = ReadNtfsBootFields(boot, fields); rc != kErrorSuccess) return rc;
  if (std::int32_t rc = MakeNtfsGeometry(fields.bytesPerSector, fields.sectorsPerCluster, m_geometry);
      rc != kErrorSuccess) {
    return rc;
  }
  m_mftStart = m_volumeStart + static_cast<std::uint64_t>(m_geometry.sectorsPerCluster) * fields.mftCluster;
  try {
    m_scanBuffer.assign(static_cast<std::size_t>(m_geometry.scanChunkBytes), 0);
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
  m_extractor.SetVolume(&m_reader, static_cast<std::uint32_t>(m_geometry.bytesPerSector));
  // A volume whose $MFT record cannot be read has no runs and scans nothing (see MftRuns).
  m_mftRunsRead = false;
  return kErrorSuccess;
}

std::int32_t CFastNtfsRecovery::Scan(const char* logName) {
  m_folderWorkList.clear();
  m_folderWorkSet.clear();
  m_parentOfFolder.clear();
  m_cycleBreakers.clear();
  m_filesFound = 0;
  if (logName != nullptr) return OpenStore(logName, false);
  // A new scan starts an empty log: a log of the same name (this volume, scanned again within
  // the minute) is replaced, never appended to, so no record of another pass is listed twice.
  // A scan whose finds cannot be stored has failed; it does not report an empty success.
  const std::string name = MakeLogName(LogKind::kFast, static_cast<std::int64_t>(m_volumeStart));
  if (std::int32_t rc = OpenStore(name, true); rc != kErrorSuccess) return rc;
  std::int32_t result = kErrorSuccess;
  try {
    result = RunMftPass();
    if (result == kErrorSuccess) RunFolderPass();
    if (result == kErrorSuccess && m_store->FiledCount(FolderKey{kOrphanFolderKey, 1}) != 0) {
      WriteFolderEntry(kOrphanFolderKey, std::string(kOrphanFolderName));
    }
  } catch (const std::bad_alloc&) {
    result = kErrorNotEnoughMemory;  // a huge volume on a small machine ends the scan, not the program
  }
  const std::int32_t flushed = m_store->FlushLog();
  if (result == kErrorSuccess) result = ReportScan(100);
  return result != kErrorSuccess ? result : flushed;
}

// An answer other than kErrorSuccess from the callback stops the scan and becomes its result;
// without a callback the scan just goes on.
std::int32_t CFastNtfsRecovery::ReportScan(std::int32_t percent) {
  if (m_scanProgress == nullptr) return kErrorSuccess;
  // Files found so far ride along for front ends that show a count (the FAT engine does the same).
  return m_scanProgress(m_user, percent, m_scale, m_secondsLeft, 0, 0, m_filesFound, 0);
}

std::int32_t CFastNtfsRecovery::RunMftPass() {
  m_startMs = m_lastEstimateMs = NowMs();
  m_secondsLeft = kNoTimeEstimate;
  const std::uint64_t perCluster = static_cast<std::uint64_t>(m_geometry.sectorsPerCluster);
  const std::uint64_t bytesPerSector = static_cast<std::uint64_t>(m_geometry.bytesPerSector);
  const std::uint64_t total = TotalClusters(MftRuns()) * perCluster;
  const std::uint64_t perRecord = static_cast<std::uint64_t>(m_geometry.sectorsPerRecord);
  const std::size_t recordBytes = static_cast<std::size_t>(m_geometry.recordBytes);
  std::uint64_t done = 0;
  std::int64_t cluster = 0;
  for (const DataRun& run : MftRuns()) {
    cluster += run.lcnDelta;
    const std::uint64_t first = m_volumeStart + static_cast<std::uint64_t>(cluster) * perCluster;
    std::uint64_t bytesLeft = run.length * perCluster * bytesPerSector;
    std::uint64_t taken = 0;
    while (bytesLeft != 0) {
      const std::uint64_t chunk = std::min<std::uint64_t>(m_scanBuffer.size(), bytesLeft);
      const std::uint32_t sectors = static_cast<std::uint32_t>(chunk / bytesPerSector);
      if (sectors == 0) break;
      std::uint32_t got = 0;
      if (std::int32_t rc = ReadSectors(m_reader, first + taken, sectors, static_cast<std::uint32_t>(bytesPerSector),
                                        m_scanBuffer.data(), got);
          rc != kErrorSuccess) {
        return rc;
      }
      // Record numbers follow the $MFT's own order: sectors of the $MFT before this chunk.
      const std::uint64_t firstRecord = done / perRecord;
      for (std::uint64_t i = 0; i < got / perRecord; ++i) {
        std::span<std::uint8_t> record(m_scanBuffer.data() + i * recordBytes, recordBytes);
        (void)ProcessFileRecord(record, static_cast<std::uint32_t>(firstRecord + i), kRecordPass);
      }
      done += sectors;
      taken += sectors;
      bytesLeft -= chunk;
      const std::uint64_t now = NowMs();
      if (m_scale == kScanWindowScale && now - m_lastEstimateMs >= kEstimateIntervalMs) {
        m_lastEstimateMs = now;
        const std::uint64_t elapsedSeconds = std::max<std::uint64_t>(1, (now - m_startMs) / 1000);
        const std::uint64_t rate = std::max<std::uint64_t>(1, done * bytesPerSector / elapsedSeconds);
        m_secondsLeft = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            kNoTimeEstimate - 1, (total - std::min(done, total)) * bytesPerSector / rate));
      }
      if (std::int32_t rc = ReportScan(static_cast<std::int32_t>(total != 0 ? done * 100 / total : 100));
          rc != kErrorSuccess) {
        return rc;
      }
    }
  }
  return kErrorSuccess;
}

void CFastNtfsRecovery::RunFolderPass() {
  std::vector<std::uint8_t> buffer;
  // The list grows while it is worked through: folders above folders join it.
  for (std::size_t i = 0; i < m_folderWorkList.size(); ++i) {
    const std::uint32_t number = m_folderWorkList[i];
    const std::uint64_t sector = MapRecordToSector(number, MftRuns(), m_volumeStart, m_geometry);
    // An unreadable record counts as one without the signature: a lost folder.
    if (ReadFileRecord(m_reader, m_geometry, sector, buffer) != kErrorSuccess) {
      buffer.assign(kSingleRecordBytes, 0);
    }
    (void)ProcessFileRecord(buffer, number, kFolderPass);
  }
}

std::int32_t CFastNtfsRecovery::ProcessFileRecord(std::span<std::uint8_t> record, std::uint32_t number, int pass) {
  const RecordHeader header = ReadRecordHeader(record);
  if (pass == kRecordPass && header.flags != 0) return kErrorSuccess;  // in use, or a directory
  // An extension record holds more of another record's attributes: it is no file of its own.
  if (pass == kRecordPass && header.baseReference != 0) return kErrorSuccess;
  if (!HasFileSignature(record)) {
    if (pass == kFolderPass) WriteLostFolder(number);
    return kNotFileRecord;
  }
  ApplyFixup(record.first(std::min(record.size(), static_cast<std::size_t>(m_geometry.recordBytes))), m_geometry);
  const bool lostFolder = pass == kFolderPass && (header.flags & record_header::kFlagDirectory) == 0;
  FoundFileRecord* entry = nullptr;
  std::uint32_t parent = kRootRecord;
  std::uint32_t depth = 0;
  std::string name;
  std::uint64_t size = 0;
  bool wroteLostFolder = false;
  bool hasList = false;
  bool named = false;
  std::optional<std::uint64_t> dataSize;
  // The first name makes the entry; a later long name replaces a short DOS name met first.
  auto newEntry = [&] {
    entry = m_store->NewRecord();
    if (entry == nullptr) return false;
    entry->volumeId = m_volumeId;
    entry->engineKind = EngineKind::kFastNtfs;
    entry->folderFlag = pass == kFolderPass ? 1 : 0;
    entry->intactFlag = 1;
    entry->ownKey = number;
    entry->bytesPerCluster = m_geometry.BytesPerCluster();
    entry->entrySector = MapRecordToSector(number, MftRuns(), m_volumeStart, m_geometry);
    entry->volumeStart = m_volumeStart;
    return true;
  };
  auto takeName = [&](const FileNameValue& value) {
    if (entry != nullptr) {
      if (value.nameSpace == kWin32Namespace) name = value.name;
      return true;
    }
    if (!newEntry()) return false;
    entry->creationTime = value.creationTime;
    entry->accessTime = value.accessTime;
    entry->writeTime = value.modificationTime;
    size = value.realSize;
    name = value.name;
    if (pass == kFolderPass && m_cycleBreakers.count(number) != 0) {
      parent = kRootRecord;  // where a parent cycle was cut
    } else {
      parent = value.parentRecord;
      depth = static_cast<std::uint32_t>(WalkParents(parent));
    }
    return true;
  };
  WalkRecordAttributes(record, [&](const AttributeHeader& a) {
    if (a.type == kAttributeList) hasList = true;
    if (a.type == kFileName) {
      named = true;
      if (lostFolder) {
        WriteLostFolder(number);
        wroteLostFolder = true;
        return false;
      }
      if (number < kFirstUserRecord) return true;
      const std::optional<FileNameValue> value = ReadFileName(record, a);
      return !value || takeName(*value);
    }
    if (a.type == kData && a.nameLength == 0 && !dataSize) dataSize = DataAttributeSize(record, a);
    return true;
  });
  // A record whose name went to an extension record (its list says which) is a file all the same.
  if (!named && hasList && !lostFolder && number >= kFirstUserRecord) {
    if (const std::optional<FileNameValue> value = FileNameThroughList(View(), record)) {
      named = true;
      (void)takeName(*value);
    }
  }
  // A deleted record that kept its data but lost every name (ntfs-3g drops the names of some
  // files it unlinks) is listed as an orphan file under the record's number.
  if (pass == kRecordPass && entry == nullptr && !named && number >= kFirstUserRecord) {
    DataStream stream;
    if ((dataSize || (hasList && StreamOf(View(), record, kData, {}, stream) == kErrorSuccess)) && newEntry()) {
      name = OrphanFileName(number);
      parent = kOrphanFolderKey;
      depth = 1;
    }
  }
  if (entry != nullptr && dataSize) size = *dataSize;
  // A file whose $DATA lies in extension records only: its size is in the extent of cluster 0.
  if (entry != nullptr && hasList && !dataSize) {
    DataStream stream;
    if (StreamOf(View(), record, kData, {}, stream) == kErrorSuccess && stream.sizesKnown) size = stream.realSize;
  }
  // A folder record reused for a record without any name still leaves its files a folder.
  if (lostFolder && !wroteLostFolder) WriteLostFolder(number);
  if (entry == nullptr) return kErrorSuccess;
  entry->SetName(name);
  entry->size = size;
  const std::uint32_t id = entry->recordId;
  const std::uint32_t ownKey = entry->ownKey;
  // The content test runs once the walk is over: it needs the final (Win32) name's extension.
  if (pass == kRecordPass) {
    entry->intactFlag = ContentIntact(*entry, record);
    ++m_filesFound;
  }
  if (pass == kFolderPass) {
    m_store->AddRelation(parent, depth, id, ownKey, std::string_view(name));
  } else {
    const FoundFileRecord file = *entry;
    m_store->AddRelation(parent, depth, id, ownKey);
    AddStreamEntries(file, record, parent, depth);
  }
  return kErrorSuccess;
}

void CFastNtfsRecovery::AddStreamEntries(const FoundFileRecord& file, std::span<const std::uint8_t> record,
                                         std::uint32_t parent, std::uint32_t depth) {
  for (const NamedStream& stream : NamedDataStreams(record)) {
    const std::string name = StreamEntryName(file.Name(), stream.name);
    if (name.empty()) continue;
    FoundFileRecord* entry = m_store->NewRecord();
    if (entry == nullptr) return;
    const std::uint32_t id = entry->recordId;
    *entry = file;
    entry->recordId = id;
    entry->intactFlag = kDataIntact;
    entry->size = stream.size;
    entry->SetName(name);
    ++m_filesFound;
    m_store->AddRelation(parent, depth, id, file.ownKey);
  }
}

// Counts the folders from parent up to the root and queues them: a folder inside another in the
// root gives 2. A folder whose own parent is unknown ends the walk but is still counted.
std::int32_t CFastNtfsRecovery::WalkParents(std::uint32_t parent) {
  std::unordered_set<std::uint32_t> visited;
  std::int32_t depth = 0;
  std::uint32_t number = parent;
  std::uint32_t last = parent;
  while (number != kRootRecord) {
    // If 50 and 51 name each other, a walk from 50 meets 50 again with last = 51. Folder 51 goes
    // to the root, and the next walk from 50 ends at 51 with depth 2.
    if (!visited.insert(number).second) {
      // Folders that name each other as parent never reach the root: the last one met is put in
      // the root instead, and every later walk stops there too, so the cycle's files stay listed.
      m_cycleBreakers.insert(last);
      m_parentOfFolder[last] = std::nullopt;
      break;
    }
    if (m_folderWorkSet.insert(number).second) m_folderWorkList.push_back(number);
    ++depth;
    const std::optional<std::uint32_t> next = ParentOfFolder(number);
    if (!next) break;
    last = number;
    number = *next;
  }
  return depth;
}

std::optional<std::uint32_t> CFastNtfsRecovery::ParentOfFolder(std::uint32_t number) {
  // Every deleted file of a folder walks the same chain: each folder record is read once a scan.
  if (auto known = m_parentOfFolder.find(number); known != m_parentOfFolder.end()) return known->second;
  std::optional<std::uint32_t> parent;
  std::vector<std::uint8_t> record;
  const std::uint64_t sector = MapRecordToSector(number, MftRuns(), m_volumeStart, m_geometry);
  if (ReadFileRecord(m_reader, m_geometry, sector, record) == kErrorSuccess &&
      (ReadRecordHeader(record).flags & record_header::kFlagDirectory) != 0) {
    WalkRecordAttributes(record, [&](const AttributeHeader& a) {
      if (a.type != kFileName) return true;
      if (const std::optional<FileNameValue> value = ReadFileName(record, a)) parent = value->parentRecord;
      return false;
    });
  }
  m_parentOfFolder.emplace(number, parent);
  return parent;
}

void CFastNtfsRecovery::WriteLostFolder(std::uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "LostFolder%u", number);
  WriteFolderEntry(number, name);
}

void CFastNtfsRecovery::WriteFolderEntry(std::uint32_t number, const std::string& name) {
  FoundFileRecord* entry = m_store->NewRecord();
  if (entry == nullptr) return;
  entry->volumeId = m_volumeId;
  entry->engineKind = EngineKind::kFastNtfs;
  entry->folderFlag = 1;
  entry->intactFlag = 1;
  entry->ownKey = number;
  entry->bytesPerCluster = kNoClusterSize;
  entry->SetName(name);
  const std::uint32_t id = entry->recordId;
  m_store->AddRelation(kRootRecord, 0, id, number, std::string_view(name));
}

std::uint32_t CFastNtfsRecovery::ContentIntact(const FoundFileRecord& entry, std::span<const std::uint8_t> record) {
  const std::string_view extension = ExtensionOf(entry.Name());
  const std::uint32_t bytesPerSector = static_cast<std::uint32_t>(m_geometry.bytesPerSector);
  // The record is at hand: its resident data and run list are read from it, not again from disk.
  std::vector<std::uint8_t> value;
  const std::int32_t rc = ResidentDataOf(record, m_geometry, value);
  if (rc == kErrorSuccess) {
    if (value.empty()) return 1;  // an empty file: nothing to lose, it is whole
    if (extension.empty()) return 1;
    return carving::MatchesExtension(value.data(), value.size(), extension, nullptr, bytesPerSector, 0) ? 1 : 0;
  }
  if (rc != kDataNotResident) return 1;
  // Read from the record at hand; only an attribute list sends the lookup to other records.
  DataStream stream;
  if (StreamOf(View(), record, kData, {}, stream) != kErrorSuccess) return 1;
  const std::vector<DataRun>& runs = stream.runs;
  if (ClustersInUse(runs)) return kDataOverwritten;
  // Compressed clusters do not start as the file does: their content is judged when decoded.
  if (stream.clustersPerUnit != 0 || stream.encrypted) return 1;
  if (runs.empty() || runs.front().sparse || runs.front().lcnDelta <= 0 || extension.empty()) return 1;
  const std::uint64_t sector = static_cast<std::uint64_t>(runs.front().lcnDelta) * entry.bytesPerCluster /
                                   bytesPerSector + m_volumeStart;
  std::vector<std::uint8_t> unit(bytesPerSector, 0);
  std::uint32_t got = 0;
  (void)ReadSectors(m_reader, sector, 1, bytesPerSector, unit.data(), got);
  if (got != 1) return 1;
  return carving::MatchesExtension(unit.data(), unit.size(), extension, &m_reader, bytesPerSector, sector) ? 1 : 0;
}

std::uint64_t CFastNtfsRecovery::GetFoundCount() { return m_store ? m_store->RecordCount() : 0; }

std::int32_t CFastNtfsRecovery::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  runs = FileRuns{};
  if (record == nullptr) return kErrorInvalidParameter;
  return m_extractor.FileRunsOf(*record, runs);
}

std::int32_t CFastNtfsRecovery::BitmapRuns(std::vector<DataRun>& runs, std::uint64_t& length) {
  const std::uint64_t recordSector = MapRecordToSector(kBitmapRecord, MftRuns(), m_volumeStart, m_geometry);
  runs.clear();
  if (std::int32_t rc = FindAttributeRuns(View(), recordSector, kData, runs); rc != kErrorSuccess) return rc;
  std::vector<std::uint8_t> record;
  if (std::int32_t rc = ReadFileRecord(m_reader, m_geometry, recordSector, record); rc != kErrorSuccess) return rc;
  std::optional<std::uint64_t> realSize;
  WalkAttributesTo(record, kSingleRecordBytes, false, [&](const AttributeHeader& a) {
    if (a.type != kData) return true;
    LeReader r(AttributeBytes(record, a));
    const std::uint64_t size = r.U64(attribute_layout::kRealSize);
    if (r.ok()) realSize = size;
    return false;
  });
  if (!realSize) return kErrorInvalidParameter;
  length = *realSize;
  return kErrorSuccess;
}

bool CFastNtfsRecovery::ClustersInUse(std::span<const DataRun> runs) {
  if (runs.empty()) return false;
  if (!m_bitmap.empty()) {
    return AnyClusterInUse(runs, m_bitmap.size(), [this](std::uint64_t byte) { return &m_bitmap[byte]; });
  }
  if (!m_probeTried) {
    m_probeTried = true;
    std::vector<DataRun> bitmapRuns;
    std::uint64_t length = 0;
    if (BitmapRuns(bitmapRuns, length) == kErrorSuccess) {
      m_probe.emplace(m_reader, m_geometry, m_volumeStart, std::move(bitmapRuns), length);
    }
  }
  return m_probe && m_probe->AnyInUse(runs);
}

std::int32_t CFastNtfsRecovery::BuildAllocationMap() {
  std::vector<DataRun> runs;
  std::uint64_t length = 0;
  if (std::int32_t rc = BitmapRuns(runs, length); rc != kErrorSuccess) return rc;

  const std::uint64_t perCluster = static_cast<std::uint64_t>(m_geometry.sectorsPerCluster);
  const std::uint64_t bytesPerSector = static_cast<std::uint64_t>(m_geometry.bytesPerSector);
  // The map never needs more than one bit per cluster of the volume (rounded up to a cluster):
  // a damaged run list cannot make it allocate more.
  const std::uint64_t clusterBytes = perCluster * bytesPerSector;
  const std::uint64_t needed = (m_volumeSectors / perCluster / 8 / clusterBytes + 1) * clusterBytes;
  const std::uint64_t capacity = std::min(TotalClusters(runs) * clusterBytes, needed);
  m_bitmap.clear();
  std::vector<std::uint8_t> bitmap;
  try {
    bitmap.assign(static_cast<std::size_t>(capacity), 0xFF);
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
  std::uint64_t filled = 0;
  std::int64_t cluster = 0;
  for (const DataRun& run : runs) {
    cluster += run.lcnDelta;
    if (filled >= capacity) break;
    const std::uint64_t bytes = std::min(run.length * clusterBytes, capacity - filled);
    if (run.sparse) {
      std::fill_n(bitmap.begin() + static_cast<std::ptrdiff_t>(filled), bytes, std::uint8_t{0});
    } else {
      std::uint32_t got = 0;
      (void)ReadSectors(m_reader, m_volumeStart + static_cast<std::uint64_t>(cluster) * perCluster,
                        static_cast<std::uint32_t>(bytes / bytesPerSector), static_cast<std::uint32_t>(bytesPerSector),
                        bitmap.data() + filled, got);
    }
    // Each run keeps its own place in the map; what could not be read stays "in use", so free
    // space is only claimed where the map says so.
    filled += bytes;
  }
  bitmap.resize(static_cast<std::size_t>(std::min(length, capacity)));
  m_bitmap = std::move(bitmap);
  return kErrorSuccess;
}

// Moves position to the next free cluster and gives the length of the free stretch, both in
// sectors counted from the volume's start. The return value is 1 on all paths, so length 0 is the
// sign that nothing was found. With bitmap bytes 0F FF and 8 sectors per cluster, position 0
// becomes 32 and length 32: clusters 4 to 7.
std::int32_t CFastNtfsRecovery::NextFreeRange(std::uint64_t& position, std::uint64_t& length) {
  length = 0;
  if (position > m_volumeSectors) {
    position = m_volumeSectors;
    return 1;
  }
  if (m_bitmap.empty()) return 1;
  const std::uint64_t perCluster = static_cast<std::uint64_t>(m_geometry.sectorsPerCluster);
  const std::uint64_t clusters = m_bitmap.size() * 8;
  const std::uint64_t start = position / perCluster;
  if (start >= clusters) return 1;

  std::uint64_t free = start;
  while (free < clusters && ClusterInUse(m_bitmap, free)) {
    // Skipping eight at once needs a byte boundary; from the middle of a byte the step is one
    // cluster.
    if (free % 8 == 0 && m_bitmap[free / 8] == 0xFF) {
      free += 8;  // whole bytes in use
    } else {
      ++free;
    }
  }
  if (free >= clusters) return 1;  // no free cluster left: not moved, length 0
  position += (free - start) * perCluster;
  std::uint64_t end = free;
  while (end < clusters && !ClusterInUse(m_bitmap, end)) {
    end += (end % 8 == 0 && m_bitmap[end / 8] == 0x00 && end + 8 <= clusters) ? 8 : 1;
  }
  length = (end - free) * perCluster;
  // The bitmap's last byte can stand for clusters past the volume's end, so the range is cut
  // there.
  if (position + length > m_volumeSectors) length = m_volumeSectors > position ? m_volumeSectors - position : 0;
  return 1;
}

}  // namespace palisade::ntfs
