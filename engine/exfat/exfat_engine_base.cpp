#include "engine/exfat/exfat_engine_base.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/carving/matches_extension.h"
#include "engine/file_category.h"
#include "engine/log_names.h"
#include "engine/recovery_destination.h"
#include "engine/scan_log_store.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"
#include "shell/scan_folder_index.h"

namespace palisade {

namespace {

constexpr std::uint64_t kMaxClusterBytes = 104857600;  // 100 MiB: larger clusters are not copied

std::string LowerExtension(std::string_view name) { return LowerAscii(ExtensionOf(name)); }

}  // namespace

// A file's bytes go to a descriptor or into the caller's memory.
struct CExFatEngineBase::CopySink {
  int fd = -1;
  std::uint8_t* memory = nullptr;
  std::uint64_t memoryFilled = 0;
  std::string target;
  CopyProgressCallback copyProgress = nullptr;
  ExtractCallback extractProgress = nullptr;
  void* user = nullptr;

  [[nodiscard]] std::int32_t Write(const std::uint8_t* bytes, std::size_t count) {
    if (fd < 0) {
      std::memcpy(memory + memoryFilled, bytes, count);
      memoryFilled += count;
      return kErrorSuccess;
    }
    return WriteAll(fd, bytes, count);
  }
  [[nodiscard]] std::int32_t Progress(std::int32_t percent, std::int32_t error) const {
    if (copyProgress != nullptr) return copyProgress(user, percent, 100, error, target);
    if (extractProgress != nullptr) return extractProgress(user, percent, error);
    return 0;
  }
};

CExFatEngineBase::CExFatEngineBase() = default;
CExFatEngineBase::~CExFatEngineBase() { CloseReader(m_reader); }

// ---------------------------------------------------------------------------------------------
// Opening

std::int32_t CExFatEngineBase::OpenImage(const std::string& path, std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  if (std::int32_t rc = OpenImageFile(path, m_reader); rc != kErrorSuccess) return rc;
  m_volumeId = volumeId;
  return FinishOpen(0, m_reader.totalSectors, kImageSectorBytes);
}

std::int32_t CExFatEngineBase::OpenSource(std::unique_ptr<ByteSource> source, std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  if (std::int32_t rc = palisade::OpenSource(m_reader, std::move(source)); rc != kErrorSuccess) return rc;
  m_volumeId = volumeId;
  return FinishOpen(0, m_reader.totalSectors, kImageSectorBytes);
}

std::int32_t CExFatEngineBase::OpenDisk(std::int32_t drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                                        std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  if (std::int32_t rc = OpenPhysicalDrive(m_reader, drive); rc != kErrorSuccess) return rc;
  m_volumeId = volumeId;
  return FinishOpen(firstSector, sectorCount, DriveSectorBytes(drive));
}

std::int32_t CExFatEngineBase::FinishOpen(std::uint64_t firstSector, std::uint64_t sectorCount, std::uint32_t ioBytes) {
  // A volume window past the medium's end is cut to what the medium holds.
  if (firstSector >= m_reader.totalSectors) sectorCount = 0;
  sectorCount = std::min(sectorCount, m_reader.totalSectors - std::min(firstSector, m_reader.totalSectors));
  if (std::int32_t rc = m_volume.Open(m_reader, firstSector, sectorCount, ioBytes); rc != kErrorSuccess) {
    CloseReader(m_reader);
    return rc;
  }
  // Without a bitmap every cluster counts as free: deleted data is still followed.
  (void)m_volume.LoadRootInfo();
  m_open = true;
  return kErrorSuccess;
}

std::int32_t CExFatEngineBase::SetCallbacks(ScanProgressCallback scanProgress, CopyProgressCallback copyProgress,
                                            void* user, std::int32_t scale) {
  m_scanProgress = scanProgress;
  m_copyProgress = copyProgress;
  m_user = user;
  m_scale = scale;
  return kErrorSuccess;
}

std::int32_t CExFatEngineBase::SetListCallback(ListProgressCallback listProgress, void* user) {
  m_listProgress = listProgress;
  m_listUser = user;
  if (m_store) m_store->SetListCallback(listProgress, user);
  return kErrorSuccess;
}

std::int32_t CExFatEngineBase::OpenStore(const std::string& name, bool fresh) {
  m_store = std::make_unique<ScanLogStore>();
  m_store->SetListCallback(m_listProgress, m_listUser);
  m_logName = name;
  if (fresh) {
    // A new scan never adds to an older log of the same name (two scans within one minute).
    std::string folder = ScanFolderIndex::Instance().GetScanFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const std::string& file : {name, RelationFileName(name), DirInfoFileName(name)}) {
      ::unlink((folder + file).c_str());
    }
  }
  return m_store->OpenLog(name);
}

std::int32_t CExFatEngineBase::ReportScan(std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                                          std::uint64_t position, std::uint64_t total) {
  if (m_scanProgress == nullptr) return 0;
  const std::uint64_t found = m_store ? m_store->RecordCount() : 0;
  return m_scanProgress(m_user, progress, scale, secondsLeft, position, total, found, 0);
}

// ---------------------------------------------------------------------------------------------
// Records

void CExFatEngineBase::FillRecord(FoundFileRecord& r, const exfat::EntrySet& set, std::uint64_t entryByte,
                                  EngineKind kind) const {
  const std::uint32_t recordId = r.recordId;
  r = FoundFileRecord{};
  r.recordId = recordId;
  r.volumeId = m_volumeId;
  r.engineKind = kind;
  r.folderFlag = set.IsFolder() ? 1 : 0;
  r.deletedFlag = set.inUse ? 0 : 1;
  r.intactFlag = 1;
  r.ownKey = set.firstCluster;
  r.bytesPerCluster = static_cast<std::uint32_t>(m_volume.geometry().BytesPerCluster());
  r.creationTime = set.creationTime;
  r.accessTime = set.accessTime;
  r.writeTime = set.writeTime;
  r.size = set.IsFolder() ? 0 : set.dataLength;
  r.firstDataSector = m_volume.HeapSector();
  r.entrySector = m_volume.AbsoluteSector(entryByte);
  r.volumeStart = m_volume.FirstSector();
  r.SetName(set.name);
}

std::uint32_t CExFatEngineBase::ContentTest(std::uint32_t firstCluster, std::string_view name) {
  const std::string extension = LowerExtension(name);
  if (extension.empty() || !m_volume.geometry().IsHeapCluster(firstCluster)) return 1;
  const std::uint32_t io = m_volume.IoSectorBytes();
  std::vector<std::uint8_t> unit(io);
  const std::uint64_t byte = m_volume.geometry().ClusterByte(firstCluster);
  std::size_t got = 0;
  if (m_volume.ReadBytes(byte, io, unit.data(), got) != kErrorSuccess || got != io) return 1;
  return carving::MatchesExtension(unit.data(), io, extension, &m_reader, io, m_volume.AbsoluteSector(byte)) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Queries

std::int32_t CExFatEngineBase::FolderKeyOf(const FoundFileRecord* folder, std::int32_t depth, FolderKey& key) const {
  if (folder != nullptr) {
    key = FolderKey{folder->ownKey, depth};
    return kErrorSuccess;
  }
  if (depth != 0) return kErrorInvalidParameter;
  key = FolderKey{RootKey(), 0};
  return kErrorSuccess;
}

std::int32_t CExFatEngineBase::ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                                          std::vector<FoundFileRecord>& list) {
  FolderKey key;
  if (std::int32_t rc = FolderKeyOf(folder, depth, key); rc != kErrorSuccess) return rc;
  if (!m_store) return kErrorInvalidParameter;
  (void)m_store->FlushLog();
  return m_store->ListChildren(key, list);
}

std::int32_t CExFatEngineBase::CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) {
  count = 0;
  FolderKey key;
  if (std::int32_t rc = FolderKeyOf(folder, depth, key); rc != kErrorSuccess) return rc;
  if (!m_store) return kErrorInvalidParameter;
  (void)m_store->FlushLog();
  return m_store->CountBelow(key, count);
}

std::uint64_t CExFatEngineBase::GetFoundCount() { return m_store ? m_store->StoredRecordCount() : 0; }

std::int32_t CExFatEngineBase::GetFolderPath(const FoundFileRecord* record, std::string& path) {
  path.clear();
  if (!m_store) return kErrorInvalidParameter;
  return m_store->FolderPath(record, path);
}

std::int32_t CExFatEngineBase::ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) {
  if (!m_store) return 0;
  return m_store->SearchByType(filter, list);
}

std::int32_t CExFatEngineBase::ForEachFile(const RecordVisitor& visit) {
  return m_store ? m_store->ForEachRecord(visit) : kErrorSuccess;
}

std::int32_t CExFatEngineBase::ForEachRecord(const RecordVisitor& visit) {
  return m_store ? m_store->ForEachRecord(visit, ScanLogStore::RecordSet::kAll) : kErrorSuccess;
}

std::int32_t CExFatEngineBase::FolderDepth(const FoundFileRecord& folder) {
  // A folder's children are filed at the folder's own depth: the folders above it, plus itself.
  std::vector<FoundFileRecord> chain;
  if (!m_store || m_store->AncestorChain(&folder, chain) != kErrorSuccess) return 1;
  return static_cast<std::int32_t>(chain.size()) + 1;
}

// ---------------------------------------------------------------------------------------------
// Copying out

bool CExFatEngineBase::FindSet(const FoundFileRecord& record, exfat::EntrySet& set, std::uint64_t& entryByte) {
  const std::uint32_t io = m_volume.IoSectorBytes();
  if (!m_open || record.entrySector < m_volume.FirstSector()) return false;
  const std::uint64_t at = (record.entrySector - m_volume.FirstSector()) * io;
  std::vector<std::uint8_t> bytes(io + exfat::kMaxSetEntries * exfat::kEntryBytes);
  std::size_t got = 0;
  (void)m_volume.ReadBytes(at, bytes.size(), bytes.data(), got);
  for (std::size_t slot = 0; slot < io && slot + exfat::kEntryBytes <= got; slot += exfat::kEntryBytes) {
    const auto span = std::span<const std::uint8_t>(bytes.data() + slot, got - slot);
    if (!exfat::IsFileEntryType(span[0]) || exfat::ParseEntrySet(span, set) != exfat::SetResult::kOk) continue;
    if (set.firstCluster != record.ownKey || set.IsFolder() != record.IsFolder()) continue;
    if (!set.IsFolder() && set.dataLength != record.size) continue;
    if (CutAtCharacterBoundary(set.name, kNameCapacity - 1) != record.Name()) continue;
    entryByte = at + slot;
    return true;
  }
  set = exfat::EntrySet{};
  return false;
}

std::vector<std::uint32_t> CExFatEngineBase::DataClustersOf(const FoundFileRecord& record, std::uint64_t& validLength) {
  // The set again, for the NoFatChain flag and the valid length; without it the record's own
  // fields stand and the chain rule decides.
  bool noFatChain = false;
  bool inUse = record.deletedFlag == 0;
  validLength = record.size;
  exfat::EntrySet set;
  std::uint64_t entryByte = 0;
  if (FindSet(record, set, entryByte)) {
    noFatChain = set.NoFatChain();
    inUse = set.inUse;
    validLength = std::min(set.validDataLength, set.dataLength);
  }
  return m_volume.DataClusters(record.ownKey, record.size, noFatChain, inUse);
}

std::int32_t CExFatEngineBase::GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs) {
  runs.clear();
  if (record == nullptr || record->IsFolder()) return kErrorInvalidParameter;
  if (!m_open) return kErrorInvalidHandle;
  if (record->bytesPerCluster > kMaxClusterBytes || record->bytesPerCluster == 0) return kErrorWriteFault;
  std::uint64_t validLength = 0;
  const std::uint64_t volumeByte = m_volume.FirstSector() * m_volume.IoSectorBytes();
  const std::uint64_t volumeBytes = m_volume.SectorCount() * m_volume.IoSectorBytes();
  std::uint64_t done = 0;
  for (const std::uint32_t cluster : DataClustersOf(*record, validLength)) {
    if (done >= record->size) break;
    const std::uint64_t at = m_volume.geometry().ClusterByte(cluster);
    // The copy reads nothing past the volume's end.
    const std::uint64_t onVolume = at < volumeBytes ? volumeBytes - at : 0;
    const std::uint64_t length = std::min<std::uint64_t>({record->bytesPerCluster, record->size - done, onVolume});
    if (length == 0) break;
    AppendByteRun(runs, done, volumeByte + at, length);
    done += length;
  }
  return kErrorSuccess;
}

std::int32_t CExFatEngineBase::CopyData(const FoundFileRecord& record, std::uint64_t byteLimit, CopySink& sink) {
  if (record.bytesPerCluster > kMaxClusterBytes || record.bytesPerCluster == 0) return kErrorWriteFault;
  if (byteLimit == 0) return sink.Progress(100, 0);
  std::uint64_t validLength = record.size;
  const std::vector<std::uint32_t> clusters = DataClustersOf(record, validLength);
  const std::size_t clusterBytes = record.bytesPerCluster;
  std::vector<std::uint8_t> buffer(clusterBytes);
  std::uint64_t done = 0;
  for (std::uint32_t cluster : clusters) {
    if (done >= byteLimit) break;
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(clusterBytes, byteLimit - done));
    std::size_t got = 0;
    const std::int32_t rc = m_volume.ReadBytes(m_volume.geometry().ClusterByte(cluster), piece, buffer.data(), got);
    if (got == 0) return rc == kErrorSuccess ? kErrorReadFault : rc;
    // Past the valid length the file reads as zeros, whatever the clusters hold.
    if (done + got > validLength) {
      const std::size_t keep = done >= validLength ? 0 : static_cast<std::size_t>(validLength - done);
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(keep), buffer.begin() + static_cast<std::ptrdiff_t>(got), 0);
    }
    if (std::int32_t wrc = sink.Write(buffer.data(), got); wrc != kErrorSuccess) return wrc;
    done += got;
    if (rc != kErrorSuccess) return rc;
    if (std::int32_t stop = sink.Progress(static_cast<std::int32_t>(done * 100 / byteLimit), 0); stop != 0) return stop;
  }
  // Fewer clusters than the size asks for: the file ends here, and the front end hears that it did.
  if (done < byteLimit) return sink.Progress(100, 0);
  return kErrorSuccess;
}

std::int32_t CExFatEngineBase::CopyOut(const FoundFileRecord& record, const std::string& target) {
  CopySink sink;
  sink.target = target;
  sink.copyProgress = m_copyProgress;
  sink.user = m_user;
  if (record.IsFolder()) {
    if (std::int32_t rc = CreateDestinationFolders(target); rc != kErrorSuccess) {
      (void)sink.Progress(100, rc);
      return rc;
    }
    m_folderQueue.emplace_back(record, target);
    return kErrorSuccess;
  }
  UniqueFd fd(::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.Valid()) {
    const std::int32_t rc = LastErrorCode();
    (void)sink.Progress(100, rc);
    return rc;
  }
  sink.fd = fd.Get();
  std::int32_t rc = CopyData(record, record.size, sink);
  if (rc == kErrorSuccess && ::close(fd.Release()) != 0) rc = LastErrorCode();
  if (rc != kErrorSuccess && rc != ScanCancelled) (void)sink.Progress(100, rc);
  return rc;
}

std::int32_t CExFatEngineBase::Recover(const FoundFileRecord* record, const std::string& destination,
                                       std::int32_t /*baseDepth*/) {
  if (record == nullptr || destination.empty()) return kErrorInvalidParameter;
  if (!m_open) return kErrorInvalidHandle;
  if (!record->IsFolder()) {
    const std::size_t slash = destination.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      if (std::int32_t rc = CreateDestinationFolders(destination.substr(0, slash)); rc != kErrorSuccess) return rc;
    }
    return CopyOut(*record, destination);
  }
  if (std::int32_t rc = CreateDestinationFolders(destination); rc != kErrorSuccess) return rc;
  m_folderQueue.clear();
  m_folderQueue.emplace_back(*record, destination);
  std::int32_t result = kErrorSuccess;
  std::unordered_set<std::uint32_t> copiedFolders;
  while (!m_folderQueue.empty()) {
    const auto [folder, path] = m_folderQueue.front();
    m_folderQueue.pop_front();
    // A damaged volume may file a folder inside itself; each is copied once.
    if (!copiedFolders.insert(folder.ownKey).second) continue;
    std::vector<FoundFileRecord> children;
    if (std::int32_t rc = ListFolder(&folder, FolderDepth(folder), children); rc != kErrorSuccess) result = rc;
    for (const FoundFileRecord& child : children) {
      const std::string target = path + "/" + SafeFileName(child.Name());
      result = CopyOut(child, child.IsFolder() ? target : UniquePath(target));
      if (result == ScanCancelled) {
        m_folderQueue.clear();
        return result;
      }
    }
  }
  return result;
}

std::int32_t CExFatEngineBase::Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
                                       std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  CopySink sink;
  sink.extractProgress = progress;
  sink.user = user;
  if (record == nullptr) {
    (void)sink.Progress(100, kErrorInvalidParameter);
    return kErrorInvalidParameter;
  }
  if (!m_open) {
    byteCount = 0;
    return kErrorInvalidHandle;
  }
  const std::string extension = LowerExtension(record->Name());
  std::string destination;
  const std::string logFolder = ScanFolderIndex::Instance().BaseFolder() + "/";
  if (ListHasExtension(PreviewDocumentTypes(), extension)) {
    destination = logFolder + SafeFileName(record->Name());
  } else if (ListHasExtension(CategoryTypes(FileCategory::kAudio), extension) ||
             ListHasExtension(CategoryTypes(FileCategory::kVideo), extension)) {
    destination = logFolder + "tmp.avi";
  } else if (ListHasExtension(CategoryTypes(FileCategory::kPicture), extension)) {
    destination = logFolder + "tmp.jpg";
  }
  if (destination.size() >= kExtractPathCapacity) destination.clear();
  path = destination;

  UniqueFd fd;
  if (!destination.empty()) {
    if (std::int32_t rc = CreateDestinationFolders(logFolder.substr(0, logFolder.size() - 1)); rc != kErrorSuccess) {
      (void)sink.Progress(100, rc);
      return rc;
    }
    ::unlink(destination.c_str());
    fd = UniqueFd(::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      const std::int32_t rc = LastErrorCode();
      (void)sink.Progress(100, rc);
      byteCount = 0;
      return rc;
    }
    sink.fd = fd.Get();
  } else {
    sink.memory = memory;
  }
  std::uint64_t limit = record->size;
  if (destination.empty()) limit = memory == nullptr ? 0 : std::min<std::uint64_t>(limit, byteCount);
  std::int32_t rc = CopyData(*record, limit, sink);
  if (rc != kErrorSuccess) {
    if (rc != ScanCancelled) (void)sink.Progress(100, rc);
    if (!destination.empty()) ::unlink(destination.c_str());
  }
  byteCount = destination.empty() ? static_cast<std::uint32_t>(sink.memoryFilled) : 0;
  return rc;
}

}  // namespace palisade
