// palisade-cli scan: finds the deleted files of an image or a drive's volume and keeps the scan for
// ls, types and recover. Reads the source only.

#include <cstdio>
#include <string>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/found_tree.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/pro_scan.h"
#include "app/palisade-cli/scan_session.h"
#include "platform/error_codes.h"

namespace palisade::cli {

namespace {

constexpr const char* kUsage =
    "usage: palisade-cli scan (IMAGE | --drive N [--volume K]) [--pro [--resume | --restart] | --fast] [--quiet] [--json]";

}  // namespace

int RunScan(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume"});
  const bool json = args.Flag("--json");
  const bool resume = args.Flag("--resume");
  const bool restart = args.Flag("--restart");
  const bool quiet = args.Flag("--quiet");
  ScanSource source;
  bool professional = false;
  std::size_t used = 0;
  if (!ReadScanArguments("scan", args, source, professional, used)) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  if (const std::string problem = args.Problem(); !problem.empty() || args.Positional().size() != used) {
    PrintError("scan", problem.empty() ? "unexpected argument " + args.Positional().back() : problem);
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  if (resume && restart) {
    PrintError("scan", "choose --resume or --restart, not both");
    return 2;
  }
  if (professional) {
    if (!json && !quiet) std::printf("Scanning %s (professional scan)\n", source.displayName.c_str());
    std::fflush(stdout);  // before the progress lines on stderr
    ProScanOptions options;
    options.resume = resume ? ResumeChoice::kResume : restart ? ResumeChoice::kRestart : ResumeChoice::kAsk;
    options.quiet = quiet;
    options.json = json;
    return RunProfessionalScan(source, options);
  }
  if (!json) std::printf("Scanning %s (%s scan)\n", source.displayName.c_str(), professional ? "professional" : "fast");
  ScanOutcome outcome;
  std::string error;
  auto engine = ScanNow(source, professional, json, outcome, error);
  if (engine == nullptr) {
    PrintError("scan", error);
    return 1;
  }
  const bool cancelled = outcome.result == ScanCancelled;
  if (outcome.result != 0 && !cancelled) {
    PrintError("scan", ScanFailureText(outcome));
    return 1;
  }
  std::uint32_t files = 0;
  (void)engine->CountFiles(nullptr, 0, files);
  const std::size_t listed = AllFiles(*engine).size();
  if (json) {
    JsonWriter out;
    out.BeginObject()
        .Field("source", source.displayName)
        .Field("mode", professional ? "pro" : "fast")
        .Field("cancelled", cancelled)
        .Field("files", files)
        .Field("listed_files", static_cast<std::uint64_t>(listed))
        .Field("records", engine->GetFoundCount())
        .Field("scan_folder", outcome.folder)
        .Field("log", outcome.logName)
        .EndObject();
    std::printf("%s\n", out.Text().c_str());
  } else {
    std::printf("%s%u deleted file%s found", cancelled ? "Stopped. " : "", files, files == 1 ? "" : "s");
    if (listed != files) std::printf(" (%zu listed; the others are pictures whose data is overwritten)", listed);
    std::printf(".\n");
    if (outcome.keptPrevious) std::printf("The earlier scan of %s is kept.\n", source.displayName.c_str());
    if (files != 0 && !cancelled) {
      // ls and recover read the professional scan unless told otherwise.
      std::printf("List them:   palisade-cli ls --fast %s\n", source.arguments.c_str());
      std::printf("Recover:     palisade-cli recover --fast %s --all --keep-folders --to DIR\n", source.arguments.c_str());
    }
  }
  return cancelled ? 130 : 0;
}

}  // namespace palisade::cli
