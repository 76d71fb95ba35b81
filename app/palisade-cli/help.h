#pragma once
// The commands of palisade-cli with their help: a summary line for the overview, the usage lines,
// every option with what it does, and one example. Lines stay within 80 columns.

#include <cstdio>
#include <string_view>

namespace palisade::cli {

struct Command {
  std::string_view name;
  int (*run)(int argc, char** argv);
  std::string_view summary;
  std::string_view usage;    // lines, each "palisade-cli ..."
  std::string_view options;  // lines "  --flag   what it does"
  std::string_view example;
};

[[nodiscard]] const Command* FindCommand(std::string_view name);
// The closest command name to a mistyped one, or "".
[[nodiscard]] std::string_view SuggestCommand(std::string_view name);

// "palisade-cli help": every command with its summary.
void PrintOverview(std::FILE* out);
// "palisade-cli help COMMAND" and "COMMAND --help".
void PrintCommandHelp(std::FILE* out, const Command& command);
void PrintVersion();

// True when the words ask for help ("--help" or "-h" before any "--").
[[nodiscard]] bool AsksForHelp(int argc, char** argv);

}  // namespace palisade::cli
