// palisade-cli: the command-line face of the recovery session.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/console.h"
#include "app/palisade-cli/help.h"
#include "app/palisade-cli/man_page.h"
#include "shell/user_types.h"

using namespace palisade::cli;

namespace {

// Takes the words after "--man": the page name, then the output file. With neither, the
// palisade-cli page goes to stdout. Returns 0 only when the page name is known and the text was
// written, so a build step can rely on the exit code.
int WriteManPage(int argc, char** argv) {
  const char* page = argc >= 1 ? argv[0] : "palisade-cli";
  std::FILE* out = argc >= 2 ? std::fopen(argv[1], "w") : stdout;
  if (out == nullptr) {
    // Only a failed fopen leads here, so argv[1] is present.
    std::perror(argv[1]);
    return 1;
  }
  const bool known = PrintManPage(out, page);
  // A full disk may show only when fclose flushes the buffer, so its result counts too; stdout
  // stays open.
  const bool written = std::ferror(out) == 0 && (out == stdout || std::fclose(out) == 0);
  if (!known) std::fprintf(stderr, "palisade-cli: no man page '%s'\n", page);
  return known && written ? 0 : 1;
}

}  // namespace

// Words are tried in order: global options, "help", unknown options, then commands. Help that was
// asked for goes to stdout with 0; a usage error goes to stderr with 2.
int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit, a write fails with EFBIG and that file is reported; the process goes on.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  PrepareConsole();
  if (argc < 2) {
    PrintOverview(stderr);
    return 2;
  }
  const std::string word = argv[1];
  if (word == "--help" || word == "-h") {
    PrintOverview(stdout);
    return 0;
  }
  if (word == "--version" || word == "-V") {
    PrintVersion();
    return 0;
  }
  if (word == "help") {
    // Not in the help: the build writes the man pages with "help --man PAGE FILE".
    if (argc >= 3 && std::strcmp(argv[2], "--man") == 0) return WriteManPage(argc - 3, argv + 3);
    if (argc < 3) {
      PrintOverview(stdout);
      return 0;
    }
    const Command* command = FindCommand(argv[2]);
    // An entry without a run function still has help to print.
    if (command == nullptr || command->run == nullptr) {
      if (command != nullptr) {
        PrintCommandHelp(stdout, *command);
        return 0;
      }
      const std::string_view near = SuggestCommand(argv[2]);
      // The suggestion is a string_view, so its length is passed with %.*s; an empty one prints
      // nothing.
      std::fprintf(stderr, "palisade-cli: no command '%s'%s%.*s%s\n", argv[2], near.empty() ? "" : " (did you mean ",
                   static_cast<int>(near.size()), near.data(), near.empty() ? "" : "?)");
      return 2;
    }
    PrintCommandHelp(stdout, *command);
    return 0;
  }
  // A lone "-" is not an option and falls through to the command lookup.
  if (word.size() > 1 && word[0] == '-') {
    const std::string near = ClosestMatch(word, {"--help", "--version"});
    std::fprintf(stderr, "palisade-cli: unknown option '%s'%s%s%s\nTry 'palisade-cli help'.\n", word.c_str(),
                 near.empty() ? "" : " (did you mean ", near.c_str(), near.empty() ? "" : "?)");
    return 2;
  }
  const Command* command = FindCommand(word);
  // Unlike under "help", an entry without a run function counts as unknown here, since there is
  // nothing to call.
  if (command == nullptr || command->run == nullptr) {
    const std::string_view near = SuggestCommand(word);
    std::fprintf(stderr, "palisade-cli: unknown command '%s'%s%.*s%s\n", word.c_str(),
                 near.empty() ? "" : " (did you mean ", static_cast<int>(near.size()), near.data(),
                 near.empty() ? "" : "?)");
    std::fprintf(stderr, "Try 'palisade-cli help'.\n");
    return 2;
  }
  // Checked before the user's file types are read, so their problems do not clutter the help.
  if (AsksForHelp(argc - 2, argv + 2)) {
    PrintCommandHelp(stdout, *command);
    return 0;
  }
  // The user's own file types, carved beside the built-in ones; a bad line is named, never fatal.
  for (const std::string& problem : palisade::shell::LoadUserSignatures())
    std::fprintf(stderr, "palisade-cli: %s\n", problem.c_str());
  // The command sees only its own words: "palisade-cli scan --drive 1" has argc 4 and passes 2,
  // "--drive" and "1".
  return command->run(argc - 2, argv + 2);
}
