/*
 * Carries what engines over a volume have in common: a reader on the medium, a scan log store and
 * the callbacks. Open attaches the reader and leaves the layout to the derived OpenVolume;
 * OpenStore puts a log in place, which the browsing methods then query by folder key. Browsing
 * needs no open volume, while reading data needs an attached reader. Extract joins the derived
 * GetFileRuns with ReadFile and sends the bytes to a preview file or to the caller's memory.
 */
#include "engine/engine_base.h"

#include <algorithm>
#include <cstring>

#include "engine/file_runs/run_copier.h"
#include "engine/log_names.h"
#include "engine/preview_file.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"

namespace palisade {

CEngineBase::CEngineBase(IScanFolders& folders) : m_folders(folders) {}

CEngineBase::~CEngineBase() {
  if (m_store) m_store->CloseLog();
  CloseReader(m_reader);
}

std::int32_t CEngineBase::Open(const MediumWindow& window, std::uint16_t volumeId) {
  if (m_open) return kErrorSuccess;
  if (std::int32_t rc = AttachReader(m_reader, window); rc != kErrorSuccess) return rc;
  // Stored before OpenVolume runs, so an override can already use it. m_open is left to the
  // override: while it stays false, another Open attaches the reader again.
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

std::int32_t CEngineBase::SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t scale) {
  m_scanProgress = scanProgress;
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
  // The previous log is closed before any removal below, as it may be the very log whose files are
  // about to go.
  if (m_store) m_store->CloseLog();
  m_store = std::make_unique<scanlog::ScanLogStore>();
  m_store->SetListCallback(m_listProgress, m_listUser);
  m_logName = name;
  const std::string folder = m_folders.GetScanFolder();
  if (fresh) {
    const std::string at = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    // Results are ignored because usually there is nothing to remove. The relation and directory
    // files go along with the main one, so no part of an older log is joined to the new scan.
    for (const std::string& file : {name, RelationFileName(name), DirInfoFileName(name)}) (void)RemoveFile(at + file);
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
  // The assumed key counts only while the volume is closed; after that the derived engine's
  // RootKey() wins, even if a key was assumed earlier.
  key = FolderKey{!m_open && m_assumedRootKey ? *m_assumedRootKey : RootKey(), 0};
  return kErrorSuccess;
}

std::uint32_t CEngineBase::LogRootKey() { return !m_open && m_assumedRootKey ? *m_assumedRootKey : RootKey(); }

std::int32_t CEngineBase::ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                                     std::vector<FoundFileRecord>& list) {
  FolderKey key;
  // Checked before the store, so a root at a wrong depth is refused even when there is no log.
  // Without a log the caller's list is left as it was.
  if (std::int32_t rc = FolderKeyOf(folder, depth, key); rc != kErrorSuccess) return rc;
  if (!m_store) return kErrorSuccess;
  (void)m_store->FlushLog();
  return m_store->ListChildren(key, list);
}

std::int32_t CEngineBase::CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) {
  // Zeroed first, so that each early return leaves a count of 0.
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

std::int32_t CEngineBase::ReadFile(const FoundFileRecord* record, const FileRuns& runs, std::uint64_t limit,
                                  RunSink& sink) {
  // The record is only tested for null; what is read follows from runs and limit alone.
  if (record == nullptr) return kErrorInvalidParameter;
  if (!m_reader.IsOpen()) return kErrorInvalidHandle;
  return CopyRuns(*m_reader.handle, runs, limit, sink);
}

namespace {

// A preview's bytes: into its file, or into the caller's memory, with the preview callback's
// progress.
class PreviewSink final : public RunSink {
 public:
  PreviewSink(NativeHandle fd, std::uint8_t* memory, ExtractCallback progress, void* user)
      : m_fd(fd), m_memory(memory), m_progress(progress), m_user(user) {}

  // A descriptor of 0 or more selects the file, and m_filled then stays 0. In memory mode no bound
  // is tested here: the limit Extract gives to ReadFile has to keep the total within the buffer.
  std::int32_t Take(std::span<const std::uint8_t> bytes, std::span<const ByteRun> /*from*/) override {
    if (m_fd >= 0) return WriteAll(m_fd, bytes.data(), bytes.size());
    std::memcpy(m_memory + m_filled, bytes.data(), bytes.size());
    m_filled += bytes.size();
    return kErrorSuccess;
  }
  std::int32_t Progress(std::int32_t percent) override {
    return m_progress != nullptr ? m_progress(m_user, percent, kErrorSuccess) : 0;
  }
  [[nodiscard]] std::uint64_t Filled() const { return m_filled; }

 private:
  NativeHandle m_fd;
  std::uint8_t* m_memory;
  ExtractCallback m_progress;
  void* m_user;
  std::uint64_t m_filled = 0;
};

}  // namespace

std::int32_t CEngineBase::Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
                                  std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  // Every failure leaves through here: the callback gets 100 percent with the code, except after a
  // cancel, and byteCount becomes 0.
  const auto fail = [&](std::int32_t rc) {
    if (rc != ScanCancelled && progress != nullptr) (void)progress(user, 100, rc);
    byteCount = 0;
    return rc;
  };
  // byteCount carries the buffer size in and the bytes written out, so it is read before anything
  // overwrites it. A null buffer counts as size 0.
  const std::uint32_t capacity = memory != nullptr ? byteCount : 0;
  path.clear();
  if (record == nullptr) return fail(kErrorInvalidParameter);
  FileRuns runs;
  if (std::int32_t rc = GetFileRuns(record, runs); rc != kErrorSuccess) return fail(rc);
  const PreviewDocuments documents =
      record->engineKind == EngineKind::kFileType ? PreviewDocuments::kCategoryLists : PreviewDocuments::kPreviewList;
  const std::string destination = PreviewFilePath(m_folders.BaseFolder(), record->Name(), documents);
  FileHandle fd;
  if (!destination.empty()) {
    if (std::int32_t rc = CreatePreviewFile(destination, fd); rc != kErrorSuccess) return fail(rc);
  }
  PreviewSink sink(fd.Get(), memory, progress, user);
  // A file takes the whole record, memory only what fits: for a record of 5000 bytes and a buffer
  // of 4096, the limit is 5000 with a file and 4096 without.
  const std::uint64_t limit = fd.Valid() ? record->size : std::min<std::uint64_t>(record->size, capacity);
  std::int32_t rc = ReadFile(record, runs, limit, sink);
  // A write error may surface only at close, so the close counts towards success.
  if (rc == kErrorSuccess && fd.Valid()) rc = fd.Close();
  if (rc != kErrorSuccess) {
    // The handle is let go before the removal, so that no partly written preview stays behind.
    fd.Reset();
    if (!destination.empty()) (void)RemoveFile(destination);
    return fail(rc);
  }
  path = destination;
  // A count of 0 with a path set means the data is in the file. The cast cannot cut the value, as
  // the limit came from a 32-bit capacity.
  byteCount = destination.empty() ? static_cast<std::uint32_t>(sink.Filled()) : 0;
  return kErrorSuccess;
}

}  // namespace palisade
