/*
 * Runs the professional engine over a source and reports the outcome, or reopens the saved result
 * of an earlier run for other commands. RunProfessionalScan opens the engine, settles whether
 * saved work is kept, scans with OnProgress feeding the bar, and then counts and prints what was
 * found. OnProgress is also the way a stop request reaches the engine: its return value comes back
 * as the result of Scan and selects the exit code. OpenProfessionalResult shares the opening step
 * but does not scan, and fails when there is nothing saved.
 */
#include "app/palisade-cli/pro_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/palisade-cli/found_tree.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/progress_bar.h"
#include "engine/file_category.h"
#include "platform/error_codes.h"
#include "shell/display_text.h"
#include "shell/language_store.h"
#include "shell/scan_folder_index.h"

namespace palisade::cli {

namespace {

constexpr const char* kResumeQuestionFallback =
    "This volume was scanned before. Do you want to continue that scan? Choose No to start a new scan.";

// The language store's text is preferred; the built-in English one serves when that lookup comes
// back empty.
std::string ResumeQuestion() {
  std::string text = shell::GetText(shell::LanguageStore::Instance().GetSection(shell::kMessagesSection), "MSG1206");
  return text.empty() ? kResumeQuestionFallback : text;
}

// The question goes to stderr, which keeps stdout for the summary. End of input, an empty line and
// anything not starting with y or Y count as No, upon which the caller discards the saved scan.
bool AskToResume() {
  std::fprintf(stderr, "%s [y/N] ", ResumeQuestion().c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// Reaches OnProgress as its untyped user pointer, so it and the bar must outlive the call to Scan.
// shown holds the highest percentage drawn so far.
struct ProgressState {
  ProgressBar* bar = nullptr;
  std::int32_t shown = 0;
};

std::int32_t OnProgress(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                        std::uint64_t done, std::uint64_t total, std::uint64_t filesFound, std::int32_t) {
  auto* state = static_cast<ProgressState*>(user);
  std::string detail;
  // A total of 0 means there are no sector counts to show, and a scale below 100 then marks the
  // file system phase.
  if (total != 0) {
    detail = std::to_string(done) + "/" + std::to_string(total) + " sectors  " + std::to_string(filesFound) + " files";
    if (secondsLeft != kNoTimeEstimate) detail += "  " + TimeLeftText(secondsLeft) + " left";
  } else if (scale < 100) {
    detail = "file system";
  }
  // The carver reports from as far as it looked ahead for a file's end, the pass from where that
  // file ended: the bar never moves back.
  state->shown = std::max(state->shown, progress * scale / 100);
  // progress is a percentage of scale: 50 at scale 30 gives 15. If the next report works out at
  // 10, the bar stays at 15.
  state->bar->Update(state->shown, detail);
  return StopRequested() ? ScanCancelled : 0;
}

// Whether the earlier scan is continued: the flag's answer, the user's, or (nobody to ask) yes,
// which loses nothing.
bool KeepEarlierScan(const ScanSource& source, ResumeChoice choice) {
  switch (choice) {
    case ResumeChoice::kResume: return true;
    case ResumeChoice::kRestart: return false;
    case ResumeChoice::kAsk: break;
  }
  // Standard input is tested because the answer is read from there; redirecting only the output
  // does not suppress the question.
  if (::isatty(STDIN_FILENO) != 0) return AskToResume();
  std::fprintf(stderr, "palisade-cli: %s was scanned before; continuing that scan (--restart starts anew)\n",
               source.displayName.c_str());
  return true;
}

}  // namespace

// An image is opened by path, a drive by its sector range, and both get the volume id. On failure
// the engine is destroyed here and the message names the source.
std::unique_ptr<CProfessionalRecovery> OpenProfessionalEngine(const ScanSource& source, std::string& error) {
  auto engine = std::make_unique<CProfessionalRecovery>();
  const std::int32_t rc = source.isImage
                              ? engine->OpenImage(source.imagePath, source.volumeId)
                              : engine->OpenDisk(source.drive, source.firstSector, source.sectorCount, source.volumeId);
  if (rc != kErrorSuccess) {
    error = source.displayName + ": " + SystemMessage(rc);
    return nullptr;
  }
  return engine;
}

int RunProfessionalScan(const ScanSource& source, const ProScanOptions& options) {
  std::string error;
  std::unique_ptr<CProfessionalRecovery> engine = OpenProfessionalEngine(source, error);
  if (!engine) {
    std::fprintf(stderr, "palisade-cli scan: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : ScanFolderIndex::Instance().IgnoredRecords()) {
    std::fprintf(stderr, "palisade-cli scan: warning: %s\n", line.c_str());
  }
  bool resumed = engine->Resuming();
  if (resumed && !KeepEarlierScan(source, options.resume)) {
    // Must come before Scan, which would otherwise find the earlier position still in place.
    // Clearing resumed also makes the two values below describe a new scan.
    engine->DiscardSavedScan();
    resumed = false;
  }
  // A kept scan with no extent left is taken as one that had finished, so the summary says
  // reopened. Both values are taken before Scan because the position is read again afterwards for
  // the sectors done.
  const bool reopened = resumed && engine->SavedPosition().extentLength == 0;
  const std::uint64_t startedAt = resumed ? engine->SavedPosition().sectorsDone : 0;

  // JSON output silences the bar just as --quiet does.
  ProgressBar bar(stderr, options.quiet || options.json);
  ProgressState progress{&bar};
  // Comes after the resume question and before the scan, since OnProgress polls StopRequested from
  // its first call.
  CatchInterrupt();
  engine->SetCallbacks(&OnProgress, nullptr, &progress, 100);
  const std::int32_t rc = engine->Scan(nullptr);
  bar.Finish();

  // Counted whatever Scan returned, so a stopped scan can also tell how many files it has so far.
  std::vector<FoundFileRecord> files;
  (void)engine->ListByType(AllTypesFilter() + "|" + std::string(kOthersFilterText), files);
  // The type list holds each file once; the folder tree that ls and recover --all walk also holds
  // the carved copies of files found by name, so both numbers are told.
  const std::size_t inTree = AllFiles(*engine).size();
  // The comparison keeps the unsigned subtraction from wrapping: 120 in the tree and 100 listed
  // give 20 copies, while 95 and 100 give 0.
  const std::size_t copies = inTree > files.size() ? inTree - files.size() : 0;
  const std::string copiesText =
      copies == 0 ? std::string()
                  : " (" + std::to_string(copies) + " more carved cop" + (copies == 1 ? "y" : "ies") +
                        " of listed files; recover --all copies " + std::to_string(inTree) + ")";
  const bool stopped = rc == ScanCancelled;
  const ResumePosition& position = engine->SavedPosition();
  // Only the report on stdout is left out; the exit code and the error message below still apply.
  if (!options.summary) {
    // The caller reports.
  } else if (options.json) {
    // Written for stopped and failed scans too, with the engine's code in "result", so a reader
    // must look at that field and not only at the counts.
    JsonWriter out;
    out.BeginObject();
    out.Field("source", source.displayName)
        .Field("result", rc)
        .Field("stopped", stopped)
        .Field("resumed", resumed)
        .Field("reopened", reopened)
        .Field("resumed_at_sector", startedAt)
        .Field("sectors_done", position.sectorsDone)
        .Field("fast_phase", engine->HasFastEngine())
        .Field("files", static_cast<std::uint64_t>(files.size()))
        .Field("all_files", static_cast<std::uint64_t>(inTree));
    out.EndObject();
    std::printf("%s\n", out.Text().c_str());
  } else if (stopped) {
    std::printf("scan stopped: %zu files found so far%s; the position is saved, run the same command to continue\n",
                files.size(), copiesText.c_str());
  } else if (rc == kErrorSuccess) {
    std::printf("scan %s: %zu files found%s\n", reopened ? "reopened (it had finished before)" : "finished",
                files.size(), copiesText.c_str());
  }
  // 130 is the shell's usual status for a program ended by Ctrl-C, 128 plus signal number 2. It is
  // tested before the general failure, as ScanCancelled would otherwise be reported as an error.
  if (stopped) return 130;
  if (rc != kErrorSuccess) {
    std::fprintf(stderr, "palisade-cli scan: %s: %s\n", source.displayName.c_str(), SystemMessage(rc).c_str());
    return 1;
  }
  return 0;
}

std::unique_ptr<CProfessionalRecovery> OpenProfessionalResult(const ScanSource& source, std::string& error) {
  std::unique_ptr<CProfessionalRecovery> engine = OpenProfessionalEngine(source, error);
  if (!engine) return nullptr;
  // Without a saved scan there is nothing to reopen, and the message depends on whether a fast
  // scan can be offered instead.
  if (!engine->Resuming()) {
    // A user who ran only a fast scan is told where it is rather than to scan again.
    const std::optional<ScanPointer> fast = FindScanPointer(source);
    // A fast scan of an image that has changed since is not offered.
    if (fast && !ImageChangedSince(source, *fast)) {
      error = "no professional scan of " + source.displayName + " yet, but a fast scan of it exists: add --fast";
    } else {
      error = "no professional scan of " + source.displayName + " yet (or the volume changed since): run scan first";
    }
    return nullptr;
  }
  if (std::int32_t rc = engine->ReopenSavedScan(); rc != kErrorSuccess) {
    error = "cannot open the saved scan of " + source.displayName + ": " + SystemMessage(rc);
    return nullptr;
  }
  return engine;
}

}  // namespace palisade::cli
