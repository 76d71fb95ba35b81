#include "engine/engine_base.h"

#include <unistd.h>

#include "engine/log_names.h"
#include "platform/error_codes.h"

namespace palisade {

CEngineBase::CEngineBase(IScanFolders& folders) : m_folders(folders) {}

CEngineBase::~CEngineBase() {
  if (m_store) m_store->CloseLog();
  CloseReader(m_reader);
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
  m_store = std::make_unique<ScanLogStore>();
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
  return m_store ? m_store->ForEachRecord(visit, ScanLogStore::RecordSet::kAll) : kErrorSuccess;
}

}  // namespace palisade
