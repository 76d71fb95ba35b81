// palisade-cli recover: copies found files and folders out of a scan, into category folders or,
// with --keep-folders, into the folders they had, and writes report.xml beside them. Never writes
// to the source; refuses a destination on the volume being recovered unless --force.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/progress_bar.h"
#include "app/palisade-cli/scan_progress.h"
#include "app/palisade-cli/source_args.h"
#include "app/palisade-cli/terminal_text.h"
#include "session/recovery_destination.h"
#include "session/recovery_job.h"
#include "session/scan_run.h"
#include "shell/display_text.h"

namespace palisade::cli {

namespace {

// What the command prints of the files, kept until the copies are done (the progress bar has the
// terminal until then). Spooled to an unlinked temporary file, so that a million files cost no
// memory; in memory only when no temporary file can be had.
class RowSpool {
 public:
  RowSpool() : m_file(std::tmpfile()) {}
  ~RowSpool() {
    if (m_file != nullptr) std::fclose(m_file);
  }
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  void Add(const std::string& text) {
    ++m_count;
    if (m_file != nullptr && m_memory.empty()) {
      const std::size_t written = std::fwrite(text.data(), 1, text.size(), m_file);
      m_fileBytes += written;
      if (written == text.size()) return;
      // The file takes nothing more: the rest of this text and all later go to memory, in order.
      m_memory.assign(text, written);
      return;
    }
    m_memory += text;
  }
  [[nodiscard]] bool Empty() const { return m_count == 0; }
  // Everything added, in order, to out.
  void CopyTo(std::FILE* out) {
    if (m_file != nullptr && std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_SET) == 0) {
      char buffer[65536];
      for (std::uint64_t left = m_fileBytes; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
        const std::size_t got = std::fread(buffer, 1, want, m_file);
        if (got == 0) break;
        std::fwrite(buffer, 1, got, out);
        left -= got;
      }
    }
    std::fwrite(m_memory.data(), 1, m_memory.size(), out);
  }

 private:
  std::FILE* m_file;
  std::uint64_t m_fileBytes = 0;  // what the file holds, all before m_memory's text
  std::string m_memory;
  std::size_t m_count = 0;
};

// --json: every file as an element of the "files" array; otherwise a line for each file not
// recovered whole.
class CopyBar final : public session::RecoveryObserver {
 public:
  CopyBar(ProgressBar& bar, bool json) : m_bar(bar), m_json(json) {}
  void OnProgress(const session::RecoveryProgress& p) override {
    const std::uint64_t total = std::max<std::uint64_t>(p.filesTotal, 1);
    // Hundredths of files done: the time left follows whole files and the one being copied.
    const std::uint64_t done = p.filesDone * 100 + static_cast<std::uint64_t>(p.filePercent);
    const int percent = static_cast<int>(done / total);
    m_rate.Add(done, total * 100);
    const auto left = m_rate.SecondsLeft();
    m_bar.Update(percent, {left ? TimeLeftText(*left) + " left" : std::string(),
                           std::to_string(p.filesDone) + "/" + std::to_string(p.filesTotal) + " files"});
  }
  void OnFileDone(const session::FileOutcome& o) override {
    if (m_json) {
      JsonWriter out;
      out.BeginObject()
          .Field("source_path", o.sourcePath)
          .Field("path", o.destinationPath)
          .Field("status", std::string(session::StatusWord(o.status)))
          .Field("error", o.code)
          .Field("message", o.reason)
          .Field("size", o.size)
          .Field("written", o.bytesWritten)
          .Field("sha256", o.sha256);
      out.EndObject();
      rows.Add((rows.Empty() ? "" : ",") + out.Text());
    } else if (o.status != session::FileStatus::kRecovered) {
      const std::string where = o.destinationPath.empty() ? o.sourcePath : o.destinationPath;
      rows.Add(std::string(session::StatusWord(o.status)) + ": " + TerminalText(where) + ": " + TerminalText(o.reason) +
               "\n");
    }
  }
  bool StopRequested() override { return cli::StopRequested(); }

  RowSpool rows;

 private:
  ProgressBar& m_bar;
  RateMeter m_rate;
  bool m_json;
};

// The saved scan of the source, or a new one when there is none yet.
std::unique_ptr<session::ScanResult> OpenOrScan(const session::Source& source, session::ScanMode mode, bool json,
                                                int& exitCode) {
  std::string error;
  if (auto result = session::OpenSavedResult(source, mode, error)) {
    if (const auto& stopped = result->StoppedAt(); stopped && !json) {
      std::printf("The scan of %s stopped at sector %llu of %llu: copying what it found so far (palisade-cli scan %s "
                  "finishes it)\n",
                  source.displayName.c_str(), static_cast<unsigned long long>(stopped->first),
                  static_cast<unsigned long long>(stopped->second), source.arguments.c_str());
    }
    return result;
  }
  std::unique_ptr<session::ScanRun> run = session::ScanRun::Open(source, mode, error);
  if (run == nullptr) {
    PrintError("recover", error);
    exitCode = 1;
    return nullptr;
  }
  if (!json) std::printf("%s; scanning %s first\n", error.c_str(), source.displayName.c_str());
  ProgressBar bar(stderr, json);
  ScanProgressLine observer(bar);
  const session::ScanOutcome outcome = run->Run(observer);
  bar.Finish();
  if (outcome.end != session::ScanEnd::kFinished) {
    PrintError("recover", outcome.end == session::ScanEnd::kStopped
                              ? "the scan was stopped (its position is saved); nothing was copied"
                              : outcome.message);
    exitCode = outcome.end == session::ScanEnd::kStopped ? StoppedExitCode() : 1;
    return nullptr;
  }
  return run->TakeResult();
}

void PrintJson(const session::RecoverySummary& s, RowSpool& rows, const std::string& destination) {
  JsonWriter out;
  out.BeginObject()
      .Field("destination", destination)
      .Field("recovered", s.recovered)
      .Field("damaged", s.damaged)
      .Field("failed", s.failed)
      .Field("not_copied", s.notCopied)
      .Field("cancelled", s.cancelled)
      .Field("destination_full", s.destinationFull)
      .Field("removed_partial", s.removedPartial)
      .Field("report", s.reportPath)
      .Field("report_error", s.reportError)
      .Key("files")
      .BeginArray()
      .EndArray()
      .EndObject();
  // The spooled files go between the array's brackets.
  const std::string& text = out.Text();
  std::fwrite(text.data(), 1, text.size() - 2, stdout);
  rows.CopyTo(stdout);
  std::printf("]}\n");
}

void PrintText(const session::RecoverySummary& s, RowSpool& rows, const std::string& destination) {
  rows.CopyTo(stdout);
  if (s.destinationFull) {
    std::printf("The destination is full: %llu file%s not copied.\n", static_cast<unsigned long long>(s.notCopied),
                s.notCopied == 1 ? " was" : "s were");
  }
  if (s.cancelled) {
    std::printf("Stopped: %llu file%s not copied.\n", static_cast<unsigned long long>(s.notCopied),
                s.notCopied == 1 ? " was" : "s were");
  }
  if (!s.removedPartial.empty()) {
    std::printf("Removed the half-written %s.\n", TerminalText(s.removedPartial).c_str());
  }
  if (!s.reportPath.empty()) std::printf("Report: %s\n", TerminalText(s.reportPath).c_str());
  if (!s.reportError.empty()) std::printf("%s\n", TerminalText(s.reportError).c_str());
  std::printf("%s, into %s\n", s.CountsText().c_str(), TerminalText(destination).c_str());
}

}  // namespace

int RunRecover(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume", "--category", "--to", "--lost", "--gap"});
  const bool json = args.Flag("--json");
  const bool all = args.Flag("--all");
  const bool keepFolders = args.Flag("--keep-folders");
  const bool force = args.Flag("--force");
  const bool noReport = args.Flag("--no-report");
  const std::optional<std::string> categoryWord = args.Value("--category");
  const std::optional<std::string> to = args.Value("--to");
  session::Source source;
  session::ScanMode mode = session::ScanMode::kProfessional;
  std::size_t used = 0;
  const std::string sourceProblem = ReadScanArguments(args, source, mode, used, true);
  if (std::string problem = args.Problem(); !problem.empty()) return UsageError("recover", problem);
  if (!sourceProblem.empty() && used == 0) return UsageError("recover", sourceProblem);
  const std::vector<std::string> paths(args.Positional().begin() + static_cast<std::ptrdiff_t>(used),
                                       args.Positional().end());
  const int choices = (all ? 1 : 0) + (categoryWord ? 1 : 0) + (paths.empty() ? 0 : 1);
  if (!to) return UsageError("recover", "say where the files go with --to DIR");
  if (choices != 1) return UsageError("recover", "choose what to recover: --all, --category C or paths");
  std::optional<session::Category> category;
  if (categoryWord) {
    category = session::CategoryFromWord(*categoryWord);
    if (!category) {
      return UsageError("recover", "unknown category '" + TerminalText(*categoryWord) + "'; choose one of " +
                                       session::CategoryWords());
    }
  }
  if (!sourceProblem.empty()) {
    PrintError("recover", sourceProblem);
    return 2;
  }
  session::RecoveryOptions options;
  options.destination = *to;
  options.layout = keepFolders ? session::Layout::kOriginalFolders : session::Layout::kCategoryFolders;
  options.writeReport = !noReport;
  options.allowOnSource = force;
  // Looked at before any scan or folder is made, so a refused destination is left untouched.
  if (const std::string problem = session::CheckDestination(source, options); !problem.empty()) {
    PrintError("recover", TerminalText(problem) + (problem.find("being recovered") != std::string::npos
                                                       ? " (--force copies there all the same)"
                                                       : ""));
    return 1;
  }

  CatchInterrupt();
  int exitCode = 0;
  std::unique_ptr<session::ScanResult> result = OpenOrScan(source, mode, json, exitCode);
  if (result == nullptr) return exitCode;

  // Everything and a category are walked from the store as the job goes, never listed whole.
  std::vector<session::FoundEntry> items;
  if (!all && !category) {
    for (const std::string& path : paths) {
      session::FoundEntry entry;
      std::string error;
      if (!result->FindByPath(path, entry, error)) {
        PrintError("recover", TerminalText(error));
        return 1;
      }
      items.push_back(entry);
    }
  }

  std::unique_ptr<session::RecoveryJob> job =
      all        ? std::make_unique<session::RecoveryJob>(*result, session::Everything{}, options)
      : category ? std::make_unique<session::RecoveryJob>(*result, *category, options)
                 : std::make_unique<session::RecoveryJob>(*result, std::move(items), options);
  ProgressBar bar(stderr, json);
  CopyBar observer(bar, json);
  const session::RecoverySummary summary = job->Run(observer);
  bar.Finish();
  const std::string destination = TrimDestination(*to);
  if (!summary.error.empty()) {
    PrintError("recover", TerminalText(summary.error));
    return 1;
  }
  if (json) PrintJson(summary, observer.rows, destination);
  else PrintText(summary, observer.rows, destination);
  return summary.cancelled ? StoppedExitCode() : summary.ExitCode();
}

}  // namespace palisade::cli
