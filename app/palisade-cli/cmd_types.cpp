// palisade-cli types: the files of a saved scan by type, as the category filters of the desktop
// program choose them.

#include <cstdio>
#include <string>
#include <vector>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/found_tree.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/scan_session.h"
#include "app/palisade-cli/terminal_text.h"
#include "engine/file_category.h"
#include "shell/display_text.h"

namespace palisade::cli {

namespace {

constexpr const char* kUsage =
    "usage: palisade-cli types (IMAGE | --drive N [--volume K]) [--category photo|audio|video|document|archive|others] "
    "[--fast | --pro] [--json]";

}  // namespace

int RunTypes(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume", "--category"});
  const bool json = args.Flag("--json");
  const std::string category = args.Value("--category").value_or("");
  ScanSource source;
  bool professional = false;
  std::size_t used = 0;
  if (!ReadScanArguments("types", args, source, professional, used)) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  std::string filter;
  if (const std::string problem = args.Problem();
      !problem.empty() || args.Positional().size() != used || !CategoryFilter(category, filter)) {
    PrintError("types", !problem.empty() ? problem
                        : args.Positional().size() != used ? "unexpected argument " + args.Positional().back()
                                                           : "unknown category " + category);
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  std::string error;
  auto engine = OpenSavedScan(source, professional, error);
  if (engine == nullptr) {
    PrintError("types", error);
    return 1;
  }
  const std::vector<FoundEntry> files = FilesOfType(*engine, filter);
  if (json) {
    JsonWriter out;
    out.BeginObject().Field("category", category.empty() ? "all" : category).Key("files").BeginArray();
    for (const FoundEntry& e : files) WriteEntry(out, e);
    out.EndArray().EndObject();
    std::printf("%s\n", out.Text().c_str());
    return 0;
  }
  for (const FoundEntry& e : files) {
    std::printf("%-9s %-12s %s\n", std::string(CategoryFolderName(CategoryOfName(e.record.Name()))).c_str(),
                SizeText(e.record.size).c_str(), TerminalText(e.Path()).c_str());
  }
  std::printf("%zu file%s\n", files.size(), files.size() == 1 ? "" : "s");
  return 0;
}

}  // namespace palisade::cli
