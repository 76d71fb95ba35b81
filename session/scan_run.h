#pragma once
// One run of a scan over a source: new, continued (the caller answers whether an earlier stopped
// scan of the volume goes on), reopened (a finished scan of an unchanged volume, without reading it
// again), or stopped with its position saved. Run blocks; a front end calls it on a worker thread
// and hears of it through a ScanObserver, which that thread calls (a GUI marshals the calls to its
// own thread). Nothing here writes to a terminal.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/scan_registry.h"
#include "session/scan_result.h"
#include "session/source.h"

namespace palisade {
class IFileRecoveryParse;
}

namespace palisade::session {

class ScanResult;

enum class ScanPhase {
  kFileSystem,  // reading the volume's file system (no sector counts yet)
  kSectors,     // the pass over the volume's sectors
};

struct ScanProgress {
  ScanPhase phase = ScanPhase::kFileSystem;
  // 0..100, never moves back within one run: of a professional scan the share of the sector pass
  // done (0 while it reads the file system), of a fast scan the engine's estimate.
  int percent = 0;
  std::uint64_t sectorsDone = 0;     // kSectors only
  std::uint64_t sectorsTotal = 0;    // kSectors only
  std::uint64_t filesFound = 0;      // the same count the finished scan reports
  bool hasTimeLeft = false;          // false: the engine has no estimate to give
  std::uint32_t secondsLeft = 0;
};

// How far a pass came, in whole percent (rounded down: a stopped pass never reads 100).
[[nodiscard]] inline int PercentOf(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  return static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
}

// Called on the thread that runs the scan.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  virtual void OnProgress(const ScanProgress& progress) = 0;
  // Polled with every progress report; true stops the scan (its position is saved).
  [[nodiscard]] virtual bool StopRequested() { return false; }
  // For a front end that shows the files while the scan runs: asked with the reports of a
  // professional scan's sector pass how many more files it wants (0: none); the run hands
  // OnFilesSoFar at most that many of the files filed since it last did (see FilesSoFar for how
  // often), so a scan of a million files costs the front end only what it shows. The finished
  // scan's result is the one that counts: a file given here may still be folded into another.
  [[nodiscard]] virtual std::size_t FilesSoFarWanted() { return 0; }
  virtual void OnFilesSoFar(std::vector<FoundEntry> added) { (void)added; }
};

// What the volume's earlier scan is, when the run is opened.
enum class EarlierScan {
  kNone,      // a new scan
  kStopped,   // a professional scan that stopped part-way: ask whether to continue it
  kFinished,  // a professional scan that finished: it is reopened, not scanned again
};

enum class ScanEnd {
  kFinished,  // the scan ran to its end (or a finished one was reopened)
  kStopped,   // stopped by the observer or Cancel; the position is saved
  kFailed,    // see ScanOutcome::message
};

struct ScanOutcome {
  ScanEnd end = ScanEnd::kFailed;
  std::int32_t code = 0;            // the engine's code (0, ScanCancelled, or an error)
  std::string message;              // kFailed: why, in a user's words; else a warning, or ""
  std::int32_t saveError = 0;       // the run's results could not be saved (message says where):
                                    // this run has them, a later listing will not
  bool resumed = false;             // an earlier stopped scan was continued
  bool reopened = false;            // a finished scan was reopened
  std::uint64_t resumedAtSector = 0;
  std::uint64_t sectorsDone = 0;
  std::uint64_t filesFound = 0;     // files in the merged result's type lists
  bool keptPrevious = false;        // fast scan stopped or failed: the source's earlier scan stays
  bool fileSystemPhase = false;     // professional: the volume's own file system was read first
  std::string scanFolder;           // where the scan's logs are
  std::string logName;              // fast: the main log's name
  // Professional: carved files whose structure broke part-way and were looked for in pieces,
  // those put together, the clusters tried, the bytes the searches read, searches a limit ended.
  std::uint64_t piecesSearched = 0;
  std::uint64_t reassembled = 0;
  std::uint64_t piecesCandidates = 0;
  std::uint64_t piecesWorkBytes = 0;
  std::uint64_t piecesCutShort = 0;
};

class ScanRun {
 public:
  // Prepares a run (opens the engine, looks the earlier scan up). nullptr with a message when the
  // source cannot be read or holds no volume a scan of that mode understands; when a run of the
  // same source exists (in this process or another), the message says that one is running. The
  // source stays taken until this ScanRun is destroyed.
  [[nodiscard]] static std::unique_ptr<ScanRun> Open(const Source& source, ScanMode mode, std::string& error);
  ~ScanRun();
  ScanRun(const ScanRun&) = delete;
  ScanRun& operator=(const ScanRun&) = delete;

  [[nodiscard]] EarlierScan Earlier() const;
  // The saved position of the earlier scan (sectors done of sectors in all).
  [[nodiscard]] std::uint64_t EarlierSectorsDone() const;
  [[nodiscard]] std::uint64_t VolumeSectors() const;
  // Forget the earlier scan (stopped or finished) and start a new one. Call before Run.
  void StartOver();

  // Runs the scan to its end, to a stop, or to a failure. Call once.
  [[nodiscard]] ScanOutcome Run(ScanObserver& observer);
  // Asks a running scan to stop at its next report; safe from any thread and from a signal handler.
  void Cancel();

  // The result of a run that finished or stopped (a stopped professional scan's files so far; for
  // a stopped fast scan, the source's earlier fast scan when there is one); nullptr after a
  // failure or before Run. The run gives its engine up to the result.
  [[nodiscard]] std::unique_ptr<ScanResult> TakeResult();

  [[nodiscard]] const Source& GetSource() const;
  [[nodiscard]] ScanMode Mode() const;

 private:
  struct State;
  explicit ScanRun(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// The saved scan of a source opened for listing and copying, without scanning. nullptr with a
// message when there is none (naming the other mode when only that one exists).
[[nodiscard]] std::unique_ptr<ScanResult> OpenSavedResult(const Source& source, ScanMode mode, std::string& error);

}  // namespace palisade::session
