// palisade-cli ls: one folder level of a saved scan, files before folders, with sizes, times and
// whether a file's first cluster still holds what its name says.

#include <cstdio>
#include <string>
#include <vector>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/found_tree.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/scan_session.h"
#include "app/palisade-cli/terminal_text.h"
#include "shell/display_text.h"

namespace palisade::cli {

namespace {

constexpr const char* kUsage = "usage: palisade-cli ls (IMAGE | --drive N [--volume K]) [FOLDER-PATH] [--fast | --pro] [--json]";

}  // namespace

int RunLs(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume"});
  const bool json = args.Flag("--json");
  ScanSource source;
  bool professional = false;
  std::size_t used = 0;
  if (!ReadScanArguments("ls", args, source, professional, used)) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const std::vector<std::string>& words = args.Positional();
  if (const std::string problem = args.Problem(); !problem.empty() || words.size() > used + 1) {
    PrintError("ls", problem.empty() ? "unexpected argument " + words.back() : problem);
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  std::string error;
  auto engine = OpenSavedScan(source, professional, error);
  if (engine == nullptr) {
    PrintError("ls", error);
    return 1;
  }
  std::vector<FoundEntry> entries;
  FoundEntry folder;
  const bool inFolder = words.size() == used + 1 && words[used] != "/" && !words[used].empty();
  if (inFolder) {
    if (!FindByPath(*engine, words[used], folder, error)) {
      PrintError("ls", error);
      return 1;
    }
    if (!folder.record.IsFolder()) {
      entries.push_back(folder);
    } else if (std::int32_t rc = ListLevel(*engine, &folder, entries); rc != 0 && entries.empty()) {
      PrintError("ls", "cannot list " + words[used]);
      return 1;
    }
  } else {
    (void)ListLevel(*engine, nullptr, entries);
  }
  if (json) {
    JsonWriter out;
    out.BeginObject().Field("folder", inFolder ? folder.Path() : std::string()).Key("entries").BeginArray();
    for (const FoundEntry& e : entries) WriteEntry(out, e);
    out.EndArray().EndObject();
    std::printf("%s\n", out.Text().c_str());
    return 0;
  }
  if (entries.empty()) {
    std::printf("(nothing found here)\n");
    return 0;
  }
  std::printf("%-12s %-19s  %-6s  %s\n", "size", "modified", "intact", "name");
  for (const FoundEntry& e : entries) {
    const FoundFileRecord& r = e.record;
    std::printf("%-12s %-19s  %-6s  %s%s\n", r.IsFolder() ? "<folder>" : SizeText(r.size).c_str(),
                FileTimeText(r.writeTime).c_str(), r.IsFolder() ? "" : (r.intactFlag != 0 ? "yes" : "no"),
                TerminalText(r.Name()).c_str(), r.IsFolder() ? "/" : "");
  }
  return 0;
}

}  // namespace palisade::cli
