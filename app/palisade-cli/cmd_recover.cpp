// palisade-cli recover: copies found files and folders out of a scan, into category folders or,
// with --keep-folders, into the folders they had. Never writes to the source; refuses a
// destination on the volume being recovered unless --force.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/found_tree.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/pro_scan.h"
#include "app/palisade-cli/progress_bar.h"
#include "app/palisade-cli/scan_session.h"
#include "app/palisade-cli/terminal_text.h"
#include "engine/recovery_destination.h"
#include "platform/error_codes.h"
#include "shell/display_text.h"

namespace palisade::cli {

namespace {

constexpr const char* kUsage =
    "usage: palisade-cli recover (IMAGE | --drive N [--volume K]) (--all | --category C | PATH...) --to DIR\n"
    "                            [--keep-folders] [--force] [--fast | --pro] [--json]";

struct Outcome {
  std::string path;  // where the copy went
  std::int32_t code = 0;
  std::uint64_t written = 0;  // with kErrorHandleEof: the copy is shorter than the file
  std::uint64_t size = 0;

  std::string Message() const {
    if (code == kErrorHandleEof && size != 0) {
      return "incomplete: holds " + std::to_string(written) + " of " + std::to_string(size) +
             " bytes (the rest of its data is no longer on the medium)";
    }
    return code != 0 ? SystemMessage(code) : std::string();
  }
};

// A copy the engine called done but that holds less than the file's size (a deleted FAT file
// whose run of free clusters ends early) is incomplete, not recovered.
void MarkShortCopy(Outcome& outcome, std::uint64_t size) {
  struct stat st {};
  if (outcome.code != 0 || ::stat(outcome.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const auto written = static_cast<std::uint64_t>(st.st_size);
  if (written >= size) return;
  outcome.code = kErrorHandleEof;
  outcome.written = written;
  outcome.size = size;
}

struct RecoverState {
  ProgressBar* bar = nullptr;
  std::uint64_t total = 0;  // files to copy
  std::uint64_t done = 0;
  std::vector<Outcome> outcomes;
  std::string current;  // the file being written, until it ends
  bool destinationFull = false;
};

std::int32_t OnCopyProgress(void* user, std::int32_t percent, std::int32_t scale, std::int32_t error,
                            const std::string& destination) {
  auto* state = static_cast<RecoverState*>(user);
  const std::int32_t scaled = percent * scale / 100;
  state->current = scaled >= 100 ? std::string() : destination;
  if (StopRequested()) return ScanCancelled;
  if (scaled >= 100) {
    ++state->done;
    state->outcomes.push_back({destination, error});
    // Every further file would fail the same way.
    if (error == kErrorDiskFull) {
      state->destinationFull = true;
      return ScanCancelled;
    }
  }
  const std::uint64_t total = std::max<std::uint64_t>(state->total, state->done);
  const int overall = total == 0 ? 100 : static_cast<int>((state->done * 100 + (scaled >= 100 ? 0 : scaled)) / total);
  state->bar->Update(overall, std::to_string(state->done) + "/" + std::to_string(total) + " files");
  return 0;
}

struct Item {
  FoundEntry entry;
  std::uint64_t files = 1;
};

// Where an item goes.
std::string TargetOf(const FoundEntry& entry, const std::string& destination, bool keepFolders) {
  if (!keepFolders) return CategoryDestination(destination, entry.record.Name());
  if (!entry.record.IsFolder()) return FolderDestination(destination, entry.folderPath, entry.record.Name());
  // A folder merges with one of its name from an earlier recovery.
  std::string root = TrimDestination(destination);
  if (root != "/") root += "/";
  return root + SafeFolderPath(entry.folderPath) + SafeFileName(entry.record.Name());
}

}  // namespace

int RunRecover(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume", "--category", "--to"});
  const bool json = args.Flag("--json");
  const bool all = args.Flag("--all");
  const bool keepFolders = args.Flag("--keep-folders");
  const bool force = args.Flag("--force");
  const std::optional<std::string> category = args.Value("--category");
  const std::optional<std::string> to = args.Value("--to");
  ScanSource source;
  bool professional = false;
  std::size_t used = 0;
  if (!ReadScanArguments("recover", args, source, professional, used)) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const std::vector<std::string> paths(args.Positional().begin() + static_cast<std::ptrdiff_t>(used), args.Positional().end());
  std::string filter;
  const int choices = (all ? 1 : 0) + (category ? 1 : 0) + (paths.empty() ? 0 : 1);
  std::string problem = args.Problem();
  if (problem.empty() && !to) problem = "say where the files go with --to DIR";
  if (problem.empty() && choices != 1) problem = "choose what to recover: --all, --category C or paths";
  if (problem.empty() && category && !CategoryFilter(*category, filter)) problem = "unknown category " + *category;
  if (!problem.empty()) {
    PrintError("recover", problem);
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const std::string chosen = TrimDestination(*to);
  // Checked before any folder is made, so a refused destination is left untouched.
  if (!force && DestinationOnSource(source.devicePath, chosen)) {
    PrintError("recover", chosen + " lies on " + source.displayName +
                              ", the volume being recovered: copying there can overwrite the files you want back. "
                              "Choose another place (or pass --force).");
    return 1;
  }
  // Resolved once: below it the copies follow no link.
  std::string destination;
  if (std::int32_t rc = PrepareDestination(chosen, destination); rc != kErrorSuccess) {
    PrintError("recover", "cannot use " + chosen + ": " + SystemMessage(rc));
    return 1;
  }
  if (::access(destination.c_str(), W_OK | X_OK) != 0) {
    PrintError("recover", "cannot write into " + destination + ": " + SystemMessage(LastErrorCode()));
    return 1;
  }

  std::string error;
  std::unique_ptr<IFileRecoveryParse> engine = OpenSavedScan(source, professional, error);
  if (engine == nullptr && !professional) {
    // No usable scan yet: scan now.
    if (!json) std::printf("%s; scanning %s first\n", error.c_str(), source.displayName.c_str());
    ScanOutcome outcome;
    engine = ScanNow(source, false, json, outcome, error);
    if (engine != nullptr && outcome.result != 0) {
      PrintError("recover", outcome.result == ScanCancelled ? "stopped" : ScanFailureText(outcome, source));
      return outcome.result == ScanCancelled ? 130 : 1;
    }
  }
  if (engine == nullptr && professional) {
    if (!json) std::printf("%s; scanning %s first\n", error.c_str(), source.displayName.c_str());
    ProScanOptions options;
    options.quiet = json;
    options.summary = false;
    if (const int rc = RunProfessionalScan(source, options); rc != 0) return rc;
    engine = OpenSavedScan(source, true, error);
  }
  if (engine == nullptr) {
    PrintError("recover", error);
    return 1;
  }

  std::vector<Item> items;
  if (all) {
    for (const FoundEntry& e : AllFiles(*engine)) items.push_back({e, 1});
  } else if (category) {
    for (const FoundEntry& e : FilesOfType(*engine, filter)) items.push_back({e, 1});
  } else {
    for (const std::string& path : paths) {
      Item item;
      if (!FindByPath(*engine, path, item.entry, error)) {
        PrintError("recover", error);
        return 1;
      }
      if (item.entry.record.IsFolder()) {
        std::uint32_t count = 0;
        (void)engine->CountFiles(&item.entry.record, item.entry.level + 1, count);
        item.files = count;
      }
      items.push_back(item);
    }
  }

  ProgressBar bar(stdout, json);
  RecoverState state;
  state.bar = &bar;
  for (const Item& item : items) state.total += item.files;
  CatchInterrupt();
  bool cancelled = false;
  for (const Item& item : items) {
    const std::string target = TargetOf(item.entry, destination, keepFolders);
    engine->SetCallbacks(nullptr, OnCopyProgress, &state, 100);
    const std::size_t reported = state.outcomes.size();
    const std::int32_t rc = engine->Recover(&item.entry.record, target, RecoverBaseDepth(target, item.entry.folderPath));
    if (rc == ScanCancelled) {
      cancelled = !state.destinationFull;
      break;
    }
    // An engine that fails before it copies anything (a folder it cannot make) only returns the
    // code; the item still counts as failed.
    const bool failureReported = std::any_of(state.outcomes.begin() + static_cast<std::ptrdiff_t>(reported),
                                             state.outcomes.end(), [](const Outcome& o) { return o.code != 0; });
    if (!item.entry.record.IsFolder() && state.outcomes.size() == reported + 1) {
      MarkShortCopy(state.outcomes.back(), item.entry.record.size);
    }
    if (rc != kErrorSuccess && !failureReported) {
      state.outcomes.push_back({target, rc});
      if (rc == kErrorDiskFull) {
        state.destinationFull = true;
        break;
      }
    }
  }
  bar.Finish();

  std::size_t failed = 0;
  for (const Outcome& o : state.outcomes) failed += o.code != 0;
  const std::size_t recovered = state.outcomes.size() - failed;
  if (json) {
    JsonWriter out;
    out.BeginObject()
        .Field("destination", destination)
        .Field("recovered", static_cast<std::uint64_t>(recovered))
        .Field("failed", static_cast<std::uint64_t>(failed))
        .Field("cancelled", cancelled)
        .Field("destination_full", state.destinationFull)
        .Field("incomplete", cancelled ? state.current : std::string())
        .Key("files")
        .BeginArray();
    for (const Outcome& o : state.outcomes) {
      out.BeginObject().Field("path", o.path).Field("error", o.code).Field("message", o.Message());
      out.EndObject();
    }
    out.EndArray().EndObject();
    std::printf("%s\n", out.Text().c_str());
  } else {
    for (const Outcome& o : state.outcomes) {
      if (o.code != 0) std::printf("failed: %s: %s\n", TerminalText(o.path).c_str(), o.Message().c_str());
    }
    if (state.destinationFull) std::printf("The destination is full; the remaining files were not copied.\n");
    if (cancelled) {
      std::printf("Stopped.\n");
      if (!state.current.empty()) {
        std::printf("Stopped while copying %s; that incomplete copy was removed.\n", TerminalText(state.current).c_str());
      }
    }
    std::printf("%zu recovered, %zu failed, into %s\n", recovered, failed, destination.c_str());
  }
  if (cancelled) return 130;
  return failed != 0 || state.destinationFull ? 1 : 0;
}

}  // namespace palisade::cli
