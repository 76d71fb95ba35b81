#pragma once
// The combined professional engine: what a professional scan of any volume runs. It owns the
// members of the sector pass (the searches the factory makes, see sector_search.h), plus the fast
// engine of the volume's own file system (none when it is not recognised). A scan first runs the
// fast engine over the volume's metadata, then reads the volume (only its free space when the fast
// engine can tell) once, in 64 KiB pieces, offering each piece and its sectors to the searches
// (sector_pass.h). How far the pass came is kept in the scan folder index, so a stopped scan
// continues where it stopped and a finished one is reopened from its logs without reading the
// volume again (resume.cpp). Every later request about a found entry goes to the engine that made
// it, by its engine kind.
//
// One result, every found file once (merged_result.h). The sector pass does not let the searches
// file the directory sectors and file records whose entries the fast engine already listed (a
// deleted folder the file system still reaches is not found a second time as a lost one).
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

#include "engine/file_recovery_parse.h"
#include "engine/fs_detection.h"
#include "engine/pass/checkpoint.h"
#include "engine/pass/merged_result.h"
#include "engine/pass/sector_pass.h"
#include "engine/pass/sector_search.h"
#include "engine/scan_folders.h"
#include "storage/disk_reader.h"

namespace palisade::pass {

class CProfessionalRecovery final : public IFileRecoveryParse {
 public:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CProfessionalRecovery(IScanFolders& folders);
  ~CProfessionalRecovery() override;

  // Every member and the fast engine share the window's medium. The members read their volume's
  // layout when a request first needs it (a scan, a file of theirs, the start of a listed file's
  // data); until then they answer from their logs.
  std::int32_t Open(const MediumWindow& window, std::uint16_t volumeId) override;
  // The same for a saved scan whose volume is known: the fast engine is made from it and reads
  // nothing of the volume either until a request needs it.
  std::int32_t OpenDeferred(const MediumWindow& window, std::uint16_t volumeId, const KnownVolume& known);
  std::int32_t SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t scale) override;
  // Runs, continues or reopens the volume's professional scan (the argument is not used).
  std::int32_t Scan(const char* logName) override;
  std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                          std::vector<FoundFileRecord>& list) override;
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) override;
  std::uint64_t GetFoundCount() override;
  std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) override;
  // The member engine that found the record answers, the record clipped to its volume.
  std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs) override;
  std::int32_t ReadFile(const FoundFileRecord* record, const FileRuns& runs, std::uint64_t limit, RunSink& sink) override;
  std::int32_t Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory, std::uint32_t& byteCount,
                       ExtractCallback progress, void* user) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t SetListCallback(ListProgressCallback listProgress, void* user) override;
  // Every engine's files of the filter's types, covered carved files left out.
  std::int32_t ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) override;
  std::int32_t BuildAllocationMap() override;
  // The fast engine's.
  std::uint32_t LogRootKey() override;
  void ExpectWholeWalk() override;

  // The merged result streamed from the logs: the fast engine's, every search's, and the carved
  // files that no listed file covers. Counts by type over ForEachFile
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
  [[nodiscard]] std::uint64_t VolumeSectorCount() const { return m_medium.sectorCount; }
  [[nodiscard]] std::uint32_t BytesPerSector() const { return m_medium.bytesPerSector; }
  // How often the pass saves its position and flushes the carved records (5 s; tests use less).
  void SetCheckpointInterval(std::chrono::milliseconds interval) { m_checkpointInterval = interval; }
  // Worker threads that read ahead of the sector pass and run its stateless tests (0: the pass
  // reads and tests every sector itself). The result is the same either way.
  void SetPassThreads(unsigned threads) { m_passThreads = threads; }
  // Carved headers whose structure failed at once, and carved files whose length the workers
  // worked out (the pass sized the others itself).
  [[nodiscard]] std::uint64_t HeadersRejected() const;
  [[nodiscard]] std::uint64_t FilesSizedAhead() const;
  // What the carver's searches for the pieces of files whose structure broke did in this run.
  [[nodiscard]] SearchStatistics PieceSearches() const;

 private:
  [[nodiscard]] static unsigned DefaultPassThreads();
  std::int32_t OpenOn(const MediumWindow& window, std::uint16_t volumeId, const std::optional<KnownVolume>& known);
  // Opens member i on the medium, once; one begun on a saved scan's log before is begun on it
  // again, now over its volume.
  void OpenMember(std::size_t i);
  void EnsureMembersOpen();
  // The engine that made the record, ready to read its data.
  [[nodiscard]] IFileRecoveryParse* MemberEngineOf(const FoundFileRecord& record);
  void LookUpSavedScan();
  // The volume as the scan folders know it.
  [[nodiscard]] ScannedVolume Volume() const;
  [[nodiscard]] bool IsFinishedScan() const { return m_resume && m_record.position.extentLength == 0; }
  std::int32_t RunFastPhase(bool& extentMode);
  // Begins every member with its log in scanFolder (a resumed scan's, else a new one).
  std::int32_t BeginMembers(const std::string& scanFolder, bool reading);
  // The pass over the volume from where state stands, with the members' state reported as it goes.
  std::int32_t RunSectorPass(bool extentMode, PassState& state);
  // A crashed run's logs cut back to its checkpoint, and the counts a new run begins with.
  void CutBackToCheckpoint(const PassCheckpoint& checkpoint);
  [[nodiscard]] std::vector<LogCount> HeldCountsNow();
  [[nodiscard]] std::string LogNameIn(const std::string& folder, const char* prefix) const;
  // The sectors whose entries the fast engine listed: its records' entry sectors and what the
  // members say those records hold besides.
  void CollectFastSectors();
  void SaveCheckpoint(const PassState& state);
  // The members report through this, so that what they show during the pass is the count of the
  // merged result.
  static std::int32_t RelayScan(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                                std::uint64_t position, std::uint64_t total, std::uint64_t filesFound,
                                std::int32_t reserved);

  IScanFolders& m_folders;
  PassMedium m_medium;
  DiskReader m_reader;
  // The members, as the factory made them, in the result's order; m_searches points at them.
  std::vector<std::unique_ptr<ISectorSearch>> m_members;
  std::vector<ISectorSearch*> m_searches;
  std::vector<bool> m_memberOpen;    // per search: opened on the medium
  std::vector<bool> m_begunClosed;   // per search: begun on a saved log before it was open
  std::unique_ptr<IFileRecoveryParse> m_fast;
  MergedResult m_result{m_fast, m_searches};
  ScanProgressCallback m_scanProgress = nullptr;
  void* m_user = nullptr;
  bool m_resume = false;
  std::int32_t m_saveError = 0;
  SavedScan m_record;
  std::string m_mountPoint;  // of a disk volume, "" when not mounted
  // The file a saved scan is found by: the image, or the image file behind a drive number (two
  // images of disks alike would share drive, start and count); "" for a real drive.
  std::string m_savedScanKey;
  // Of a real drive's volume, taken at open: a saved scan of another volume at the same place is
  // not reopened.
  std::string m_fingerprint;
  ListedSectors m_fastSectors;
  const PassState* m_pass = nullptr;  // the pass running now, if any
  std::string m_scanFolder;
  PassCheckpoint m_run;  // where this run's held searches began, and their counts then
  std::chrono::milliseconds m_checkpointInterval{5000};
  unsigned m_passThreads = DefaultPassThreads();
};

}  // namespace palisade::pass
