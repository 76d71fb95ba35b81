/*
 * Turns a command's arguments into a source and scan mode, and gives the commands one form for
 * errors and for JSON entries. ReadScanArguments stops at the first problem and returns its text,
 * where an empty string means success; nothing is printed until a caller hands such a text to
 * PrintError or UsageError. WriteEntry stands apart and shares no state with them.
 */
#include "app/palisade-cli/source_args.h"

#include <cstdio>

#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/terminal_text.h"
#include "session/image_volumes.h"
#include "shell/display_text.h"

namespace palisade::cli {

namespace {

// An absent option leaves out unset and is no error, so callers can tell "not given" from 0. The
// range check comes before the cast: 4294967295 passes, while 4294967296 would otherwise wrap to 0
// and name another volume or drive.
std::string ReadNumber(const std::optional<std::string>& text, const char* option, std::optional<std::uint32_t>& out) {
  if (!text) return {};
  unsigned long long n = 0;
  if (!ParseNumber(*text, n) || n > 0xFFFFFFFFull) {
    return std::string(option) + " takes a number from palisade-cli list, not '" + TerminalText(*text) + "'";
  }
  out = static_cast<std::uint32_t>(n);
  return {};
}

}  // namespace

std::string ReadScanArguments(ArgList& args, session::Source& source, session::ScanMode& mode,
                              std::size_t& positionalUsed, bool savedScan) {
  positionalUsed = 0;
  const bool pro = args.Flag("--pro");
  const bool fast = args.Flag("--fast");
  if (pro && fast) return "choose --fast or --pro, not both";
  mode = fast ? session::ScanMode::kFast : session::ScanMode::kProfessional;
  // True ends the reading here, with problem empty on success; --volume and --drive are then not
  // read below.
  if (std::string problem; ReadFoundSource(args, mode, source, positionalUsed, problem)) return problem;
  std::optional<std::uint32_t> volume, drive;
  if (std::string problem = ReadNumber(args.Value("--volume"), "--volume", volume); !problem.empty()) return problem;
  if (std::string problem = ReadNumber(args.Value("--drive"), "--drive", drive); !problem.empty()) return problem;
  // --drive wins over a positional word, and positionalUsed stays 0, so the caller can still see
  // that word as untaken.
  if (drive) return session::ResolveDriveSource(static_cast<std::int32_t>(*drive), volume, source);
  if (args.Positional().empty()) return "name an image file or --drive N";
  // Set before resolving, so the word counts as taken even when the image is refused.
  positionalUsed = 1;
  return savedScan ? session::ResolveSavedImageSource(args.Positional().front(), volume, source)
                   : session::ResolveImageSource(args.Positional().front(), volume, source);
}

void PrintError(const char* command, const std::string& message) {
  std::fprintf(stderr, "palisade-cli %s: %s\n", command, message.c_str());
}

int UsageError(const char* command, const std::string& message) {
  // One pointer at most: a message that already says where to look keeps its own.
  if (message.find("(see palisade-cli") != std::string::npos) {
    std::fprintf(stderr, "palisade-cli %s: %s\n", command, message.c_str());
  } else {
    std::fprintf(stderr, "palisade-cli %s: %s (see palisade-cli %s --help)\n", command, message.c_str(), command);
  }
  return 2;
}

// Folders pass empty text for size_text and category, but their numeric size is still written.
void WriteEntry(JsonWriter& out, const session::FoundEntry& entry) {
  const FoundFileRecord& r = entry.record;
  out.BeginObject();
  out.Field("name", r.Name())
      .Field("path", entry.Path())
      .Field("folder", r.IsFolder())
      .Field("size", r.size)
      .Field("size_text", r.IsFolder() ? std::string() : SizeText(r.size))
      .Field("deleted_flag", r.deletedFlag != 0)
      .Field("intact", r.LooksIntact())
      .Field("reassembled", r.IsReassembled())
      .Field("created", FileTimeText(r.creationTime))
      .Field("modified", FileTimeText(r.writeTime))
      .Field("accessed", FileTimeText(r.accessTime))
      .Field("category", r.IsFolder() ? std::string() : std::string(session::CategoryWord(session::CategoryOfFile(r.Name()))))
      .Field("carved", !entry.IsNamed());
  out.EndObject();
}

}  // namespace palisade::cli
