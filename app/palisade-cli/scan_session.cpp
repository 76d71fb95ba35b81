#include "app/palisade-cli/scan_session.h"

#include <cstdio>

#include "app/palisade-cli/pro_scan.h"
#include "app/palisade-cli/progress_bar.h"
#include "platform/error_codes.h"
#include "shell/display_text.h"
#include "shell/scan_folder_index.h"

namespace palisade::cli {

namespace {

struct ScanProgress {
  ProgressBar* bar;
};

std::int32_t OnScanProgress(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                            std::uint64_t, std::uint64_t, std::uint64_t filesFound, std::int32_t) {
  if (StopRequested()) return ScanCancelled;
  auto* state = static_cast<ScanProgress*>(user);
  const int percent = scale > 0 ? static_cast<int>(static_cast<long long>(progress) * 100 / scale) : 0;
  std::string detail = std::to_string(filesFound) + " found";
  if (secondsLeft != kNoTimeEstimate && secondsLeft > 0) detail += ", " + TimeLeftText(secondsLeft) + " left";
  state->bar->Update(percent, detail);
  return 0;
}

}  // namespace

std::string ScanFailureText(const ScanOutcome& outcome) {
  const std::int32_t code = outcome.result;
  if (code == kErrorAccessDenied || code == kErrorPathNotFound || code == kErrorDiskFull) {
    return "the scan failed: cannot write its logs in " + outcome.folder + ": " + SystemMessage(code);
  }
  return "the scan failed: " + SystemMessage(code);
}

void PrintError(const char* command, const std::string& message) {
  std::fprintf(stderr, "palisade-cli %s: %s\n", command, message.c_str());
}

bool ReadScanArguments(const char* command, ArgList& args, ScanSource& source, bool& professional,
                       std::size_t& positionalUsed) {
  // The professional scan is the default; --fast asks for deleted entries only.
  const bool pro = args.Flag("--pro");
  const bool fast = args.Flag("--fast");
  professional = !fast;
  if (pro && fast) {
    PrintError(command, "choose --fast or --pro, not both");
    return false;
  }
  const std::string problem = ParseSource(args, source, positionalUsed);
  if (!problem.empty()) {
    PrintError(command, problem);
    return false;
  }
  return true;
}

std::unique_ptr<IFileRecoveryParse> ScanNow(const ScanSource& source, bool professional, bool quiet,
                                            ScanOutcome& outcome, std::string& error) {
  std::unique_ptr<IFileRecoveryParse> engine = MakeScanEngine(source, professional, error);
  if (engine == nullptr) return nullptr;
  // The professional engine finds or starts its scan folder through the index itself.
  const std::optional<ScanPointer> previous = professional ? std::nullopt : FindScanPointer(source);
  if (!professional) outcome.folder = PrepareFastScanFolder();
  ProgressBar bar(stdout, quiet);
  ScanProgress state{&bar};
  CatchInterrupt();
  engine->SetCallbacks(OnScanProgress, nullptr, &state, 100);
  outcome.result = engine->Scan(nullptr);
  bar.Finish();
  if (professional) return engine;
  // A stopped scan does not replace a finished earlier one; otherwise the new scan takes the
  // source's place and the earlier folder goes.
  if (outcome.result != 0 && previous) {
    RetireScanFolder(outcome.folder);
    outcome.folder = previous->folder;
    outcome.logName = previous->logName;
    outcome.keptPrevious = true;
    return engine;
  }
  if (ScanFolderIndex::Instance().FindLogInScanFolder("Fast_", outcome.logName, outcome.folder) == kErrorSuccess &&
      !outcome.logName.empty()) {
    if (std::int32_t rc = SaveScanPointer(source, outcome.folder, outcome.logName); rc != kErrorSuccess) {
      PrintError("scan", "the scan cannot be remembered (" + ScanPointerPath() + "): " + SystemMessage(rc));
    } else if (previous && previous->folder != outcome.folder) {
      RetireScanFolder(previous->folder);
    }
  }
  return engine;
}

std::unique_ptr<IFileRecoveryParse> OpenSavedScan(const ScanSource& source, bool professional, std::string& error) {
  if (!professional) return ReopenFastScan(source, error);
  // The logs of the source's professional scan, opened without scanning (a stopped one too).
  return OpenProfessionalResult(source, error);
}

}  // namespace palisade::cli
