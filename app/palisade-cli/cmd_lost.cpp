// palisade-cli list --lost: the lost-volume search on an image or a drive, and the found volumes
// as sources of scan, ls and recover (--lost K).


#include <cstdio>
#include <string>
#include <vector>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/console.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/progress_bar.h"
#include "app/palisade-cli/source_args.h"
#include "app/palisade-cli/terminal_text.h"
#include "platform/error_codes.h"
#include "session/lost_volumes.h"
#include "shell/display_text.h"

namespace palisade::cli {

namespace {

// Searches an image or a drive for lost volumes and turns a found volume, a gap or the whole drive
// into a session source. RunListLost makes a fresh search and prints it with numbers from 1;
// ReadFoundSource takes such a number from another command and looks it up in the kept list of the
// same pass. Both read their target through ReadTarget and search through Search, which runs the
// progress bar and catches Ctrl-C. Problems travel as texts, with "" for success.
constexpr const char* kListUsage = "usage: palisade-cli list --lost [--deep] [--json] (IMAGE | --drive N)";

// Gets the ProgressBar that Search passes as user. Returning ScanCancelled asks the search to end;
// 0 lets it go on.
std::int32_t OnProgress(void* user, std::int32_t percent, std::int32_t, std::uint32_t secondsLeft, std::uint64_t done,
                        std::uint64_t total, std::uint64_t candidates, std::int32_t) {
  if (StopRequested()) return ScanCancelled;
  std::vector<std::string> details{SizeText(done) + " of " + SizeText(total)};
  // The time is left out while there is no estimate, so the number of details varies between two
  // and three.
  if (secondsLeft != kNoTimeEstimate) details.push_back(std::to_string(secondsLeft) + " s left");
  details.push_back(std::to_string(candidates) + " candidates");
  static_cast<ProgressBar*>(user)->Update(percent, details);
  return 0;
}

// The target the arguments name: the first positional word, or --drive N.
std::string ReadTarget(ArgList& args, session::LostSearchTarget& target, std::size_t& used) {
  // Counts the positional words the target took. Callers compare it with the number given to find
  // words left over.
  used = 0;
  if (const auto drive = args.Value("--drive")) {
    unsigned long long n = 0;
    // The limit is the largest signed 32-bit number: 2147483647 passes and 2147483648 is refused,
    // so the cast below keeps the value.
    if (!ParseNumber(*drive, n) || n > 0x7FFFFFFF) {
      return "--drive takes a number from palisade-cli list, not '" + TerminalText(*drive) + "'";
    }
    target.drive = static_cast<std::int32_t>(n);
    return {};
  }
  if (args.Positional().empty()) return "name an image file or --drive N";
  used = 1;
  target.imagePath = args.Positional().front();
  return {};
}

// reuse: the list the last search of the same pass found, while it still holds.
std::string Search(const session::LostSearchTarget& target, bool deep, bool quiet, bool reuse,
                   session::LostSearch& search) {
  ProgressBar bar(stderr, quiet);
  // Comes before the search so that Ctrl-C is seen by OnProgress through StopRequested.
  CatchInterrupt();
  lost::SearchOptions options;
  options.deep = deep;
  bool kept = false;
  // Both calls return the problem text and fill search. kept is required by the first one but is
  // not used here.
  const std::string problem = reuse ? session::FoundLostVolumes(target, options, OnProgress, &bar, search, kept)
                                    : session::SearchForLostVolumes(target, options, OnProgress, &bar, search);
  // Closes the bar before the caller prints a result or an error.
  bar.Finish();
  return problem;
}

// Rank 0 stands for no overlap and is shown as a dash.
std::string OverlapText(const lost::LostVolume& v) {
  return v.overlapRank == 0 ? "-" : "rank " + std::to_string(v.overlapRank);
}

void PrintTable(const session::LostSearchTarget& target, const session::LostSearch& search, bool deep) {
  const auto& volumes = search.report.volumes;
  std::printf("%s search of %s: %zu volume%s found\n", deep ? "Deep" : "Fast", search.drivePath.c_str(),
              volumes.size(), volumes.size() == 1 ? "" : "s");
  if (search.report.unreadableSectors != 0) {
    std::printf("%llu sectors could not be read and were skipped\n",
                static_cast<unsigned long long>(search.report.unreadableSectors));
  }
  // Without a volume there is neither a table nor a number to suggest for scan.
  if (volumes.empty()) return;
  std::printf("%4s  %-11s %12s %12s  %-10s  %-16s %-8s %s\n", "#", "FILE SYSTEM", "FIRST", "SECTORS", "SIZE", "LABEL",
              "OVERLAP", "FOUND BY");
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const lost::LostVolume& v = volumes[i];
    // The number shown is the index plus 1: the first volume is 1, and ReadFoundSource refuses 0.
    std::printf("%4zu  %-11s %12llu %12llu  %-10s  %-16s %-8s %s\n", i + 1,
                std::string(lost::FileSystemName(v.fileSystem)).c_str(), static_cast<unsigned long long>(v.firstSector),
                static_cast<unsigned long long>(v.sectorCount), SizeText(v.sectorCount * search.sectorBytes).c_str(),
                TerminalText(v.label).c_str(), OverlapText(v).c_str(), lost::FoundByText(v.foundBy).c_str());
  }
  const std::string where =
      target.imagePath.empty() ? "--drive " + std::to_string(target.drive) : TerminalText(target.imagePath);
  // Repeats --deep because ReadFoundSource looks up the list of the same pass. Without it, K would
  // be sought among the results of a fast search, which can number the volumes differently.
  std::printf("Scan one with: palisade-cli scan %s --lost K%s\n", where.c_str(), deep ? " --deep" : "");
}

void PrintJson(const session::LostSearch& search, bool deep) {
  JsonWriter out;
  out.BeginObject()
      .Field("path", search.drivePath)
      .Field("deep", deep)
      .Field("bytes_per_sector", search.sectorBytes)
      .Field("sectors_read", search.report.sectorsRead)
      .Field("unreadable_sectors", search.report.unreadableSectors)
      .Key("volumes")
      .BeginArray();
  // Raised before each use, so the numbers start at 1 and agree with the printed table.
  std::uint32_t number = 0;
  for (const lost::LostVolume& v : search.report.volumes) {
    out.BeginObject()
        .Field("number", ++number)
        .Field("file_system", std::string(lost::FileSystemName(v.fileSystem)))
        .Field("first_sector", v.firstSector)
        .Field("sector_count", v.sectorCount)
        .Field("total_bytes", v.sectorCount * search.sectorBytes)
        .Field("size", SizeText(v.sectorCount * search.sectorBytes))
        .Field("label", v.label)
        .Field("found_by", lost::FoundByText(v.foundBy))
        .Field("boot_sector", (v.foundBy & lost::kByBootSector) != 0)
        .Field("backup_boot_sector", (v.foundBy & lost::kByBackupBoot) != 0)
        .Field("partition_table", (v.foundBy & lost::kByPartitionTable) != 0)
        .Field("backup_gpt", (v.foundBy & lost::kByBackupGpt) != 0)
        .Field("score", v.score)
        .Field("overlap_rank", v.overlapRank);
    out.EndObject();
  }
  out.EndArray().EndObject();
  std::printf("%s\n", out.Text().c_str());
}

}  // namespace

// Exits with 2 for wrong arguments, 1 for a failed search, the code for a stop when interrupted,
// and 0 otherwise, even when nothing was found.
int RunListLost(ArgList& args) {
  const bool deep = args.Flag("--deep");
  const bool json = args.Flag("--json");
  const bool quiet = args.Flag("--quiet");
  session::LostSearchTarget target;
  std::size_t used = 0;
  const std::string targetProblem = ReadTarget(args, target, used);
  // By now each option of this command has been asked for, as Problem() requires. The text from
  // ReadTarget waits until this check has passed.
  if (const std::string problem = args.Problem(); !problem.empty()) {
    std::fprintf(stderr, "palisade-cli list: %s\n%s\n", problem.c_str(), kListUsage);
    return 2;
  }
  if (!targetProblem.empty() || args.Positional().size() != used) {
    std::fprintf(stderr, "palisade-cli list: %s\n%s\n",
                 targetProblem.empty() ? "unexpected argument" : targetProblem.c_str(), kListUsage);
    return 2;
  }
  session::LostSearch search;
  // Does not reuse an earlier list, so running the command again searches again. The bar is kept
  // quiet with --json too.
  if (const std::string problem = Search(target, deep, quiet || json, false, search); !problem.empty()) {
    PrintError("list", problem);
    // A stop is recognised by this exact text, so the wording must stay the same where the search
    // produces it.
    return problem == "stopped" ? StoppedExitCode() : 1;
  }
  if (json) PrintJson(search, deep);
  else PrintTable(target, search, deep);
  std::fflush(stdout);
  return 0;
}

// Returns whether one of --lost, --gap and --whole was given, not whether it worked: on true the
// caller must still look at problem. On false nothing has been written to the output parameters.
bool ReadFoundSource(ArgList& args, session::ScanMode mode, session::Source& source, std::size_t& positionalUsed,
                     std::string& problem) {
  // All are asked for before the early return, so that Problem() knows these options even when
  // none was given.
  const auto lostNumber = args.Value("--lost");
  const auto gapNumber = args.Value("--gap");
  const bool whole = args.Flag("--whole");
  const bool deep = args.Flag("--deep");
  const int given = (lostNumber ? 1 : 0) + (gapNumber ? 1 : 0) + (whole ? 1 : 0);
  if (given == 0) return false;
  problem.clear();
  if (given > 1) {
    problem = "choose one of --lost, --gap and --whole";
    return true;
  }
  if (args.Value("--volume")) {
    problem = "--volume names a listed volume; it does not go with --lost, --gap or --whole";
    return true;
  }
  session::LostSearchTarget target;
  // Fills positionalUsed, with which the caller can detect words left over.
  if (problem = ReadTarget(args, target, positionalUsed); !problem.empty()) return true;
  // The whole drive needs no number and no search, so it is settled before K is parsed.
  if (whole) {
    problem = session::WholeDriveSource(target, source);
    return true;
  }
  // Exactly one of the two is set at this point, so the dereference is valid.
  const std::string& text = lostNumber ? *lostNumber : *gapNumber;
  const char* option = lostNumber ? "--lost" : "--gap";
  unsigned long long k = 0;
  // Numbers start at 1, and the upper limit is the largest unsigned 32-bit value, so the casts
  // below lose nothing.
  if (!ParseNumber(text, k) || k == 0 || k > 0xFFFFFFFFull) {
    problem = std::string(option) + " takes a number from palisade-cli list --lost, not '" + TerminalText(text) + "'";
    return true;
  }
  if (gapNumber) {
    // Refused before GapSource is called, since the fast scan depends on a file system being
    // there.
    if (mode == session::ScanMode::kFast) {
      problem = "a gap holds no file system of its own: scan it with the professional scan (without --fast)";
      return true;
    }
    problem = session::GapSource(target, static_cast<std::uint32_t>(k), source);
    return true;
  }
  session::LostSearch search;
  // The list of the last list --lost (with --deep when it was deep) while it holds, so the numbers
  // are the same and the drive is not read whole again.
  if (problem = Search(target, deep, !IsTerminal(stderr), true, search); !problem.empty()) return true;
  // K is checked here only as a number; whether the list has such a volume is left to this call,
  // whose text becomes the problem.
  problem = session::LostVolumeSource(target, search, static_cast<std::uint32_t>(k), source);
  return true;
}

}  // namespace palisade::cli
