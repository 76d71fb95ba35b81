#pragma once
// The combined professional engine: what a professional scan of any volume runs. It owns the
// professional FAT and NTFS engines and the carver, plus the fast engine of the volume's own file
// system (none when it is not recognised). A scan first runs the fast engine over the volume's
// metadata, then reads the volume (only its free space when the fast engine can tell) once, in
// 64 KiB pieces, offering every sector to the NTFS record test, the FAT directory tests and the
// carver, and every piece to the exFAT entry-set search (exFAT volumes only). How far the pass came is kept in the scan folder index, so a stopped scan continues where
// it stopped and a finished one is reopened from its logs without reading the volume again. Every
// later request about a found entry goes to the engine that made it, by its engine kind.
//
// One result, every found file once. The sector pass does not offer the professional engines the
// directory sectors and file records whose entries the fast engine already listed (a deleted folder
// the file system still reaches is not found a second time as a lost one). A carved file is left out
// of every listing, count and walk when a listed file covers it: an intact one (its content check
// passed) whose data starts at the carved file's first sector. A damaged listed file never hides a
// carved copy, which may hold the right bytes.
//
// Progress is durable: during the pass the logs are flushed and the position saved every few
// seconds, so a killed scan loses at most that. A resume first cuts the logs back to what the
// saved position had filed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/carving/file_type_recovery.h"
#include "engine/exfat/professional_exfat_recovery.h"
#include "engine/fat/professional_fat_recovery.h"
#include "engine/file_recovery_parse.h"
#include "engine/scan_folders.h"
#include "engine/pass_checkpoint.h"
#include "engine/ntfs/professional_ntfs_recovery.h"
#include "storage/disk_reader.h"

namespace palisade {

class CProfessionalRecovery final : public IFileRecoveryParse {
 public:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CProfessionalRecovery(IScanFolders& folders);
  ~CProfessionalRecovery() override;

  std::int32_t OpenImage(const std::string& path, std::uint16_t volumeId) override;
  std::int32_t OpenDisk(std::int32_t drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                        std::uint16_t volumeId) override;
  std::int32_t SetCallbacks(ScanProgressCallback scanProgress, CopyProgressCallback copyProgress, void* user,
                            std::int32_t scale) override;
  // Runs, continues or reopens the volume's professional scan (the argument is not used).
  std::int32_t Scan(const char* logName) override;
  std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                          std::vector<FoundFileRecord>& list) override;
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) override;
  std::uint64_t GetFoundCount() override;
  std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) override;
  std::int32_t Recover(const FoundFileRecord* record, const std::string& destination, std::int32_t baseDepth) override;
  std::int32_t GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t SetListCallback(ListProgressCallback listProgress, void* user) override;
  // Every engine's files of the filter's types, covered carved files left out.
  std::int32_t ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) override;
  std::int32_t BuildAllocationMap() override;
  std::int32_t Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory, std::uint32_t& byteCount,
                       ExtractCallback progress, void* user) override;

  // The merged result streamed from the logs: the fast engine's, the professional FAT and NTFS
  // engines' and the carved files that no listed file covers. Counts by type over ForEachFile
  // agree with ListByType and with CountFiles of the root (hidden pictures aside, which CountFiles
  // counts and the listings leave out).
  std::int32_t ForEachFile(const RecordVisitor& visit) override;
  std::int32_t ForEachRecord(const RecordVisitor& visit) override;
  // True when a listed file covers this carved record (always false for other kinds).
  [[nodiscard]] bool IsCoveredCarve(const FoundFileRecord& record);

  // True when the scan folders held a scan of this very volume at open: Scan continues it (or
  // reopens it when it had finished).
  [[nodiscard]] bool Resuming() const { return m_resume; }
  // The saved position of that scan (all zero for a new one).
  [[nodiscard]] const ResumePosition& SavedPosition() const { return m_record.position; }
  // The first failure to save the last Scan's results (its logs, its position), 0 when they were
  // saved: a scan that could not save still returns its own result, and the caller says so.
  [[nodiscard]] std::int32_t SaveError() const { return m_saveError; }
  // Forgets the earlier scan and deletes its folder: the next Scan starts a new one.
  void DiscardSavedScan();
  // Opens the logs of the earlier scan (finished or stopped) so that listing, counting and copying
  // work over its result, without scanning or reading the volume. 87 when there is none.
  [[nodiscard]] std::int32_t ReopenSavedScan();
  [[nodiscard]] bool HasFastEngine() const { return m_fast != nullptr; }
  [[nodiscard]] std::uint64_t VolumeSectorCount() const { return m_sectorCount; }
  [[nodiscard]] std::uint32_t BytesPerSector() const { return m_bytesPerSector; }
  // How often the pass saves its position and flushes the carved records (5 s; tests use less).
  void SetCheckpointInterval(std::chrono::milliseconds interval) { m_checkpointInterval = interval; }
  // Worker threads that read ahead of the sector pass and run its stateless tests (0: the pass
  // reads and tests every sector itself). The result is the same either way.
  void SetPassThreads(unsigned threads) { m_passThreads = threads; }
  // Carved headers whose structure failed at once, and carved files whose length the workers
  // worked out (the pass sized the others itself).
  [[nodiscard]] std::uint64_t HeadersRejected() const { return m_carver.HeadersRejected(); }
  [[nodiscard]] std::uint64_t FilesSizedAhead() const { return m_carver.SizedAheadCount(); }

 private:
  class PassHandlers;
  struct PassState;
  [[nodiscard]] static unsigned DefaultPassThreads();
  void LookUpSavedScan();
  // The volume as the scan folders know it.
  [[nodiscard]] ScannedVolume Volume() const;
  [[nodiscard]] bool IsFinishedScan() const { return m_resume && m_record.position.extentLength == 0; }
  std::int32_t RunFastPhase(bool& extentMode);
  std::int32_t BeginProfessionalLogs(const std::string& scanFolder);
  std::int32_t RunSectorPass(bool extentMode, PassState& state);
  [[nodiscard]] IFileRecoveryParse* EngineOf(const FoundFileRecord& record, bool withCarver);
  [[nodiscard]] std::string LogNameIn(const std::string& folder, const char* prefix) const;
  // The sectors whose entries the fast engine listed: its records' entry sectors and the first
  // cluster of each FAT folder it read.
  void CollectFastSectors();
  [[nodiscard]] bool FastEngineRead(std::uint64_t sector) const;
  // Where a listed file's data starts (absolute sector); none when that cannot be told.
  [[nodiscard]] std::optional<std::uint64_t> DataStartOf(const FoundFileRecord& record);
  // Whole records in the scan folder's log of that prefix, as its main file holds them.
  [[nodiscard]] std::uint32_t RecordsInLog(const char* prefix) const;
  // Cuts the scan folder's log of that prefix back to keep records.
  void CutBackLog(const char* prefix, std::uint32_t keep) const;
  void SaveCheckpoint(const PassState& state);
  // Builds the covered carved record ids once per result.
  void EnsureMerge();
  // The files the merged result holds so far: what the scan reports while it runs.
  [[nodiscard]] std::uint64_t RunningFileCount();
  // The carver reports through these, so that what it shows while it sizes a file is that count.
  static std::int32_t RelayCarverScan(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                                      std::uint64_t position, std::uint64_t total, std::uint64_t filesFound,
                                      std::int32_t reserved);
  static std::int32_t RelayCarverCopy(void* user, std::int32_t percent, std::int32_t hundred, std::int32_t error,
                                      const std::string& destination);
  // The files the merged result holds, counted over the logs now.
  [[nodiscard]] std::uint64_t MergedFileCount();
  // A record as handed out: its size no larger than the volume it lies on.
  [[nodiscard]] FoundFileRecord ClippedToVolume(const FoundFileRecord& record) const;

  IScanFolders& m_folders;
  std::uint16_t m_volumeId = 0;
  std::uint32_t m_bytesPerSector = kDefaultSectorBytes;
  std::int32_t m_drive = 0;
  std::uint64_t m_volumeStart = 0;
  std::uint64_t m_sectorCount = 0;
  DiskReader m_reader;
  CProfessionalFatRecovery m_fat;
  CProfessionalExFatRecovery m_exfat;
  CProfessionalNtfsRecovery m_ntfs;
  CFileTypeRecovery m_carver;
  std::unique_ptr<IFileRecoveryParse> m_fast;
  std::int32_t m_scale = 90;
  ScanProgressCallback m_scanProgress = nullptr;
  CopyProgressCallback m_copyProgress = nullptr;
  ListProgressCallback m_listProgress = nullptr;
  void* m_listUser = nullptr;
  void* m_user = nullptr;
  bool m_resume = false;
  std::int32_t m_saveError = 0;
  SavedScan m_record;
  std::string m_imagePath;
  std::string m_mountPoint;  // of a disk volume, "" when not mounted
  // The file a saved scan is found by: the image, or the image file behind a drive number (two
  // images of disks alike would share drive, start and count); "" for a real drive.
  std::string m_savedScanKey;
  // Of a real drive's volume, taken at open: a saved scan of another volume at the same place is
  // not reopened.
  std::string m_fingerprint;
  std::vector<std::uint64_t> m_fastSectors;  // sorted
  std::vector<std::uint32_t> m_coveredCarves;  // carver record ids, sorted
  bool m_mergeReady = false;
  // The last count of the merged result during a pass, the records filed then, and when the next
  // count may be made.
  std::uint64_t m_countedFiles = 0;
  std::uint64_t m_countedRecords = UINT64_MAX;
  std::chrono::steady_clock::time_point m_nextCount{};
  const PassState* m_pass = nullptr;  // the pass running now, if any
  std::string m_scanFolder;
  PassCheckpoint m_run;  // where this run's folder searches began
  std::chrono::milliseconds m_checkpointInterval{5000};
  unsigned m_passThreads = DefaultPassThreads();
};

}  // namespace palisade
