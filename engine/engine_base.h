#pragma once
// What the engines over a volume and a scan log share: the scan folders they were handed, opening
// the medium (an image, a drive's window or any byte source), the callbacks, browsing the result
// through the scan log, and reading a found file's data: each engine names its runs
// (GetFileRuns), the run copier reads them (ReadFile).
//
// One set of return codes for the browsing: a root asked for at a depth other than 0 is 87; an
// engine with no log yet (nothing scanned or opened) lists, counts and finds nothing and answers
// 0, except GetFolderPath, which answers 87 for no log or no record; otherwise the log's own code.
// A pending record that cannot be written does not stop a listing: what the log holds is listed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "engine/scan_folders.h"
#include "engine/scanlog/scan_log_store.h"
#include "storage/disk_reader.h"

namespace palisade {

class CEngineBase : public IFileRecoveryParse {
 public:
  // Closes the log and the medium.
  ~CEngineBase() override;

  // The engines that read their volume's layout in OpenVolume: an image holds the volume from its
  // sector 0 in 512-byte sectors, a drive the window of sectorCount sectors from firstSector in its
  // own sector size. A volume already open stays as it is (0); else 0 or the code of OpenVolume.
  std::int32_t Open(const MediumWindow& window, std::uint16_t volumeId) override;
  // A volume held by any source (tests, fuzzers, benchmarks): it starts at the source's first
  // byte, in 512-byte sectors.
  [[nodiscard]] std::int32_t OpenSource(std::unique_ptr<ByteSource> source, std::uint16_t volumeId);

  std::int32_t SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t scale) override;
  // Kept for logs opened later too.
  std::int32_t SetListCallback(ListProgressCallback listProgress, void* user) override;
  std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t depth, std::vector<FoundFileRecord>& list) override;
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) override;
  // The records the log holds, those of a reopened log included.
  std::uint64_t GetFoundCount() override;
  std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) override;
  std::int32_t ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) override;
  // Both stream the scan log's main file.
  std::int32_t ForEachFile(const RecordVisitor& visit) override;
  std::int32_t ForEachRecord(const RecordVisitor& visit) override;
  // The record's runs read over the volume's medium by the run copier.
  std::int32_t ReadFile(const FoundFileRecord* record, const FileRuns& runs, std::uint64_t limit, RunSink& sink) override;
  // The preview file below the scan folders' base (its path in `path`) for the types that have
  // one (documents of the preview list, or for a carved file its document and archive
  // categories; pictures, audio and video), everything else into memory[0 .. byteCount).
  std::int32_t Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory, std::uint32_t& byteCount,
                       ExtractCallback progress, void* user) override;
  std::uint32_t LogRootKey() override;
  void AssumeLogRootKey(std::uint32_t key) override { m_assumedRootKey = key; }
  void ExpectWholeWalk() override {
    if (m_store) m_store->HoldMainFile();
  }

 protected:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CEngineBase(IScanFolders& folders);

  // Where the volume lies on the medium just opened.
  using VolumeWindow = MediumWindow;
  // Reads the layout of the volume on the medium m_reader now holds: 0 (and m_open set) or a code
  // (and the reader closed). Engines that open their own way leave it (50).
  [[nodiscard]] virtual std::int32_t OpenVolume(const VolumeWindow& window);
  // The own key the top level is filed under; 0 stands for the lowest key the log holds.
  [[nodiscard]] virtual std::uint32_t RootKey() const { return 0; }
  // The key a folder's children (nullptr: the root's) are filed under; 87 for a root at depth != 0.
  [[nodiscard]] std::int32_t FolderKeyOf(const FoundFileRecord* folder, std::int32_t depth, FolderKey& key) const;
  // Replaces the log by log `name` of the present scan folder: a saved one is read back; a fresh
  // one never adds to an older log of that name (two scans within one minute), whose files go first.
  [[nodiscard]] std::int32_t OpenStore(const std::string& name, bool fresh);
  // The scan callback with the records filed through the log so far; 0 without a callback.
  [[nodiscard]] std::int32_t ReportScan(std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                                        std::uint64_t position = 0, std::uint64_t total = 0);
  IScanFolders& m_folders;
  DiskReader m_reader;
  bool m_open = false;  // the volume is open: its files can be read
  std::uint16_t m_volumeId = 0;  // handed to every record found
  std::unique_ptr<scanlog::ScanLogStore> m_store;
  std::string m_logName;
  ScanProgressCallback m_scanProgress = nullptr;
  void* m_user = nullptr;
  std::int32_t m_scale = 100;
  ListProgressCallback m_listProgress = nullptr;
  void* m_listUser = nullptr;

 private:
  // The root's key while the volume is not open (AssumeLogRootKey); none: RootKey() as it stands.
  std::optional<std::uint32_t> m_assumedRootKey;
};

}  // namespace palisade
