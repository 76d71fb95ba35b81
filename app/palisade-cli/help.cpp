/*
 * Prints the help texts from constant tables and looks up command names. kCommands ties each name
 * to its function, usage, options and example; the look-ups and the overview read it, so one entry
 * serves them all. Text flows from the tables through PrintTable, which aligns a column, to
 * PrintWrapped, which breaks lines at a fixed width. The option tables are only text: RunTypes,
 * for one, names and parses its options itself, so a changed option has to be changed in both
 * places.
 */
#include "app/palisade-cli/help.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/commands.h"

namespace palisade::cli {

namespace {

// Assumed whatever the terminal's real width. PrintWrapped fills one column less, so its lines
// hold at most 79 characters unless a single word is too long to fit.
constexpr std::size_t kColumns = 80;

constexpr Option kListOptions[] = {
    {"--all", "Fixed drives too (by default removable ones and those of PALISADE_DRIVES)"},
    {"--json", "Print JSON"},
    {"--watch", "Go on reporting drives that arrive and go, until Ctrl-C"},
    {"--lost", "Search the image or drive for the volumes its partition table lost (boot sectors, their "
               "backups, MBR and GPT copies); nothing is written to it"},
    {"--deep", "With --lost: look at every sector, not only at 1 MiB and track boundaries"},
    {"--drive N", "With --lost: search drive N of palisade-cli list"},
};
constexpr Option kProbeOptions[] = {
    {"IMAGE", "An image file of a volume or of a whole disk"},
    {"--drive N", "Read drive N of palisade-cli list instead of an image file"},
    {"--volume K", "Only volume K of the drive or disk image, as palisade-cli list numbers them"},
    {"--start S", "The volume's first sector on the drive (default 0)"},
    {"--count C", "The volume's sectors"},
    {"--json", "Print JSON"},
};
// --lost and --gap are described here for ls, types and recover as well, whose own tables leave
// them out; RunTypes names both in its argument list.
constexpr Option kScanOptions[] = {
    {"IMAGE", "An image file of a volume or of a whole disk"},
    {"--drive N", "Scan drive N of palisade-cli list instead of an image file"},
    {"--volume K", "Volume K of the drive or disk image, as palisade-cli list numbers them"},
    {"--lost K", "Found volume K of palisade-cli list --lost; ls, types, recover and image take it too"},
    {"--deep", "With --lost: the volumes of the deep search"},
    {"--gap K", "The K-th unallocated space of the disk (professional scan only); ls, types and "
                "recover take it too"},
    {"--whole", "The whole image or drive, partitions and gaps alike"},
    {"--fast", "Deleted entries of the file system only (quick)"},
    {"--pro", "The professional scan (default): file system, sectors, carving"},
    {"--resume", "Continue an earlier stopped scan without asking"},
    {"--restart", "Forget an earlier scan and start anew"},
    {"--quiet", "No progress"},
    {"--json", "Print a JSON summary"},
};
constexpr Option kLsOptions[] = {
    {"--drive N", "The scan of drive N instead of an image file"},
    {"--volume K", "The scan of volume K, as palisade-cli list numbers them"},
    {"FOLDER-PATH", "The folder to list (default the root), letter case ignored as FAT and NTFS do"},
    {"--fast", "The fast scan's results (default: the professional scan's)"},
    {"--pro", "The professional scan's results"},
    {"--json", "Print JSON"},
};
// The category words are typed out here, while RunTypes checks them with
// session::CategoryFromWord, so a new category has to be added by hand to this text and to
// kRecoverOptions.
constexpr Option kTypesOptions[] = {
    {"--drive N", "The scan of drive N instead of an image file"},
    {"--volume K", "The scan of volume K, as palisade-cli list numbers them"},
    {"--category C", "Only one category: photo, audio, video, document, archive or others"},
    {"--fast", "The fast scan's results (default: the professional scan's)"},
    {"--pro", "The professional scan's results"},
    {"--json", "Print JSON"},
    {"--list", "The file types the carver finds, with their extensions (no scan needed)"},
};
constexpr Option kRecoverOptions[] = {
    {"--drive N", "Recover from drive N instead of an image file"},
    {"--volume K", "Recover from volume K, as palisade-cli list numbers them"},
    {"--all", "Every file found"},
    {"--category C", "The files of one category: photo, audio, video, document, archive or others"},
    {"PATH...", "These files or folders of the scan (letter case ignored)"},
    {"--to DIR", "Where the copies go (never on the volume being recovered)"},
    {"--keep-folders", "Into the folders they had (default: a folder per category)"},
    {"--no-report", "Write no report.xml beside the copies"},
    {"--force", "Copy even onto the volume being recovered (can destroy what you want back)"},
    {"--fast", "From the fast scan (default: the professional scan)"},
    {"--pro", "From the professional scan"},
    {"--json", "Print JSON"},
};
constexpr Option kImageOptions[] = {
    {"--drive N", "Copy drive N of palisade-cli list"},
    {"--volume K", "Only its volume K"},
    {"--lost K", "Only found volume K of palisade-cli list --lost, to repair with other tools"},
    {"--deep", "With --lost: the volumes of the deep search"},
    {"DEVICE", "A device or file to copy instead"},
    {"--to FILE.img", "The image to write; with --to FOLDER it is named after the drive there"},
    {"--map FILE", "The GNU ddrescue mapfile (default FILE.img.map); the same command again re-reads "
                   "only what is missing"},
    {"--force", "Replace an existing image and its map"},
    {"--json", "Print JSON"},
};

// The order is the one PrintOverview prints. Summaries go without a full stop, since
// PrintCommandHelp adds one, while notes bring their own. Usage texts carry their own line breaks
// and alignment, because they are printed without wrapping. The function of help is null, so a
// caller has to test it before calling through the table.
constexpr Command kCommands[] = {
    {"list", RunList, "Drives with their volumes and gaps",
     "palisade-cli list [--all] [--json] [--watch]\n"
     "palisade-cli list --lost [--deep] (IMAGE | --drive N) [--json]",
     kListOptions, "", "palisade-cli list --all"},
    {"probe", RunProbe, "The file system of a volume and its fields",
     "palisade-cli probe IMAGE [--volume K] [--json]\n"
     "palisade-cli probe --drive N [--volume K | --start S [--count C]]\n"
     "                   [--json]",
     kProbeOptions, "A disk image's or drive's volumes are listed first.", "palisade-cli probe card.img"},
    {"scan", RunScan, "Find lost files (a stopped scan continues)",
     "palisade-cli scan (IMAGE | --drive N) [--volume K] [--fast | --pro]\n"
     "                  [--resume | --restart] [--quiet] [--json]\n"
     "palisade-cli scan (IMAGE | --drive N) (--lost K [--deep] | --gap K |\n"
     "                  --whole)",
     kScanOptions, "", "palisade-cli scan card.img"},
    {"ls", RunLs, "One folder of a scan's results",
     "palisade-cli ls (IMAGE | --drive N) [--volume K] [FOLDER-PATH]\n"
     "                [--fast | --pro] [--json]",
     kLsOptions, "", "palisade-cli ls card.img DCIM/100CANON"},
    {"types", RunTypes, "A scan's files by type, grouped by category",
     "palisade-cli types (IMAGE | --drive N) [--volume K] [--category C]\n"
     "                   [--fast | --pro] [--json]\n"
     "palisade-cli types --list [--json]",
     kTypesOptions, "", "palisade-cli types card.img --category photo"},
    {"recover", RunRecover, "Copy found files out, with a report",
     "palisade-cli recover (IMAGE | --drive N) [--volume K]\n"
     "                     (--all | --category C | PATH...) --to DIR\n"
     "                     [--keep-folders] [--no-report] [--force]\n"
     "                     [--fast | --pro] [--json]",
     kRecoverOptions,
     "Each file ends recovered, damaged (copied, but its data or length is not what its entry says) or "
     "failed; the exit code is 0 only when all were recovered.",
     "palisade-cli recover card.img --all --keep-folders --to ~/rescued"},
    {"image", RunImage, "Copy a drive or volume into an image, past bad sectors",
     "palisade-cli image (--drive N [--volume K] | DEVICE) --to FILE.img\n"
     "                   [--map FILE] [--force] [--json]\n"
     "palisade-cli image (--drive N | IMAGE) --lost K [--deep] --to FILE.img",
     kImageOptions,
     "Unreadable sectors become zeros and are listed in the map. Stopped, the image and its map are "
     "kept.",
     "palisade-cli image --drive 1 --to ~/card.img"},
    {"help", nullptr, "This overview, or one command's help", "palisade-cli help [COMMAND]", {}, "",
     "palisade-cli help recover"},
};

// These rows only describe the codes; the commands return the numbers themselves. 128+N follows
// the shell convention: SIGINT is 2, giving 130, and SIGTERM is 15, giving 143.
constexpr ExitCode kExitCodes[] = {
    {"0", "Done: every file recovered, every sector read"},
    {"1", "Failed, or only partly done: the source could not be read, or some files were damaged or "
          "failed"},
    {"2", "Bad arguments: an unknown command or option, a wrong value, or a source that does not exist"},
    {"3", "From image: the image is complete, but some sectors were unreadable (see the map)"},
    {"128+N", "Stopped by signal N (130 for Ctrl-C): a scan keeps its position, a recovery removes "
              "its half-written file"},
};

// text as lines of at most width columns, each prefixed by indent (the first by firstIndent).
void PrintWrapped(std::FILE* out, std::string_view text, std::string_view firstIndent, std::size_t indent) {
  std::string line(firstIndent);
  // Tells a line with a word from one that holds only its indent. Without it the first word would
  // get an extra space, and a word too long for any line would leave an empty line before it
  // instead of being printed whole.
  bool lineHasWord = false;
  // One column stays free, because some terminals move to the next line once the last column is
  // filled.
  const std::size_t width = kColumns - 1;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // The 1 is the space before the word: a line of 70 characters still takes a word of 8 (79),
    // while a word of 9 (80) starts a new line. Sizes are bytes, which match columns only for
    // ASCII text.
    if (lineHasWord && line.size() + 1 + word.size() > width) {
      std::fprintf(out, "%s\n", line.c_str());
      line.assign(indent, ' ');
      lineHasWord = false;
    }
    if (lineHasWord) line += ' ';
    line += word;
    lineHasWord = true;
    start = end + 1;
  }
  // The last line is still unprinted here. Empty text comes straight to this point and prints the
  // first indent alone.
  std::fprintf(out, "%s\n", line.c_str());
}

// Takes two passes, since the longest flag sets where the text of every row begins. In
// kTypesOptions that is "--category C" with 12 characters, so texts start after 16 columns and
// have 63 left of 79.
void PrintTable(std::FILE* out, std::span<const Option> rows) {
  std::size_t column = 0;
  for (const Option& o : rows) column = std::max(column, o.flag.size());
  for (const Option& o : rows) {
    std::string head = "  " + std::string(o.flag);
    // Leaves two spaces in front of the flag and at least two behind it. The resize never cuts a
    // flag, because column is the longest size.
    head.resize(column + 4, ' ');
    PrintWrapped(out, o.text, head, column + 4);
  }
}

}  // namespace

// The spans and pointers handed out from here on refer to constant tables that live as long as the
// program, so callers may keep them.
std::span<const Command> Commands() { return kCommands; }
std::span<const ExitCode> ExitCodes() { return kExitCodes; }

// Compares exactly, letter case included; null means there is no such command.
const Command* FindCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Looks the match up again in the table, because near is a local string and a view of it would
// dangle after the return. The result is empty when ClosestMatch gives an empty string.
std::string_view SuggestCommand(std::string_view name) {
  std::vector<std::string> names;
  for (const Command& c : kCommands) names.emplace_back(c.name);
  const std::string near = ClosestMatch(std::string(name), names);
  const Command* command = near.empty() ? nullptr : FindCommand(near);
  return command != nullptr ? command->name : std::string_view();
}

void PrintOverview(std::FILE* out) {
  std::fprintf(out, "usage: palisade-cli COMMAND [ARGS]\n\n");
  PrintWrapped(out, kDescription, "", 0);
  std::fprintf(out, "\ncommands:\n");
  // Commands and exit codes are turned into Option rows so that PrintTable can lay them out too.
  // Each table gets its own column: "recover" sets it for the commands, "128+N" for the exit
  // codes.
  std::vector<Option> rows;
  for (const Command& c : kCommands) rows.push_back({c.name, c.summary});
  PrintTable(out, rows);
  // This text is the format string itself, so a percent sign added to it would have to be doubled.
  std::fprintf(out,
               "\nA typical run:\n"
               "  palisade-cli list\n"
               "  palisade-cli scan --drive 1\n"
               "  palisade-cli recover --drive 1 --all --keep-folders --to ~/rescued\n\n"
               "exit codes:\n");
  rows.clear();
  for (const ExitCode& e : kExitCodes) rows.push_back({e.code, e.meaning});
  PrintTable(out, rows);
  std::fprintf(out, "\n'palisade-cli help COMMAND' or 'palisade-cli COMMAND --help' tells more.\n");
}

void PrintCommandHelp(std::FILE* out, const Command& command) {
  std::fprintf(out, "usage: ");
  // Splits the usage at its line breaks. Later lines get seven spaces, the width of "usage: ", so
  // the alignment written in the table holds.
  for (std::size_t start = 0, line = 0; start < command.usage.size(); ++line) {
    std::size_t end = command.usage.find('\n', start);
    if (end == std::string_view::npos) end = command.usage.size();
    // A view need not end in a zero byte, so its length is passed as the precision, which printf
    // takes as an int.
    std::fprintf(out, "%s%.*s\n", line == 0 ? "" : "       ", static_cast<int>(end - start),
                 command.usage.data() + start);
    start = end + 1;
  }
  std::fprintf(out, "\n%.*s.\n", static_cast<int>(command.summary.size()), command.summary.data());
  // Skipped for help, whose empty table would leave a heading with nothing below it.
  if (!command.options.empty()) {
    std::fprintf(out, "\noptions:\n");
    PrintTable(out, command.options);
  }
  if (!command.notes.empty()) {
    std::fprintf(out, "\n");
    PrintWrapped(out, command.notes, "", 0);
  }
  std::fprintf(out, "\nexample:\n  %.*s\n", static_cast<int>(command.example.size()), command.example.data());
}

void PrintVersion() { std::printf("palisade-cli %s\n", PALISADE_VERSION); }

// Only whole words match, at any position before a "--". That word ends the search, so in "ls
// card.img -- --help" the last word counts as an operand and not as a request for help.
bool AsksForHelp(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace palisade::cli
