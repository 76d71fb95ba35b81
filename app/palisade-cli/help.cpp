#include "app/palisade-cli/help.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/commands.h"

namespace palisade::cli {

namespace {

constexpr Command kCommands[] = {
    {"list", RunList, "drives with their volumes and gaps",
     "palisade-cli list [--all] [--json] [--watch]",
     "  --all      fixed drives too (removable ones and PALISADE_DRIVES by default)\n"
     "  --json     print JSON\n"
     "  --watch    go on reporting drives that arrive and go, until Ctrl-C",
     "palisade-cli list --all"},
    {"probe", RunProbe, "the file system of a volume and its fields",
     "palisade-cli probe IMAGE [--json]\n"
     "palisade-cli probe --drive N [--start S] [--count C] [--json]",
     "  --drive N  read drive N of palisade-cli list instead of an image file\n"
     "  --start S  the volume's first sector on the drive (default 0)\n"
     "  --count C  the volume's sectors\n"
     "  --json     print JSON",
     "palisade-cli probe card.img"},
    {"scan", RunScan, "find lost files (a stopped scan continues)",
     "palisade-cli scan (IMAGE | --drive N) [--volume K] [--fast]\n"
     "                  [--resume | --restart] [--quiet] [--json]",
     "  --drive N   scan drive N of palisade-cli list instead of an image file\n"
     "  --volume K  the volume's number in palisade-cli list (when there are several)\n"
     "  --fast      deleted entries of the file system only (quick)\n"
     "  --pro       the professional scan (default): file system, sectors, carving\n"
     "  --resume    continue an earlier stopped scan without asking\n"
     "  --restart   forget an earlier scan and start anew\n"
     "  --quiet     no progress\n"
     "  --json      print a JSON summary",
     "palisade-cli scan card.img"},
    {"ls", RunLs, "one folder of a scan's results",
     "palisade-cli ls (IMAGE | --drive N) [--volume K] [FOLDER-PATH] [--fast]\n"
     "                [--json]",
     "  --drive N   the scan of drive N instead of an image file\n"
     "  --volume K  the volume's number in palisade-cli list\n"
     "  --fast      the fast scan's results (default: the professional scan's)\n"
     "  --pro       the professional scan's results\n"
     "  --json      print JSON\n"
     "  FOLDER-PATH is matched without regard to letter case, as FAT and NTFS do",
     "palisade-cli ls card.img DCIM/100CANON"},
    {"types", RunTypes, "a scan's files by type",
     "palisade-cli types (IMAGE | --drive N) [--volume K] [--category C]\n"
     "                   [--fast] [--json]\n"
     "palisade-cli types --list [--json]",
     "  --drive N     the scan of drive N instead of an image file\n"
     "  --volume K    the volume's number in palisade-cli list\n"
     "  --category C  photo, audio, video, document, archive or others\n"
     "  --fast        the fast scan's results (default: the professional scan's)\n"
     "  --pro         the professional scan's results\n"
     "  --json        print JSON\n"
     "  --list        the file types the carver finds, with their extensions",
     "palisade-cli types card.img --category photo"},
    {"recover", RunRecover, "copy found files out, with a report",
     "palisade-cli recover (IMAGE | --drive N) [--volume K]\n"
     "                     (--all | --category C | PATH...) --to DIR\n"
     "                     [--keep-folders] [--no-report] [--force] [--fast]\n"
     "                     [--json]",
     "  --drive N       recover from drive N instead of an image file\n"
     "  --volume K      the volume's number in palisade-cli list\n"
     "  --all           every file found\n"
     "  --category C    the files of one type: photo, audio, video, document,\n"
     "                  archive or others\n"
     "  PATH...         these files or folders of the scan (letter case ignored)\n"
     "  --to DIR        where the copies go (never on the volume being recovered)\n"
     "  --keep-folders  into the folders they had (default: a folder per type)\n"
     "  --no-report     write no report.xml beside the copies\n"
     "  --force         copy even onto the volume being recovered (can destroy\n"
     "                  what you want back)\n"
     "  --fast          from the fast scan (default: the professional scan)\n"
     "  --pro           from the professional scan\n"
     "  --json          print JSON\n"
     "Each file ends recovered, damaged (copied, but its data or length is not\n"
     "what its entry says) or failed; the exit code is 0 only when all were\n"
     "recovered.",
     "palisade-cli recover card.img --all --keep-folders --to ~/rescued"},
    {"image", RunImage, "copy a drive or volume into an image, past bad sectors",
     "palisade-cli image (--drive N [--volume K] | DEVICE) --to FILE.img\n"
     "                   [--map FILE.map] [--force] [--json]",
     "  --drive N     copy drive N of palisade-cli list\n"
     "  --volume K    only its volume K\n"
     "  DEVICE        a device or file to copy instead\n"
     "  --to FILE.img the image to write (--to FOLDER: \"sdb1 (LABEL, SIZE).img\" there)\n"
     "  --map FILE    the GNU ddrescue mapfile (default FILE.img.map); the same\n"
     "                command again re-reads only what is missing\n"
     "  --force       replace an existing image and its map\n"
     "  --json        print JSON\n"
     "Unreadable sectors become zeros and are listed in the map. Exit status: 0\n"
     "every sector read, 3 complete but some sectors unreadable, 130 stopped\n"
     "(the image and map are kept), 1 failed, 2 bad arguments.",
     "palisade-cli image --drive 1 --to ~/card.img"},
    {"help", nullptr, "this overview, or one command's help", "palisade-cli help [COMMAND]", "", "palisade-cli help recover"},
};

void PrintLines(std::FILE* out, std::string_view text, const char* prefix) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::fprintf(out, "%s%.*s\n", prefix, static_cast<int>(end - start), text.data() + start);
    start = end + 1;
  }
}

}  // namespace

const Command* FindCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string_view SuggestCommand(std::string_view name) {
  std::vector<std::string> names;
  for (const Command& c : kCommands) names.emplace_back(c.name);
  const std::string near = ClosestMatch(std::string(name), names);
  const Command* command = near.empty() ? nullptr : FindCommand(near);
  return command != nullptr ? command->name : std::string_view();
}

void PrintOverview(std::FILE* out) {
  std::fprintf(out,
               "usage: palisade-cli COMMAND [ARGS]\n\n"
               "Finds lost files on a drive or in an image file and copies them out. The\n"
               "source is only ever read.\n\ncommands:\n");
  for (const Command& c : kCommands) {
    std::fprintf(out, "  %-9.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  }
  std::fprintf(out,
               "\nA typical run:\n"
               "  palisade-cli list\n"
               "  palisade-cli scan --drive 1\n"
               "  palisade-cli recover --drive 1 --all --keep-folders --to ~/rescued\n\n"
               "'palisade-cli help COMMAND' or 'palisade-cli COMMAND --help' tells more.\n");
}

void PrintCommandHelp(std::FILE* out, const Command& command) {
  std::fprintf(out, "usage: ");
  for (std::size_t start = 0, line = 0; start < command.usage.size(); ++line) {
    std::size_t end = command.usage.find('\n', start);
    if (end == std::string_view::npos) end = command.usage.size();
    std::fprintf(out, "%s%.*s\n", line == 0 ? "" : "       ", static_cast<int>(end - start),
                 command.usage.data() + start);
    start = end + 1;
  }
  std::fprintf(out, "\n%.*s.\n", static_cast<int>(command.summary.size()), command.summary.data());
  if (!command.options.empty()) {
    std::fprintf(out, "\noptions:\n");
    PrintLines(out, command.options, "");
  }
  std::fprintf(out, "\nexample:\n  %.*s\n", static_cast<int>(command.example.size()), command.example.data());
}

void PrintVersion() { std::printf("palisade-cli %s\n", PALISADE_VERSION); }

bool AsksForHelp(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace palisade::cli
