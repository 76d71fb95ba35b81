// palisade-cli's help as a new user meets it: the overview, each command's help by both spellings,
// the version, suggestions for slips, and the valid values of --category.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

// The arguments go to the shell as they are, so callers quote paths themselves and "" means no
// argument at all. Error output is merged in, so messages and normal output are searched in one
// string.
std::string Cli(const std::string& args) { return ShellQuote(PALISADE_CLI_PATH) + " " + args + " 2>&1"; }

// Runs the program once per row and compares the exit code and some fragments of the output; the
// rest of the wording is free to change. Asking for help exits with 0, while a slip exits with 2,
// even the empty command line that prints the same usage.
TEST(HelpCliTest, HelpVersionAndSuggestions) {
  struct Case {
    std::string args;
    int exitCode;
    std::vector<std::string> shows;
  };
  // No row creates card.img, so the rows that name it also pin an order: help and argument errors
  // must be reported before the image is opened, or a missing-file message would appear instead.
  const std::vector<Case> cases = {
      {"help", 0, {"usage: palisade-cli COMMAND", "recover", "scan", "probe"}},
      {"--help", 0, {"usage: palisade-cli COMMAND"}},
      {"", 2, {"usage: palisade-cli COMMAND"}},
      {"help recover", 0, {"usage: palisade-cli recover", "--keep-folders", "--no-report", "example:"}},
      {"recover --help", 0, {"usage: palisade-cli recover", "--to DIR"}},
      // -h is help, never taken for an image named "-h".
      {"recover -h", 0, {"usage: palisade-cli recover"}},
      {"scan card.img --help", 0, {"usage: palisade-cli scan", "--restart"}},
      {"--version", 0, {"palisade-cli 0."}},
      {"scna card.img", 2, {"unknown command 'scna' (did you mean scan?)"}},
      {"help recovr", 2, {"(did you mean recover?)"}},
      {"frobnicate", 2, {"unknown command 'frobnicate'", "palisade-cli help"}},
      {"--versoin", 2, {"unknown option '--versoin' (did you mean --version?)"}},
      {"--hlep", 2, {"(did you mean --help?)"}},
      {"recover card.img --all --keep-folder --to x", 2, {"unknown option --keep-folder (did you mean --keep-folders?)"}},
      {"types card.img --category pictures", 2,
       {"unknown category 'pictures'; choose one of photo, audio, video, document, archive, others"}},
      {"recover card.img --category x --to out", 2, {"choose one of photo, audio"}},
      // The carved types come from the carver's table, with every extension a type's rows give.
      {"types --list", 0, {"photo     jpg    .jpg .jpeg .jpe .jfif", "photo     nef    .nef .nrw", "video     webm   .webm"}},
      {"types --list --json", 0, {"{\"name\":\"arw\",\"category\":\"photo\",\"extensions\":[\"arw\",\"sr2\",\"srf\"]}"}},
      {"types --list card.img", 2, {"--list takes no image or drive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    EXPECT_EQ(RunCommand(Cli(c.args), &out), c.exitCode) << out;
    for (const std::string& text : c.shows) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  }
}

// Every command's help fits 80 columns and names each flag its usage lines take.
TEST(HelpCliTest, EachCommandsHelpFitsAndNamesItsFlags) {
  // The usage part is everything up to the first blank line. Its flags are collected and then
  // looked up in the whole help text, so a flag added to the usage without a description fails
  // here.
  for (const char* command : {"list", "probe", "scan", "ls", "types", "recover", "image"}) {
    SCOPED_TRACE(command);
    std::string out;
    ASSERT_EQ(RunCommand(Cli(std::string(command) + " --help"), &out), 0) << out;
    std::istringstream lines(out);
    std::string usage;
    bool inUsage = true;
    for (std::string line; std::getline(lines, line);) {
      // Counts bytes, so a character outside ASCII takes up more than one of the 80.
      EXPECT_LE(line.size(), 80u) << line;
      if (line.empty()) inUsage = false;
      // The added space ends a flag that stands last on its line; without it the flag would run
      // into the next line's text.
      if (inUsage) usage += line + " ";
    }
    // Each flag runs from its dashes to the next space, bracket or bar: "[--to DIR]" gives "--to"
    // and "[--json]" gives "--json". Searching on from at + 2 skips the dashes just found.
    for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
      const std::string flag = usage.substr(at, usage.find_first_of(" ]|)", at) - at);
      // The two spaces ask for an indented entry; a mention after a bracket or a single space does
      // not count.
      EXPECT_NE(out.find("  " + flag), std::string::npos) << flag << " has no line of its own\n" << out;
    }
  }
}

// One exit code per kind of error, whichever command meets it, and one pointer to more help at most.
TEST(HelpCliTest, TheSameErrorEndsTheSameWayInEveryCommand) {
  // Nothing creates missing.img, so each command that is given this path meets the same absent
  // file.
  test::TempDir dir;
  const std::string missing = ShellQuote(dir.File("missing.img"));
  const std::string to = " --to " + ShellQuote(dir.File("out"));
  struct Case {
    std::string args;
    int exitCode;
  };
  // In the image rows the shell joins the quoted path and the bare .img after it into one word.
  const std::vector<Case> cases = {
      {"probe " + missing, 2},           {"scan " + missing, 2},
      {"ls " + missing, 2},              {"types " + missing, 2},
      {"recover " + missing + " --all" + to, 2},
      {"image " + missing + to + ".img", 2},
      {"probe --drive 9", 2},            {"scan --drive 9", 2},
      {"recover --drive 9 --all" + to, 2},
      {"image --drive 9" + to + ".img", 2},
      {"list --bogus", 2},               {"list extra", 2},
      {"scan --bogus x.img", 2},         {"image --bogus", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    // The assignment stands before the command, so it holds for this run only and leaves the
    // test's own environment alone.
    EXPECT_EQ(RunCommand("PALISADE_DRIVES=" + missing + " " + Cli(c.args), &out), c.exitCode) << out;
    // Exactly one newline: the error is a single line, with no usage text printed after it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    const std::size_t see = out.find("(see ");
    // Passes with no pointer or one; the second search starts just past the first hit and must
    // find nothing.
    EXPECT_TRUE(see == std::string::npos || out.find("(see ", see + 1) == std::string::npos) << out;
  }
}

}  // namespace
}  // namespace palisade
