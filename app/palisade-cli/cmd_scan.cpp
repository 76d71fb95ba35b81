// palisade-cli scan: finds the lost files of an image or a drive's volume and keeps the scan for
// ls, types and recover. Reads the source only.


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/console.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/progress_bar.h"
#include "app/palisade-cli/scan_progress.h"
#include "app/palisade-cli/source_args.h"
#include "app/palisade-cli/terminal_text.h"
#include "engine/log_names.h"
#include "session/scan_registry.h"
#include "session/scan_run.h"
#include "shell/display_text.h"
#include "shell/scan_folder_index.h"

namespace palisade::cli {

namespace {

// The main files of the scan logs in a scan folder (their companion files left out), by name.
std::vector<std::string> LogsIn(const std::string& folder) {
  std::vector<std::string> names;
  // A scan with no known folder gives an empty list, which RunScan writes as an empty "logs"
  // array.
  if (folder.empty()) return names;
  std::error_code error;
  // Opened with an error_code, a folder that is missing or cannot be read makes an empty loop
  // instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    bool isLog = false;
    for (const LogKind kind : {LogKind::kFast, LogKind::kFileType, LogKind::kProFat, LogKind::kProNtfs, LogKind::kProExFat}) {
      // rfind with position 0 looks at the start of the name only, so this asks whether the name
      // begins with the prefix.
      isLog = isLog || name.rfind(LogPrefix(kind), 0) == 0;
    }
    if (isLog && !IsCompanionFileName(name) && entry.is_regular_file(error)) names.push_back(name);
  }
  // Directory order is unspecified. Sorting makes the output repeatable and settles which fast log
  // RunScan takes when several are there.
  std::sort(names.begin(), names.end());
  return names;
}

// Whether an earlier stopped scan goes on: the flag's answer, the user's (Enter keeps it), or
// (nobody to ask) yes, which loses nothing.
bool ContinueEarlier(const session::Source& source, bool resume, bool restart) {
  // The order of these two tests does not matter to RunScan, which refuses both flags together
  // before it gets here.
  if (resume) return true;
  if (restart) return false;
  if (StandardInputIsTerminal()) {
    // Asked on stderr, so the question stays out of the text or JSON on stdout.
    std::fprintf(stderr, "%s was scanned part-way before. Continue that scan? [Y/n] (n starts anew) ",
                 TerminalText(source.displayName).c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input counts as Enter: the earlier scan goes on.
    if (!std::getline(std::cin, answer)) return true;
    const std::size_t first = answer.find_first_not_of(" \t");
    // Only the first character that is not a space or tab counts: "  No" starts anew, while "yes",
    // "maybe" and a blank line continue.
    return first == std::string::npos || (answer[first] != 'n' && answer[first] != 'N');
  }
  std::fprintf(stderr, "palisade-cli scan: %s was scanned before; continuing that scan (--restart starts anew)\n",
               source.displayName.c_str());
  return true;
}

}  // namespace

int RunScan(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume", "--lost", "--gap"});
  const bool json = args.Flag("--json");
  const bool resume = args.Flag("--resume");
  const bool restart = args.Flag("--restart");
  const bool quiet = args.Flag("--quiet");
  session::Source source;
  session::ScanMode mode = session::ScanMode::kProfessional;
  std::size_t used = 0;
  // Also sets source and mode, which stays professional unless changed here, and used, the number
  // of positional words that named the source.
  const std::string sourceProblem = ReadScanArguments(args, source, mode, used);
  if (std::string problem = args.Problem(); !problem.empty()) return UsageError("scan", problem);
  if (!sourceProblem.empty()) {
    if (used == 0) return UsageError("scan", sourceProblem);
    PrintError("scan", sourceProblem);
    return 2;
  }
  // The source's own words are all that scan takes, so one word beyond used is an error.
  if (args.Positional().size() != used) return UsageError("scan", "unexpected argument " + args.Positional().back());
  if (resume && restart) return UsageError("scan", "choose --resume or --restart, not both");
  const bool professional = mode == session::ScanMode::kProfessional;
  if ((resume || restart) && !professional) return UsageError("scan", "--resume and --restart are for the professional scan");

  std::string error;
  // Opening comes apart from Run so that Earlier() can be asked first; a decision to start over
  // has to fall between the two.
  std::unique_ptr<session::ScanRun> run = session::ScanRun::Open(source, mode, error);
  if (run == nullptr) {
    PrintError("scan", error);
    return 1;
  }
  // Saved state that was planted or damaged is left alone; the user hears of it.
  for (const std::string& line : ScanFolderIndex::Instance().IgnoredRecords()) PrintError("scan", "warning: " + line);
  // A finished scan is reopened without a question; only --restart discards it.
  if (run->Earlier() == session::EarlierScan::kFinished && restart) run->StartOver();
  // The && chain keeps ContinueEarlier, which may ask the user, from running unless a stopped scan
  // was found.
  if (run->Earlier() == session::EarlierScan::kStopped && !ContinueEarlier(source, resume, restart)) run->StartOver();
  // Read after both chances to start over, so the message below tells what Run is about to do.
  const session::EarlierScan earlier = run->Earlier();
  if (!json && !quiet) {
    const char* what = professional ? "professional scan" : "fast scan";
    if (earlier == session::EarlierScan::kFinished) {
      std::printf("Reopening the finished %s of %s (--restart scans again)\n", what, source.displayName.c_str());
    } else if (earlier == session::EarlierScan::kStopped) {
      std::printf("Continuing the %s of %s at sector %llu of %llu\n", what, source.displayName.c_str(),
                  static_cast<unsigned long long>(run->EarlierSectorsDone()),
                  static_cast<unsigned long long>(run->VolumeSectors()));
    } else {
      std::printf("Scanning %s (%s)\n", source.displayName.c_str(), what);
    }
    std::fflush(stdout);  // before the progress lines on stderr
  }
  if (const std::string cut = session::CutShortWarning(source); !cut.empty() && !json) PrintError("scan", "warning: " + cut);
  for (const std::string& ignored : ScanFolderIndex::Instance().IgnoredRecords()) PrintError("scan", "warning: " + ignored);

  ProgressBar bar(stderr, quiet || json);
  ScanProgressLine observer(bar);
  // Set after the question ContinueEarlier may ask and before the long work. A run that ends as
  // kStopped is turned into StoppedExitCode() at the end.
  CatchInterrupt();
  const session::ScanOutcome outcome = run->Run(observer);
  // Ends the progress line before any message or result is printed, as both may share the
  // terminal.
  bar.Finish();
  const bool stopped = outcome.end == session::ScanEnd::kStopped;
  // Only a failure leaves here. A stopped scan goes on, since what it found so far is still
  // counted and reported.
  if (outcome.end == session::ScanEnd::kFailed) {
    PrintError("scan", source.displayName + ": " + outcome.message);
    return 1;
  }
  if (!outcome.message.empty()) PrintError("scan", outcome.message);
  // The type lists hold each file once; the folder tree that ls and recover --all walk may also
  // hold carved copies of files found by name, so both numbers are told when they differ.
  std::unique_ptr<session::ScanResult> result = run->TakeResult();
  // Without a result the tree count falls back to filesFound, which makes copies 0 and leaves the
  // extra text out.
  const std::uint64_t inTree = result != nullptr ? result->CountFiles(nullptr) : outcome.filesFound;
  // The comparison guards an unsigned subtraction: 120 in the tree and 100 listed give 20 copies,
  // while 95 and 100 would wrap to a huge number and give 0 instead.
  const std::uint64_t copies = inTree > outcome.filesFound ? inTree - outcome.filesFound : 0;
  const std::string copiesText =
      copies == 0 ? std::string()
                  : " (" + std::to_string(copies) + " more carved cop" + (copies == 1 ? "y" : "ies") +
                        " of listed files; recover --all copies " + std::to_string(inTree) + ")";
  if (json) {
    // A professional scan's folder is the index's; its logs are every log the folder holds.
    std::string folder = outcome.scanFolder;
    if (folder.empty() && professional) {
      if (const auto saved = session::ScanRegistry::Find(source, session::ScanMode::kProfessional)) folder = saved->folder;
    }
    const std::vector<std::string> logs = LogsIn(folder);
    std::string log = outcome.logName;
    for (const std::string& name : logs) {
      // The name the run reported wins. Otherwise the first fast log in sorted order is taken, and
      // log.empty() keeps later ones from replacing it.
      if (log.empty() && name.rfind(LogPrefix(LogKind::kFast), 0) == 0) log = name;
    }
    JsonWriter out;
    // Stopped and finished scans get the same members; "stopped" tells them apart, and "cancelled"
    // repeats its value.
    out.BeginObject()
        .Field("source", source.displayName)
        .Field("mode", professional ? "pro" : "fast")
        .Field("stopped", stopped)
        .Field("cancelled", stopped)
        .Field("resumed", outcome.resumed)
        .Field("reopened", outcome.reopened)
        .Field("resumed_at_sector", outcome.resumedAtSector)
        .Field("sectors_done", outcome.sectorsDone)
        .Field("kept_previous", outcome.keptPrevious)
        .Field("fast_phase", outcome.fileSystemPhase)
        .Field("scan_folder", folder)
        .Field("log", log);
    out.Key("logs").BeginArray();
    for (const std::string& name : logs) out.String(name);
    out.EndArray();
    // Written even when no file was searched for in pieces, with its counts as they are; the text
    // output leaves its line out then.
    out.Key("reassembly")
        .BeginObject()
        .Field("searched", outcome.piecesSearched)
        .Field("reassembled", outcome.reassembled)
        .Field("clusters_tried", outcome.piecesCandidates)
        .Field("bytes_read", outcome.piecesWorkBytes)
        .Field("cut_short", outcome.piecesCutShort)
        .EndObject();
    // The two numbers differ by the carved copies: with 100 listed files and 20 copies, "files" is
    // 100 and "all_files" is 120.
    out.Field("files", outcome.filesFound)
        .Field("all_files", inTree)
        .EndObject();
    std::printf("%s\n", out.Text().c_str());
  } else if (stopped) {
    // Only a professional scan is said to continue from a saved position. A stopped fast scan
    // tells instead whether the earlier scan was kept, or adds nothing.
    std::printf("scan stopped: %llu files found so far%s%s\n", static_cast<unsigned long long>(outcome.filesFound),
                copiesText.c_str(), professional ? "; the position is saved, run the same command to continue"
                : outcome.keptPrevious ? "; the earlier scan of this source is kept"
                                       : "");
  } else {
    std::printf("scan %s: %llu file%s found%s\n", outcome.reopened ? "reopened (it had finished before)" : "finished",
                static_cast<unsigned long long>(outcome.filesFound), outcome.filesFound == 1 ? "" : "s",
                copiesText.c_str());
    // Carved files whose structure broke part-way were looked for in pieces: what that cost.
    if (outcome.piecesSearched != 0) {
      const std::string cut = outcome.piecesCutShort == 0
                                  ? std::string()
                                  : "; " + std::to_string(outcome.piecesCutShort) + " cut short by the search's limits";
      std::printf("in pieces: %llu of %llu broken file%s put together (%llu clusters tried, %s read%s)\n",
                  static_cast<unsigned long long>(outcome.reassembled),
                  static_cast<unsigned long long>(outcome.piecesSearched), outcome.piecesSearched == 1 ? "" : "s",
                  static_cast<unsigned long long>(outcome.piecesCandidates), SizeText(outcome.piecesWorkBytes).c_str(),
                  cut.c_str());
    }
    if (outcome.filesFound != 0 && !quiet) {
      // ls and recover look up a saved scan by source and mode, and their mode starts as
      // professional. Without --fast in these hints they would not look for the fast scan just
      // made.
      const char* fastWord = professional ? "" : " --fast";
      std::printf("List them:   palisade-cli ls%s %s\n", fastWord, source.arguments.c_str());
      std::printf("Recover:     palisade-cli recover%s %s --all --keep-folders --to DIR\n", fastWord,
                  source.arguments.c_str());
    }
  }
  // Results that could not be saved are a failure, told above, even though this run shows them.
  if (outcome.saveError != 0) return 1;
  // A stopped run that could not be saved has already returned 1 above, so StoppedExitCode() comes
  // only from a stop without a save error.
  return stopped ? StoppedExitCode() : 0;
}

}  // namespace palisade::cli
