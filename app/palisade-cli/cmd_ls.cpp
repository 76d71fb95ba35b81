// palisade-cli ls: one folder level of a saved scan, files before folders, with sizes, times and
// whether a file's data still starts as its type does ("joined": carved in pieces and put together).

#include <cstdio>
#include <string>
#include <vector>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/source_args.h"
#include "app/palisade-cli/terminal_text.h"
#include "session/scan_run.h"
#include "platform/error_codes.h"
#include "shell/display_text.h"

namespace palisade::cli {

// Turns the command line into a source and a scan mode, opens the scan saved for that pair and
// prints one level of its folder tree, as JSON or as a table. ReadScanArguments goes first because
// it sets how many positional words named the source; one word more may name a folder or a file.
// Wrong usage goes to UsageError, a named source that has a problem returns 2, and a scan or path
// that cannot be opened returns 1.
int RunLs(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume", "--lost", "--gap"});
  const bool json = args.Flag("--json");
  session::Source source;
  session::ScanMode mode = session::ScanMode::kProfessional;
  std::size_t used = 0;
  const std::string sourceProblem = ReadScanArguments(args, source, mode, used, true);
  if (std::string problem = args.Problem(); !problem.empty()) return UsageError("ls", problem);
  if (!sourceProblem.empty()) {
    if (used == 0) return UsageError("ls", sourceProblem);
    PrintError("ls", sourceProblem);
    return 2;
  }
  const std::vector<std::string>& words = args.Positional();
  if (words.size() > used + 1) return UsageError("ls", "unexpected argument " + words.back());
  std::string error;
  std::unique_ptr<session::ScanResult> result = session::OpenSavedResult(source, mode, error);
  if (result == nullptr) {
    PrintError("ls", error);
    return 1;
  }
  std::vector<session::FoundEntry> entries;
  session::FoundEntry folder;
  // "/" and an empty word mean the top level, as no word does. The size test comes first because
  // it guards words[used].
  const bool inFolder = words.size() == used + 1 && words[used] != "/" && !words[used].empty();
  if (inFolder) {
    if (!result->FindByPath(words[used], folder, error)) {
      PrintError("ls", TerminalText(error));
      return 1;
    }
    if (!folder.record.IsFolder()) {
      // A path that names a file lists that file alone, and the JSON "folder" member then holds
      // the file's own path.
      entries.push_back(folder);
    } else if (std::int32_t rc = result->ListFolder(&folder, entries); rc != 0 && entries.empty()) {
      // Reached only when the listing failed and gave nothing; entries that came with an error are
      // still printed.
      PrintError("ls", "cannot list " + TerminalText(words[used]) + ": " + SystemMessage(rc));
      return 1;
    }
  } else {
    (void)result->ListFolder(nullptr, entries);
  }
  if (json) {
    JsonWriter out;
    out.BeginObject().Field("folder", inFolder ? folder.Path() : std::string()).Key("entries").BeginArray();
    for (const session::FoundEntry& e : entries) WriteEntry(out, e);
    out.EndArray().EndObject();
    std::printf("%s\n", out.Text().c_str());
    return 0;
  }
  if (entries.empty()) {
    std::printf("(nothing found here)\n");
    return 0;
  }
  std::printf("%-12s %-19s  %-6s  %s\n", "size", "modified", "intact", "name");
  for (const session::FoundEntry& e : entries) {
    const FoundFileRecord& r = e.record;
    // The strings behind c_str() are temporaries that live until this printf call ends.
    // IsReassembled is tested before LooksIntact, so a joined file never shows yes or no.
    std::printf("%-12s %-19s  %-6s  %s%s\n", r.IsFolder() ? "<folder>" : SizeText(r.size).c_str(),
                FileTimeText(r.writeTime).c_str(),
                r.IsFolder() ? "" : (r.IsReassembled() ? "joined" : r.LooksIntact() ? "yes" : "no"),
                TerminalText(r.Name()).c_str(), r.IsFolder() ? "/" : "");
  }
  return 0;
}

}  // namespace palisade::cli
