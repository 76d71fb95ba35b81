#pragma once
// Copying chosen files and folders out of a scan result into a destination folder, with an honest
// outcome per file. Folders are made before their files, files found by name are copied before
// carved ones, names are made safe and unique, and each copy gets the found entry's modification
// and access times (folders after their contents). A destination on the volume being recovered is
// refused before anything is written; a full destination stops the job at once; a cancel names
// and removes the file it left half-written. Nothing is ever written to the source.
//
// Run blocks; a front end calls it on a worker thread and hears of it through a RecoveryObserver.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/judge_copy.h"
#include "session/scan_result.h"
#include "session/tick_set.h"

namespace palisade::session {

struct FileOutcome {
  std::string sourcePath;       // the entry's path in the scan ("DCIM/100CANON/IMG_0013.JPG")
  std::string destinationPath;  // where the copy went ("" when none was made)
  FileStatus status = FileStatus::kFailed;
  std::int32_t code = 0;        // the failure's code (0 for recovered and damaged)
  std::string reason;           // damaged or failed: why, in a user's words
  std::uint64_t size = 0;       // the size the entry records
  std::uint64_t bytesWritten = 0;
  std::string sha256;           // of the copy, lower-case hex ("" when none was made)
  bool runsKnown = false;       // the engine told where the file's data lies on the source
  // The runs the copy read (empty for an empty file or data kept in its record); for a file not
  // copied, where its data lies.
  std::vector<ByteRun> byteRuns;
  FoundFileRecord record;
};

enum class Layout {
  kCategoryFolders,  // destination/photo/..., destination/document/... by each file's type; a
                     // chosen folder as destination/<its name>/ with its tree
  kOriginalFolders,  // destination/<its folders on the medium>/name
};

// The default format check: a file copied through file-system records whose bytes break the
// structure of the format its extension names (a fragmented deleted file whose later clusters
// now hold another file's data, read as if consecutive) gets the reason; a carved file, a format
// without a structure check and a misnamed file pass ("").
[[nodiscard]] std::string CheckCopyStructure(const std::string& copyPath, const FoundFileRecord& record);

struct RecoveryOptions {
  std::string destination;
  Layout layout = Layout::kCategoryFolders;
  bool writeReport = true;       // report.xml (DFXML) beside the files
  bool allowOnSource = false;    // copy even onto the volume being recovered (the user insisted)
  // A further check of a finished copy by its format (a picture that decodes, an archive whose
  // directory reads): "" when it passes, else the reason, and the file counts as damaged. By
  // default the structure check below; none: the engine's content check and the length decide.
  std::function<std::string(const std::string& copyPath, const FoundFileRecord& record)> formatCheck =
      CheckCopyStructure;
};

struct RecoveryProgress {
  std::uint64_t filesDone = 0;   // outcomes so far
  std::uint64_t filesTotal = 0;  // files the job will try
  int filePercent = 0;           // of the file being copied
  std::string currentPath;       // destination of the file being copied
};

// Called on the thread that runs the job.
class RecoveryObserver {
 public:
  virtual ~RecoveryObserver() = default;
  virtual void OnProgress(const RecoveryProgress& progress) = 0;
  // One file ended, whatever its outcome.
  virtual void OnFileDone(const FileOutcome& outcome) = 0;
  // Polled during every copy; true stops the job.
  [[nodiscard]] virtual bool StopRequested() { return false; }
};

struct RecoverySummary {
  std::uint64_t recovered = 0;
  std::uint64_t damaged = 0;
  std::uint64_t failed = 0;
  std::uint64_t notCopied = 0;     // left out after a stop or a full destination
  bool cancelled = false;
  bool destinationFull = false;
  std::string removedPartial;      // the half-written file a cancel or full destination removed
  std::string error;               // the job could not start (destination unusable): why
  std::string reportPath;          // "" when no report was written
  std::string reportError;         // why the report could not be written ("" when it was, or not asked)

  // "N recovered, D damaged, M failed".
  [[nodiscard]] std::string CountsText() const;
  // 0 only when every file was recovered; 130 after a cancel; 1 otherwise.
  [[nodiscard]] int ExitCode() const;
};

// "Recover everything": for a layout, every file (each to its category folder), or, keeping
// folders, the root's files and folders, so that every folder keeps its own times and empty ones
// come back too; and the files the type lists hold but the folder tree does not reach.
struct Everything {};

// Why the destination cannot be used ("" when it can): on the volume being recovered (unless
// allowed), not a folder, or not writable. Looked at before anything is created.
[[nodiscard]] std::string CheckDestination(const Source& source, const RecoveryOptions& options);

class RecoveryJob {
 public:
  // items: files and folders (a folder brings everything below it).
  RecoveryJob(ScanResult& result, std::vector<FoundEntry> items, RecoveryOptions options);
  // The whole result, or every file of one category: walked from the store whenever the job needs
  // it, so that the job holds no list of the files.
  RecoveryJob(ScanResult& result, Everything everything, RecoveryOptions options);
  RecoveryJob(ScanResult& result, Category category, RecoveryOptions options);

  // How many files the job will try (folders counted by their files).
  [[nodiscard]] std::uint64_t FileCount();
  // Runs the job; the observer hears of every file tried, and the report holds one row for each.
  // Holds nothing per file but the folders' paths and times. A destination that fails
  // CheckDestination (or cannot be made) gives a summary with failed = FileCount() and the
  // reason in error.
  [[nodiscard]] RecoverySummary Run(RecoveryObserver& observer);
  // Asks a running job to stop at its next report; safe from any thread and from a signal handler.
  void Cancel();

 private:
  using EntryVisit = std::function<bool(const FoundEntry&)>;
  // Hands the chosen items to visit in the same order every time; visit returns false to stop.
  void WalkItems(const EntryVisit& visit);

  ScanResult& m_result;
  std::vector<FoundEntry> m_items;
  std::optional<Category> m_category;
  bool m_everything = false;
  bool m_ofCategory = false;
  std::vector<TickKey> m_inTree;  // everything: the files the folder tree reaches, sorted
  bool m_inTreeKnown = false;
  RecoveryOptions m_options;
  std::atomic<bool> m_cancel{false};
};

}  // namespace palisade::session
