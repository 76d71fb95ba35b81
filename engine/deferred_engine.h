#pragma once
// An engine whose volume is opened when a request first needs it: a scan, a file's runs or data,
// the free space. Until then it answers from the logs alone (reopening a saved log, listing,
// counting, walking the records), so that a listing of a saved scan reads nothing of the volume.
// The root is listed under the key the saved scan kept (KnownVolume::rootKey); without one, a
// request about the root opens the volume first, as its layout tells the key.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"

namespace palisade {

class DeferredEngine final : public IFileRecoveryParse {
 public:
  DeferredEngine(std::unique_ptr<IFileRecoveryParse> engine, std::optional<std::uint32_t> rootKey);

  // Keeps the window; the engine opens it when first needed. 0 (an open that fails later leaves the
  // engine finding nothing, as a failed Open does).
  std::int32_t Open(const MediumWindow& window, std::uint16_t volumeId) override;
  std::int32_t SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t scale) override;
  // A saved log (logName set) is opened without the volume; a new scan opens it first.
  std::int32_t Scan(const char* logName) override;
  std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t depth, std::vector<FoundFileRecord>& list) override;
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) override;
  std::uint64_t GetFoundCount() override;
  std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t SetListCallback(ListProgressCallback listProgress, void* user) override;
  std::int32_t ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) override;
  std::int32_t BuildAllocationMap() override;
  std::int32_t ForEachFile(const RecordVisitor& visit) override;
  std::int32_t ForEachRecord(const RecordVisitor& visit) override;
  std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs) override;
  std::int32_t ReadFile(const FoundFileRecord* record, const FileRuns& runs, std::uint64_t limit, RunSink& sink) override;
  std::int32_t Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory, std::uint32_t& byteCount,
                       ExtractCallback progress, void* user) override;
  std::uint32_t LogRootKey() override;
  void AssumeLogRootKey(std::uint32_t key) override;
  void ExpectWholeWalk() override { m_engine->ExpectWholeWalk(); }

 private:
  // Opens the volume once (when a window was given).
  IFileRecoveryParse& Opened();
  // The engine as it is for a request about folder: opened first when it is the root and no key
  // stands in for the layout's.
  IFileRecoveryParse& ForFolder(const FoundFileRecord* folder);

  std::unique_ptr<IFileRecoveryParse> m_engine;
  std::optional<std::uint32_t> m_rootKey;
  std::optional<MediumWindow> m_window;
  std::uint16_t m_volumeId = 0;
  bool m_opened = false;
};

}  // namespace palisade
