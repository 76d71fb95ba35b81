#include "session/recovery_job.h"

#include <algorithm>
#include <utility>
#include <ctime>
#include <map>
#include <set>

#include "engine/carving/format_check.h"
#include "engine/file_recovery_parse.h"
#include "session/recovery_destination.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/file.h"
#include "session/copy_out.h"
#include "session/dfxml_report.h"
#include "session/recovered_name.h"
#include "session/tick_set.h"

namespace palisade::session {

namespace {

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;
constexpr std::int32_t kMaxLevels = 64;  // as the result's walk

// A FILETIME as a time to set; a time of 0 (or before 1970) leaves the copy's own.
FileTime TimeOf(std::uint64_t fileTime) {
  const std::uint64_t seconds = fileTime / kFileTimeUnitsPerSecond;
  if (fileTime == 0 || seconds < kSecondsFrom1601To1970) return kKeepTime;
  return {static_cast<std::int64_t>(seconds - kSecondsFrom1601To1970),
          static_cast<std::uint32_t>((fileTime % kFileTimeUnitsPerSecond) * 100)};
}

// A found entry's access and modification times.
struct EntryTimes {
  FileTimes times;
  explicit EntryTimes(const FoundFileRecord& record) : times{TimeOf(record.accessTime), TimeOf(record.writeTime)} {}
  [[nodiscard]] bool Any() const { return !times.accessed.keep || !times.modified.keep; }
};

// Sets a folder's times through its parent folder, which was reached without following a link,
// so a link planted in the destination cannot have another file's times changed.
void KeepTimes(const std::string& path, const FoundFileRecord& record) {
  const EntryTimes times(record);
  if (!times.Any()) return;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return;
  FolderHandle parent;
  if (OpenRecoveryFolder(slash == 0 ? "/" : path.substr(0, slash), parent) != kErrorSuccess) return;
  (void)SetFileTimesIn(parent, path.substr(slash + 1), times.times);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string NowIso() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  if (::gmtime_r(&now, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// A folder the job makes, with the entry whose times it takes (none for category folders).
struct FolderTask {
  std::string path;
  std::optional<FoundFileRecord> record;
  // A folder above a single chosen file: it takes the entry's times only when the job made it,
  // never a folder of that name the destination already had.
  bool onlyIfMade = false;
};

bool IsFolder(const std::string& path) {
  FileInfo info;
  return StatNoFollow(path, info) == kErrorSuccess && info.kind == FileKind::kFolder;
}

}  // namespace

std::string RecoverySummary::CountsText() const {
  return std::to_string(recovered) + " recovered, " + std::to_string(damaged) + " damaged, " + std::to_string(failed) +
         " failed";
}

int RecoverySummary::ExitCode() const {
  if (cancelled) return 130;
  return damaged == 0 && failed == 0 && notCopied == 0 && error.empty() && reportError.empty() ? 0 : 1;
}

std::string CheckCopyStructure(const std::string& copyPath, const FoundFileRecord& record) {
  const std::string_view name = record.Name();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  const std::string_view extension = name.substr(dot + 1);
  // A carved file's length already comes from the same structure; a carved movie's from its boxes
  // alone, which cannot tell media data that ran on into another file's clusters.
  if (record.engineKind == EngineKind::kFileType && extension != "mp4" && extension != "mov" && extension != "3gp")
    return {};
  // Only a break past the first cluster tells foreign clusters (see CheckFormatOfFile).
  const std::uint64_t firstRun = record.bytesPerCluster == kNoClusterSize ? 0 : record.bytesPerCluster;
  if (carving::CheckFormatOfFile(extension, copyPath, firstRun) != carving::FormatVerdict::kDamaged) return {};
  return "its content breaks the structure of a ." + std::string(extension) +
         " file (a fragmented file whose later clusters now hold other data, or overwritten since it was deleted)";
}

std::string CheckDestination(const Source& source, const RecoveryOptions& options) {
  if (options.destination.empty()) return "say where the files go";
  const std::string destination = TrimDestination(options.destination);
  if (!options.allowOnSource && DestinationOnSource(source.devicePath, destination)) {
    return destination + " lies on " + source.displayName +
           ", the volume being recovered: copying there can overwrite the files you want back. Choose another place.";
  }
  if (FileInfo info; StatFollow(destination, info) == kErrorSuccess) {
    if (info.kind != FileKind::kFolder) return destination + ": not a folder";
    if (const std::int32_t rc = CheckWritableFolder(destination); rc != kErrorSuccess) {
      return "cannot write into " + destination + ": " + SystemMessage(rc);
    }
  }
  return {};
}

RecoveryJob::RecoveryJob(ScanResult& result, std::vector<FoundEntry> items, RecoveryOptions options)
    : m_result(result), m_items(std::move(items)), m_options(std::move(options)) {}

RecoveryJob::RecoveryJob(ScanResult& result, Everything, RecoveryOptions options)
    : m_result(result), m_everything(true), m_options(std::move(options)) {}

RecoveryJob::RecoveryJob(ScanResult& result, Category category, RecoveryOptions options)
    : m_result(result), m_category(category), m_ofCategory(true), m_options(std::move(options)) {}

void RecoveryJob::Cancel() { m_cancel.store(true); }

void RecoveryJob::WalkItems(const EntryVisit& visit) {
  if (m_ofCategory) {
    m_result.VisitFilesOf(m_category, visit);
    return;
  }
  if (!m_everything) {
    for (const FoundEntry& item : m_items) {
      if (!visit(item)) return;
    }
    return;
  }
  if (!m_inTreeKnown) {
    m_result.VisitFiles(nullptr, [&](const FoundEntry& e) {
      m_inTree.push_back(TickKey::Of(e.record));
      return true;
    });
    std::sort(m_inTree.begin(), m_inTree.end());
    m_inTree.shrink_to_fit();
    m_inTreeKnown = true;
  }
  bool going = true;
  if (m_options.layout == Layout::kOriginalFolders) {
    std::vector<FoundEntry> root;
    (void)m_result.ListFolder(nullptr, root);
    for (const FoundEntry& item : root) {
      if (!(going = visit(item))) return;
    }
  } else {
    m_result.VisitFiles(nullptr, [&](const FoundEntry& e) { return going = visit(e); });
    if (!going) return;
  }
  // A file the type lists hold but the folder tree does not reach (its folder's own entry is
  // gone with a format) is still everything's part: it goes by the folder path its record names.
  m_result.VisitFilesOf(std::nullopt, [&](const FoundEntry& e) {
    if (std::binary_search(m_inTree.begin(), m_inTree.end(), TickKey::Of(e.record))) return true;
    return visit(e);
  });
}

std::uint64_t RecoveryJob::FileCount() {
  std::uint64_t count = 0;
  WalkItems([&](const FoundEntry& item) {
    count += item.record.IsFolder() ? m_result.CountFiles(&item) : 1;
    return true;
  });
  return count;
}

RecoverySummary RecoveryJob::Run(RecoveryObserver& observer) {
  RecoverySummary summary;
  const std::string chosen = TrimDestination(m_options.destination);
  const std::string started = NowIso();
  if (std::string problem = CheckDestination(m_result.GetSource(), m_options); !problem.empty()) {
    summary.failed = FileCount();
    summary.error = problem;
    return summary;
  }
  // Resolved once: below it the copies follow no link, so one planted in the destination cannot
  // send a copy elsewhere.
  std::string destination;
  if (std::int32_t rc = PrepareDestination(chosen, destination); rc != kErrorSuccess) {
    summary.failed = FileCount();
    summary.error = "cannot use " + chosen + ": " + SystemMessage(rc);
    return summary;
  }
  if (const std::int32_t rc = CheckWritableFolder(destination); rc != kErrorSuccess) {
    summary.failed = FileCount();
    summary.error = "cannot write into " + destination + ": " + SystemMessage(rc);
    return summary;
  }
  // A FAT, exFAT or NTFS destination takes Windows names, whatever the system.
  const NameRules rules = DestinationNameRules(destination);

  // The job walks the chosen items from the store three times: once to make the folders (with
  // their times for later) and count the files, once to copy the files found by name, and once
  // to copy the carved ones, so that a carved copy never takes a named file's place. Nothing is
  // held per file.
  const bool original = m_options.layout == Layout::kOriginalFolders;
  std::vector<FolderTask> folders;
  auto folderOnMedium = [&](const std::string& folderPath) {
    std::string path = destination;
    for (std::size_t start = 0; start < folderPath.size();) {
      std::size_t end = folderPath.find('/', start);
      if (end == std::string::npos) end = folderPath.size();
      if (end > start) path = Join(path, RecoveredName(folderPath.substr(start, end - start), rules));
      start = end + 1;
    }
    return path;
  };
  auto inCategory = [&](const FoundEntry& entry) {
    return Join(destination, std::string(CategoryWord(CategoryOfFile(entry.record.Name()))));
  };
  // The folders above a single file kept in its folders, each looked up once, from the top down.
  std::set<std::string> abovePlanned;
  auto planFoldersAbove = [&](const std::string& folderPath) {
    for (std::size_t end = folderPath.find('/'); end != std::string::npos; end = folderPath.find('/', end + 1)) {
      const std::string path = folderOnMedium(folderPath.substr(0, end));
      if (!abovePlanned.insert(path).second) continue;
      FoundEntry folder;
      std::string error;
      if (m_result.FindByPath(folderPath.substr(0, end), folder, error) && folder.record.IsFolder()) {
        folders.push_back({path, folder.record, true});
      }
    }
  };
  std::uint64_t total = 0;
  std::vector<std::string> bases;  // where each chosen folder goes, in the walk's order
  WalkItems([&](const FoundEntry& item) {
    if (!item.record.IsFolder()) {
      ++total;
      if (original) planFoldersAbove(item.folderPath);
      return true;
    }
    // A chosen folder brings its tree: under its own path with --keep-folders (merging with one
    // of its name from an earlier recovery), else as a new folder of its own name at the top.
    const std::string base = original ? Join(folderOnMedium(item.folderPath), RecoveredName(item.record.Name(), rules))
                                      : UniquePath(Join(destination, RecoveredName(item.record.Name(), rules)));
    bases.push_back(base);
    folders.push_back({base, item.record});
    m_result.VisitFiles(&item, [&](const FoundEntry&) {
      ++total;
      return true;
    });
    // The folders below it, with their times, in the order the walk meets them; each once (a
    // damaged volume may file a folder inside itself) and no deeper than a sane tree.
    std::vector<FoundEntry> level;
    std::set<std::pair<std::uint32_t, std::uint32_t>> entered;
    std::vector<std::pair<FoundEntry, std::string>> queue{{item, base}};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      (void)m_result.ListFolder(&queue[i].first, level);
      for (const FoundEntry& child : level) {
        if (!child.record.IsFolder() || child.level + 1 >= kMaxLevels) continue;
        if (child.record.ownKey != 0 &&
            !entered.emplace(static_cast<std::uint32_t>(child.record.engineKind), child.record.ownKey).second) {
          continue;
        }
        const std::string path = Join(queue[i].second, RecoveredName(child.record.Name(), rules));
        folders.push_back({path, child.record});
        queue.emplace_back(child, path);
      }
    }
    return true;
  });

  RecoveryProgress progress;
  progress.filesTotal = total;
  // Folders first: a file never waits for its folder, and a folder that cannot be made fails
  // its files, not the job. A file's own folder (its category's, or the one it sat in) is made
  // when its first file comes.
  std::map<std::string, std::int32_t> made;  // folder -> 0, or why it cannot be made
  for (FolderTask& f : folders) {
    if (f.onlyIfMade && f.record && PathExists(f.path)) f.record.reset();
    FolderHandle folder;
    made.emplace(f.path, OpenRecoveryFolder(f.path, folder));
  }

  DfxmlWriter report;
  std::int32_t reportRc = kErrorSuccess;
  if (m_options.writeReport) {
    ReportHeader header;
    header.sourceName = m_result.GetSource().isImage ? m_result.GetSource().imagePath : m_result.GetSource().devicePath;
    header.destination = destination;
    header.startedAt = started;
    reportRc = report.Begin(destination, header);
  }

  IFileRecoveryParse& engine = m_result.Engine();
  std::uint64_t taken = 0;  // files tried so far
  // Copies one file; false stops the job.
  auto copyFile = [&](const FoundEntry& entry, const std::string& folderPath) {
    if (m_cancel.load() || observer.StopRequested()) {
      summary.cancelled = true;
      summary.notCopied = total - taken;
      return false;
    }
    auto [known, inserted] = made.try_emplace(folderPath, kErrorSuccess);
    if (inserted) {
      FolderHandle folder;
      known->second = OpenRecoveryFolder(folderPath, folder);
    }
    ++taken;
    FileOutcome outcome;
    outcome.sourcePath = entry.Path();
    outcome.size = entry.record.size;
    outcome.record = entry.record;
    if (known->second != kErrorSuccess) {
      outcome.runsKnown = engine.GetByteRuns(&entry.record, outcome.byteRuns) == kErrorSuccess;
      outcome.code = known->second;
      outcome.reason = "its folder " + folderPath + " cannot be made: " + SystemMessage(known->second);
    } else {
      const std::string target = UniquePath(Join(folderPath, RecoveredName(entry.record.Name(), rules)));
      progress.filePercent = 0;
      progress.currentPath = target;
      observer.OnProgress(progress);
      CopiedFile copy = CopyFoundFile(engine, entry.record, target, [&](std::int32_t percent) -> std::int32_t {
        progress.filePercent = std::clamp(percent, 0, 100);
        observer.OnProgress(progress);
        return m_cancel.load() || observer.StopRequested() ? ScanCancelled : 0;
      });
      outcome.runsKnown = copy.runsKnown;
      outcome.byteRuns = std::move(copy.runs);
      std::int32_t code = copy.code;
      if (code == ScanCancelled) {
        summary.cancelled = true;
        if (!copy.ended) {
          // Stopped part-way: the half-written file is no copy and is gone; the user is told
          // which it was.
          if (copy.begun) summary.removedPartial = copy.path;
          summary.notCopied = total - taken + 1;
          return false;
        }
        // The file ended before the stop: it counts as what it is; the rest are not copied.
        code = kErrorSuccess;
        summary.notCopied = total - taken;
      }
      CopyFacts facts{code,
                      copy.kept,
                      copy.kept ? copy.bytesWritten : 0,
                      entry.record.size,
                      entry.record.intactFlag,
                      entry.record.LooksIntact(),
                      copy.undecoded,
                      {}};
      outcome.bytesWritten = facts.bytesWritten;
      if (copy.kept) outcome.destinationPath = copy.path;
      // The format check reads the finished copy once; the digest was taken as it was written.
      if (m_options.formatCheck && FormatCheckWanted(facts)) {
        facts.formatProblem = m_options.formatCheck(copy.path, entry.record);
      }
      CopyJudgement judged = JudgeCopy(facts);
      outcome.status = judged.status;
      outcome.reason = std::move(judged.reason);
      if (outcome.status == FileStatus::kFailed) {
        outcome.code = code;
        if (code == kErrorDiskFull && copy.begun) summary.removedPartial = copy.path;
      } else {
        // Through the folder the copy was made in, as it was made: no path is walked again.
        if (const EntryTimes times(entry.record); times.Any()) (void)copy.file.SetTimes(times.times);
        outcome.sha256 = std::move(copy.sha256);
      }
    }
    if (outcome.status == FileStatus::kRecovered) ++summary.recovered;
    else if (outcome.status == FileStatus::kDamaged) ++summary.damaged;
    else ++summary.failed;
    ++progress.filesDone;
    progress.filePercent = 0;
    observer.OnFileDone(outcome);
    observer.OnProgress(progress);
    if (reportRc == kErrorSuccess && m_options.writeReport) report.Add(outcome);
    if (summary.cancelled) return false;
    if (outcome.code == kErrorDiskFull) {
      // Every further file would fail the same way, and each try would leave an empty file.
      summary.destinationFull = true;
      summary.notCopied = total - taken;
      return false;
    }
    return true;
  };

  for (const bool named : {true, false}) {
    std::size_t folderIndex = 0;
    bool going = true;
    WalkItems([&](const FoundEntry& item) {
      if (!item.record.IsFolder()) {
        if (item.IsNamed() != named) return true;
        return going = copyFile(item, original ? folderOnMedium(item.folderPath) : inCategory(item));
      }
      const std::string& base = bases[folderIndex++];
      const std::size_t folderPathBytes = item.Path().size() + 1;
      m_result.VisitFiles(&item, [&](const FoundEntry& file) {
        if (file.IsNamed() != named) return true;
        std::string folder = base;
        if (file.folderPath.size() > folderPathBytes) {
          const std::string inside = file.folderPath.substr(folderPathBytes);
          for (std::size_t start = 0; start < inside.size();) {
            std::size_t end = inside.find('/', start);
            if (end == std::string::npos) end = inside.size();
            if (end > start) folder = Join(folder, RecoveredName(inside.substr(start, end - start), rules));
            start = end + 1;
          }
        }
        return going = copyFile(file, folder);
      });
      return going;
    });
    if (!going) break;
  }

  // Folders take their times after their contents were written, deepest first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (it->record && IsFolder(it->path)) KeepTimes(it->path, *it->record);
  }
  if (m_options.writeReport) {
    if (reportRc == kErrorSuccess) reportRc = report.Finish(summary.reportPath);
    if (reportRc != kErrorSuccess) {
      summary.reportError = "the report cannot be written into " + destination + ": " + SystemMessage(reportRc);
      summary.reportPath.clear();
    }
  }
  return summary;
}

}  // namespace palisade::session
