#include "engine/engine_base.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/log_names.h"
#include "engine/recovery_destination.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace palisade {

CEngineBase::CEngineBase(IScanFolders& folders) : m_folders(folders) {}

CEngineBase::~CEngineBase() {
  if (m_store) m_store->CloseLog();
  CloseReader(m_reader);
}

std::int32_t CEngineBase::Open(const MediumWindow& window, std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  if (std::int32_t rc = AttachReader(m_reader, window); rc != kErrorSuccess) return rc;
  m_volumeId = volumeId;
  return OpenVolume(window);
}

std::int32_t CEngineBase::OpenSource(std::unique_ptr<ByteSource> source, std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = MediumOfSource(std::move(source), medium); rc != kErrorSuccess) return rc;
  return Open(ImageWindow(std::move(medium)), volumeId);
}

std::int32_t CEngineBase::OpenVolume(const VolumeWindow& /*window*/) {
  CloseReader(m_reader);
  return kErrorNotSupported;
}

std::int32_t CEngineBase::SetCallbacks(ScanProgressCallback scanProgress, CopyProgressCallback copyProgress,
                                       void* user, std::int32_t scale) {
  m_scanProgress = scanProgress;
  m_copyProgress = copyProgress;
  m_user = user;
  m_scale = scale;
  return kErrorSuccess;
}

std::int32_t CEngineBase::SetListCallback(ListProgressCallback listProgress, void* user) {
  m_listProgress = listProgress;
  m_listUser = user;
  if (m_store) m_store->SetListCallback(listProgress, user);
  return kErrorSuccess;
}

std::int32_t CEngineBase::OpenStore(const std::string& name, bool fresh) {
  if (m_store) m_store->CloseLog();
  m_store = std::make_unique<scanlog::ScanLogStore>();
  m_store->SetListCallback(m_listProgress, m_listUser);
  m_logName = name;
  const std::string folder = m_folders.GetScanFolder();
  if (fresh) {
    const std::string at = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& file : {name, RelationFileName(name), DirInfoFileName(name)}) ::unlink((at + file).c_str());
  }
  return m_store->OpenLogIn(folder, name);
}

std::int32_t CEngineBase::ReportScan(std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                                     std::uint64_t position, std::uint64_t total) {
  if (m_scanProgress == nullptr) return 0;
  const std::uint64_t found = m_store ? m_store->RecordCount() : 0;
  return m_scanProgress(m_user, progress, scale, secondsLeft, position, total, found, 0);
}

std::int32_t CEngineBase::FolderKeyOf(const FoundFileRecord* folder, std::int32_t depth, FolderKey& key) const {
  if (folder != nullptr) {
    key = FolderKey{folder->ownKey, depth};
    return kErrorSuccess;
  }
  if (depth != 0) return kErrorInvalidParameter;
  key = FolderKey{RootKey(), 0};
  return kErrorSuccess;
}

std::int32_t CEngineBase::ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                                     std::vector<FoundFileRecord>& list) {
  FolderKey key;
  if (std::int32_t rc = FolderKeyOf(folder, depth, key); rc != kErrorSuccess) return rc;
  if (!m_store) return kErrorSuccess;
  (void)m_store->FlushLog();
  return m_store->ListChildren(key, list);
}

std::int32_t CEngineBase::CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) {
  count = 0;
  FolderKey key;
  if (std::int32_t rc = FolderKeyOf(folder, depth, key); rc != kErrorSuccess) return rc;
  if (!m_store) return kErrorSuccess;
  (void)m_store->FlushLog();
  return m_store->CountBelow(key, count);
}

std::uint64_t CEngineBase::GetFoundCount() { return m_store ? m_store->StoredRecordCount() : 0; }

std::int32_t CEngineBase::GetFolderPath(const FoundFileRecord* record, std::string& path) {
  path.clear();
  if (record == nullptr || !m_store) return kErrorInvalidParameter;
  (void)m_store->FlushLog();
  return m_store->FolderPath(record, path);
}

std::int32_t CEngineBase::ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) {
  return m_store ? m_store->SearchByType(filter, list) : kErrorSuccess;
}

std::int32_t CEngineBase::ForEachFile(const RecordVisitor& visit) {
  return m_store ? m_store->ForEachRecord(visit) : kErrorSuccess;
}

std::int32_t CEngineBase::ForEachRecord(const RecordVisitor& visit) {
  return m_store ? m_store->ForEachRecord(visit, scanlog::ScanLogStore::RecordSet::kAll) : kErrorSuccess;
}

std::int32_t CEngineBase::CopySink::Write(const std::uint8_t* bytes, std::size_t count) {
  if (fd < 0) {
    std::memcpy(memory + memoryFilled, bytes, count);
    memoryFilled += count;
    return kErrorSuccess;
  }
  return WriteAll(fd, bytes, count);
}

std::int32_t CEngineBase::CopySink::Progress(std::int32_t percent, std::int32_t error) const {
  if (copyProgress != nullptr) return copyProgress(user, percent, 100, error, target);
  if (extractProgress != nullptr) return extractProgress(user, percent, error);
  return 0;
}

std::int32_t CEngineBase::CopyData(const FoundFileRecord& /*record*/, std::uint64_t /*byteLimit*/, CopySink& /*sink*/) {
  return kErrorNotSupported;
}

std::int32_t CEngineBase::ChildDepth(const FoundFileRecord& /*folder*/) { return 1; }

std::int32_t CEngineBase::CopyOut(const FoundFileRecord& record, const std::string& target) {
  CopySink sink;
  sink.target = target;
  sink.copyProgress = m_copyProgress;
  sink.user = m_user;
  if (record.IsFolder()) {
    UniqueFd folder;
    if (std::int32_t rc = OpenRecoveryFolder(target, folder); rc != kErrorSuccess) {
      (void)sink.Progress(100, rc);
      return rc;
    }
    m_folderQueue.emplace_back(record, target);
    return kErrorSuccess;
  }
  RecoveredFile file;
  if (std::int32_t rc = file.Create(target); rc != kErrorSuccess) {
    (void)sink.Progress(100, rc);
    return rc;
  }
  sink.target = file.Path();
  sink.fd = file.Fd();
  std::int32_t rc = CopyData(record, record.size, sink);
  if (rc == kErrorSuccess) rc = file.Close();
  // A stopped copy or a full destination leaves no half-written file behind.
  if (rc == ScanCancelled || rc == kErrorDiskFull) file.Remove();
  if (rc != kErrorSuccess && rc != ScanCancelled) (void)sink.Progress(100, rc);
  return rc;
}

std::int32_t CEngineBase::Recover(const FoundFileRecord* record, const std::string& destination,
                                  std::int32_t /*baseDepth*/) {
  if (record == nullptr || destination.empty()) return kErrorInvalidParameter;
  if (!m_open) return kErrorInvalidHandle;
  if (!record->IsFolder()) return CopyOut(*record, destination);
  UniqueFd top;
  if (std::int32_t rc = OpenRecoveryFolder(destination, top); rc != kErrorSuccess) return rc;
  m_folderQueue.clear();
  m_folderQueue.emplace_back(*record, destination);
  std::int32_t result = kErrorSuccess;
  std::unordered_set<std::uint32_t> copiedFolders;
  while (!m_folderQueue.empty()) {
    const auto [folder, path] = m_folderQueue.front();
    m_folderQueue.pop_front();
    // A damaged volume may file a folder inside itself; each is copied once.
    if (!copiedFolders.insert(folder.ownKey).second) continue;
    // Children are listed under the key the scan filed them with.
    std::vector<FoundFileRecord> children;
    if (std::int32_t rc = ListFolder(&folder, ChildDepth(folder), children); rc != kErrorSuccess) result = rc;
    for (const FoundFileRecord& child : children) {
      result = CopyOut(child, path + "/" + SafeFileName(child.Name()));
      if (result == ScanCancelled) {
        m_folderQueue.clear();
        return result;
      }
    }
  }
  return result;
}

std::int32_t CEngineBase::Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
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
  const std::string destination =
      PreviewFilePath(m_folders.BaseFolder(), record->Name(), PreviewDocuments::kPreviewList);
  path = destination;

  UniqueFd fd;
  if (!destination.empty()) {
    if (std::int32_t rc = CreatePreviewFile(destination, fd); rc != kErrorSuccess) {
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
