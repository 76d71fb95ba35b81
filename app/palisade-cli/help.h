#pragma once
// The commands of palisade-cli with their help: a summary for the overview, the usage lines, every
// option with what it does, notes, and an example; and the exit codes all commands share. The same
// table prints `help`, the man page (man_page.h) and feeds the shell completion's test.

#include <cstdio>
#include <span>
#include <string_view>

namespace palisade::cli {

struct Option {
  std::string_view flag;  // "--drive N", or a positional word ("PATH...")
  std::string_view text;  // sentence case, no final period
};

struct Command {
  std::string_view name;
  int (*run)(int argc, char** argv);
  std::string_view summary;  // sentence case, no final period
  std::string_view usage;    // lines, each "palisade-cli ..."
  std::span<const Option> options;
  std::string_view notes;  // sentences after the options, or ""
  std::string_view example;
};

struct ExitCode {
  std::string_view code;  // "0", "128+N"
  std::string_view meaning;
};

[[nodiscard]] std::span<const Command> Commands();
[[nodiscard]] std::span<const ExitCode> ExitCodes();
[[nodiscard]] const Command* FindCommand(std::string_view name);
// The closest command name to a mistyped one, or "".
[[nodiscard]] std::string_view SuggestCommand(std::string_view name);

// "palisade-cli help": every command with its summary, and the exit codes.
void PrintOverview(std::FILE* out);
// "palisade-cli help COMMAND" and "COMMAND --help".
void PrintCommandHelp(std::FILE* out, const Command& command);
void PrintVersion();

// True when the words ask for help ("--help" or "-h" before any "--").
[[nodiscard]] bool AsksForHelp(int argc, char** argv);

// The program's own words before the commands (help and man page alike).
inline constexpr std::string_view kDescription =
    "Finds lost files on a drive or in an image file and copies them out. The source is only ever "
    "read.";

}  // namespace palisade::cli
