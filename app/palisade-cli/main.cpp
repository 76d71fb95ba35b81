// palisade-cli: the command-line face of the recovery engines.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/palisade-cli/commands.h"

namespace {

struct Command {
  std::string_view name;
  int (*run)(int argc, char** argv);
  std::string_view usage;
};

constexpr Command kCommands[] = {
    {"probe", palisade::cli::RunProbe,
     "probe (IMAGE | --drive N --start S --count C) [--json]   detect the file system of a volume"},
    {"list", palisade::cli::RunList,
     "list [--all] [--json] [--watch]   drives with their volumes and gaps (--all: fixed drives too)"},
    {"scan", palisade::cli::RunScan,
     "scan (IMAGE | --drive N [--volume K]) [--fast | --pro [--resume | --restart]] [--quiet] [--json]   find lost "
     "files (professional unless --fast; a stopped one continues)"},
    {"ls", palisade::cli::RunLs,
     "ls (IMAGE | --drive N [--volume K]) [FOLDER-PATH] [--fast] [--json]   one folder of a scan's results"},
    {"types", palisade::cli::RunTypes,
     "types (IMAGE | --drive N [--volume K]) [--category C] [--fast] [--json]   a scan's files by type"},
    {"recover", palisade::cli::RunRecover,
     "recover (IMAGE | --drive N [--volume K]) (--all | --category C | PATH...) --to DIR [--keep-folders] [--force]"
     " [--fast]   copy found files out (--fast: from the fast scan)"},
    {"image", palisade::cli::RunImage,
     "image (--drive N [--volume K] | DEVICE) --to FILE.img [--map FILE.map] [--force] [--json]   copy a disk into an image, past unreadable sectors"},
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: palisade-cli COMMAND [ARGS]\n\ncommands:\n");
  for (const Command& command : kCommands) {
    std::fprintf(out, "  %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const Command& command : kCommands) {
    if (command.name == argv[1]) return command.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "palisade-cli: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
