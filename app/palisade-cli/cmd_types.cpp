// palisade-cli types: the files of a saved scan by type, grouped by the categories the desktop
// program offers; with --list, the types the carver finds.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/source_args.h"
#include "app/palisade-cli/terminal_text.h"
#include "engine/carving/signature_table.h"
#include "session/scan_run.h"
#include "shell/display_text.h"

namespace palisade::cli {

namespace {

// The types the carver finds, from its table: category, type and extensions, one line a type.
int ListCarvedTypes(bool json) {
  const std::vector<carving::CarvedType> types = carving::CarvedTypes();
  if (json) {
    JsonWriter out;
    out.BeginObject().Key("types").BeginArray();
    for (const carving::CarvedType& t : types) {
      out.BeginObject().Field("name", std::string(t.name));
      out.Field("category", std::string(session::CategoryWord(session::CategoryOfFile("x." + std::string(t.name)))));
      out.Key("extensions").BeginArray();
      for (std::string_view e : t.extensions) out.String(e);
      out.EndArray().EndObject();
    }
    out.EndArray().EndObject();
    std::printf("%s\n", out.Text().c_str());
    return 0;
  }
  for (const carving::CarvedType& t : types) {
    std::string extensions;
    for (std::string_view e : t.extensions) extensions += (extensions.empty() ? "." : " .") + std::string(e);
    std::printf("%-9s %-6s %s\n",
                std::string(session::CategoryWord(session::CategoryOfFile("x." + std::string(t.name)))).c_str(),
                std::string(t.name).c_str(), extensions.c_str());
  }
  std::printf("%zu types\n", types.size());
  return 0;
}

}  // namespace

int RunTypes(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume", "--category", "--lost", "--gap"});
  const bool json = args.Flag("--json");
  if (args.Flag("--list")) {
    if (std::string problem = args.Problem(); !problem.empty()) return UsageError("types", problem);
    if (!args.Positional().empty()) return UsageError("types", "--list takes no image or drive");
    return ListCarvedTypes(json);
  }
  const std::optional<std::string> categoryWord = args.Value("--category");
  session::Source source;
  session::ScanMode mode = session::ScanMode::kProfessional;
  std::size_t used = 0;
  const std::string sourceProblem = ReadScanArguments(args, source, mode, used, true);
  if (std::string problem = args.Problem(); !problem.empty()) return UsageError("types", problem);
  std::optional<session::Category> category;
  if (categoryWord) {
    category = session::CategoryFromWord(*categoryWord);
    if (!category) {
      return UsageError("types", "unknown category '" + TerminalText(*categoryWord) + "'; choose one of " +
                                     session::CategoryWords());
    }
  }
  if (!sourceProblem.empty()) {
    if (used == 0) return UsageError("types", sourceProblem);
    PrintError("types", sourceProblem);
    return 2;
  }
  if (args.Positional().size() != used) return UsageError("types", "unexpected argument " + args.Positional().back());
  std::string error;
  std::unique_ptr<session::ScanResult> result = session::OpenSavedResult(source, mode, error);
  if (result == nullptr) {
    PrintError("types", error);
    return 1;
  }
  // Each file is written as it is read from the store: the listing holds no copy of the result.
  std::uint64_t count = 0;
  if (json) {
    JsonWriter head;
    head.BeginObject().Field("category", categoryWord ? *categoryWord : std::string("all")).Key("files");
    std::printf("%s[", head.Text().c_str());
    result->VisitFilesOf(category, [&count](const session::FoundEntry& e) {
      JsonWriter out;
      WriteEntry(out, e);
      std::printf("%s%s", count++ == 0 ? "" : ",", out.Text().c_str());
      return true;
    });
    std::printf("]}\n");
    return 0;
  }
  // By category, in the order the desktop program offers them, each under its heading: one walk
  // counts them all and sorts them. A category counted is headed even when none of its files
  // could be read back.
  std::array<std::uint64_t, session::kCategoryCount> inGroup{};
  std::size_t headed = 0;  // categories before this one have their heading
  const auto headUpTo = [&](std::size_t last) {
    for (; headed <= last && headed < session::kCategoryCount; ++headed) {
      const auto group = static_cast<session::Category>(headed);
      const std::uint64_t n = inGroup[headed];
      if (n == 0 || (category && *category != group)) continue;
      std::printf("%s%s: %llu file%s\n", count == 0 ? "" : "\n", std::string(session::CategoryWord(group)).c_str(),
                  static_cast<unsigned long long>(n), n == 1 ? "" : "s");
    }
  };
  result->VisitFilesByCategory(
      category, [&inGroup](const std::array<std::uint64_t, session::kCategoryCount>& counts) { inGroup = counts; },
      [&](session::Category group, const session::FoundEntry& e) {
        headUpTo(static_cast<std::size_t>(group));
        std::printf("  %-12s %s\n", SizeText(e.record.size).c_str(), TerminalText(e.Path()).c_str());
        ++count;
        return true;
      });
  headUpTo(session::kCategoryCount - 1);
  if (count != 0) std::printf("\n");
  std::printf("%llu file%s\n", static_cast<unsigned long long>(count), count == 1 ? "" : "s");
  return 0;
}

}  // namespace palisade::cli
