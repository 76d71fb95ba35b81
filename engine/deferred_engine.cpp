/*
 * Wraps another engine and passes each request on to it, performing the postponed open of the
 * volume on the way only where the request calls for it. Requests for free space, runs, data or a
 * new scan go through Opened(), which hands the kept window to the engine the first time. Folder
 * requests choose through ForFolder(), and the rest reach the engine as it stands. The root key
 * decides whether a request about the root can be answered while the volume is still closed.
 */
#include "engine/deferred_engine.h"

#include <utility>

namespace palisade {

DeferredEngine::DeferredEngine(std::unique_ptr<IFileRecoveryParse> engine, std::optional<std::uint32_t> rootKey)
    : m_engine(std::move(engine)), m_rootKey(rootKey) {
  if (m_rootKey) m_engine->AssumeLogRootKey(*m_rootKey);
}

std::int32_t DeferredEngine::Open(const MediumWindow& window, std::uint16_t volumeId) {
  // Once the postponed open has been tried, the engine decides what another Open means. Before
  // that, a second call merely replaces the window kept for later.
  if (m_opened) return m_engine->Open(window, volumeId);
  m_window = window;
  m_volumeId = volumeId;
  return kErrorSuccess;
}

IFileRecoveryParse& DeferredEngine::Opened() {
  if (!m_opened && m_window) {
    // Set before the attempt, so a failed open is not repeated by each later request; its code is
    // dropped and the request gets the engine's own answer.
    m_opened = true;
    (void)m_engine->Open(*m_window, m_volumeId);
  }
  return *m_engine;
}

IFileRecoveryParse& DeferredEngine::ForFolder(const FoundFileRecord* folder) {
  return folder == nullptr && !m_rootKey ? Opened() : *m_engine;
}

std::int32_t DeferredEngine::SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t scale) {
  return m_engine->SetCallbacks(scanProgress, user, scale);
}

std::int32_t DeferredEngine::Scan(const char* logName) {
  return logName != nullptr ? m_engine->Scan(logName) : Opened().Scan(nullptr);
}

std::int32_t DeferredEngine::ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                                        std::vector<FoundFileRecord>& list) {
  return ForFolder(folder).ListFolder(folder, depth, list);
}

std::int32_t DeferredEngine::CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) {
  return ForFolder(folder).CountFiles(folder, depth, count);
}

std::uint64_t DeferredEngine::GetFoundCount() { return m_engine->GetFoundCount(); }

std::int32_t DeferredEngine::GetFolderPath(const FoundFileRecord* record, std::string& path) {
  return m_engine->GetFolderPath(record, path);
}

std::int32_t DeferredEngine::NextFreeRange(std::uint64_t& position, std::uint64_t& length) {
  return Opened().NextFreeRange(position, length);
}

std::int32_t DeferredEngine::SetListCallback(ListProgressCallback listProgress, void* user) {
  return m_engine->SetListCallback(listProgress, user);
}

std::int32_t DeferredEngine::ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) {
  return m_engine->ListByType(filter, list);
}

std::int32_t DeferredEngine::BuildAllocationMap() { return Opened().BuildAllocationMap(); }

std::int32_t DeferredEngine::ForEachFile(const RecordVisitor& visit) { return m_engine->ForEachFile(visit); }

std::int32_t DeferredEngine::ForEachRecord(const RecordVisitor& visit) { return m_engine->ForEachRecord(visit); }

std::int32_t DeferredEngine::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  return Opened().GetFileRuns(record, runs);
}

std::int32_t DeferredEngine::ReadFile(const FoundFileRecord* record, const FileRuns& runs, std::uint64_t limit,
                                      RunSink& sink) {
  return Opened().ReadFile(record, runs, limit, sink);
}

std::int32_t DeferredEngine::Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
                                     std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  return Opened().Extract(record, path, memory, byteCount, progress, user);
}

// Even with a key held the engine is asked, since an opened CEngineBase answers with its layout's
// key instead of the assumed one.
std::uint32_t DeferredEngine::LogRootKey() { return m_rootKey ? m_engine->LogRootKey() : Opened().LogRootKey(); }

void DeferredEngine::AssumeLogRootKey(std::uint32_t key) {
  // Kept here as well, so that root requests from now on no longer open the volume.
  m_rootKey = key;
  m_engine->AssumeLogRootKey(key);
}

}  // namespace palisade
