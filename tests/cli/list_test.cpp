// palisade-cli list on image-backed drives, and --watch on a loop device that goes away.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "storage/drive_table.h"
#include "tests/storage/volume_fixtures.h"
#include "tests/support/test_support.h"

// POSIX leaves the declaration of environ to the program; posix_spawn gets it below so that the
// shell inherits the test's environment.
extern char** environ;

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

std::string Cli() { return ShellQuote(PALISADE_CLI_PATH); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text with every run of spaces made one, so that the checks do not pin column widths.
std::string Squeezed(const std::string& text) {
  // Drops a space only when the last character kept is also a space; the empty() check must come
  // before back(). Newlines stay and an indent shrinks to one space, which is why the expected
  // rows below begin with "\n " and a number.
  std::string out;
  for (char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

void RequireTools() {
  if (!test::HaveTool("sfdisk") || !test::HaveTool("mkfs.vfat")) GTEST_SKIP() << "needs sfdisk and mkfs.vfat";
}

TEST(ListCliTest, ImageDrivesWithVolumesGapsAndWholeDrives) {
  RequireTools();
  const std::string card = test::FatCardImage();
  const std::string two = test::TwoPartitionImage();
  const std::string blank = test::BlankImage();
  const std::string drives = card + ":" + two + ":" + blank;
  std::string out;
  ASSERT_EQ(RunCommand(std::string(kDrivesVariable) + "=" + ShellQuote(drives) + " " + Cli() + " list", &out), 0)
      << out;
  const std::string text = Squeezed(out);
  EXPECT_TRUE(Has(text, "Drive 0 " + card + " fixed 256.00 MB (512-byte sectors)\n")) << out;
  EXPECT_TRUE(Has(text, "\n 1 volumes_fat32_card.img:p1 8192 516096 252.00 MB FAT32 CARD\n")) << out;
  // Volumes are numbered per drive, as --volume takes them; gaps and whole drives have no number.
  EXPECT_TRUE(Has(text, "\n 1 volumes_two_partitions.img:p1 2048 131072 64.00 MB FAT16 FIRST\n")) << out;
  EXPECT_TRUE(Has(text, "\n - (unallocated) 133120 122880 60.00 MB -\n")) << out;
  EXPECT_TRUE(Has(text, "\n 2 volumes_two_partitions.img:p2 256000 258048 126.00 MB unknown\n")) << out;
  EXPECT_TRUE(Has(text, "\n - volumes_blank.img 0 32768 16.00 MB (whole drive)\n")) << out;

  ASSERT_EQ(RunCommand(std::string(kDrivesVariable) + "=" + ShellQuote(drives) + " " + Cli() + " list --json", &out),
            0)
      << out;
  EXPECT_TRUE(Has(out, "\"number\":1,\"kind\":\"volume\",\"device\":\"volumes_fat32_card.img:p1\",\"volume_path\":\"" +
                           card + ":4194304\"")) << out;
  EXPECT_TRUE(Has(out, "\"file_system\":\"FAT32\",\"fs_code\":11,\"label\":\"CARD\"")) << out;
  EXPECT_TRUE(Has(out, "\"number\":0,\"kind\":\"unallocated\"")) << out;
  EXPECT_TRUE(Has(out, "\"number\":0,\"kind\":\"whole drive\"")) << out;
  EXPECT_TRUE(Has(out, "\"from_environment\":true")) << out;

  // Drive 1's first volume is --drive 1 --volume 1; drive 1 has no volume 3.
  const std::string env = std::string(kDrivesVariable) + "=" + ShellQuote(drives) + " ";
  ASSERT_EQ(RunCommand(env + Cli() + " scan --fast --json --drive 1 --volume 1 2>&1", &out), 0) << out;
  EXPECT_TRUE(Has(out, "\"source\":\"volumes_two_partitions.img:p1\"")) << out;
  EXPECT_EQ(RunCommand(env + Cli() + " scan --fast --drive 1 --volume 3 2>&1", &out), 2) << out;
  EXPECT_TRUE(Has(out, "drive 1 has no volume 3")) << out;
}

// A card whose label was crafted to clear the screen (ESC [ 2 J): the list shows "?" for the ESC.
TEST(ListCliTest, AControlCharacterInALabelIsNotPrinted) {
  RequireTools();
  test::TempDir dir;
  const std::string card = dir.File("card.img");
  ASSERT_EQ(RunCommand("truncate -s 40M " + ShellQuote(card) + " && mkfs.vfat -F 32 -n ABCDEFGH " + ShellQuote(card) +
                       " >/dev/null"),
            0);
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(card);
  // FAT32 keeps the label in more than one place, in the boot sector and its backup and in a root
  // directory entry, so every occurrence is changed and the result does not depend on which one is
  // read.
  const std::string label = "ABCDEFGH";
  for (auto at = std::search(bytes.begin(), bytes.end(), label.begin(), label.end()); at != bytes.end();
       at = std::search(at + 1, bytes.end(), label.begin(), label.end())) {
    // Overwrites the middle of the eight-byte match, so the writes stay inside the buffer and the
    // label keeps its length: ABCDEFGH becomes A, ESC, "[2J", FGH.
    at[1] = 0x1B, at[2] = '[', at[3] = '2', at[4] = 'J';
  }
  ASSERT_TRUE(test::WriteFileBytes(card, bytes));
  std::string out;
  ASSERT_EQ(RunCommand(std::string(kDrivesVariable) + "=" + ShellQuote(card) + " " + Cli() + " list", &out), 0) << out;
  EXPECT_TRUE(Has(out, " A?[2JFGH")) << out;
  EXPECT_FALSE(Has(out, "\x1b")) << out;
}

TEST(ListCliTest, UnreadableDriveIsNamedAndTheRestListed) {
  RequireTools();
  const std::string card = test::FatCardImage();
  std::string out;
  // The missing drive comes first, to show that it keeps number 0, does not stop the drives after
  // it and leaves the exit code at 0.
  ASSERT_EQ(RunCommand(std::string(kDrivesVariable) + "=/nonexistent/gone.img:" + ShellQuote(card) + " " + Cli() +
                           " list",
                       &out),
            0)
      << out;
  // Matched against the raw output, so the double spaces between the columns count here.
  EXPECT_TRUE(Has(out, "Drive 0  /nonexistent/gone.img  fixed  cannot be listed: No such file or directory")) << out;
  EXPECT_TRUE(Has(out, "CARD")) << out;
}

TEST(ListCliTest, BadArguments) {
  std::string out;
  EXPECT_EQ(RunCommand(Cli() + " list --bogus", &out), 2);
  EXPECT_TRUE(Has(out, "unknown option --bogus (see palisade-cli list --help)")) << out;
  EXPECT_EQ(RunCommand(Cli() + " list extra", &out), 2);
}

// --watch on a loop device standing in for a card reader: the card's volume is reported gone
// when the device is detached, and the command ends cleanly on SIGINT.
TEST(ListCliTest, WatchReportsARemovedVolume) {
  RequireTools();
  const std::string card = test::FatCardImage();
  test::TempDir dir;
  // Loop devices and udev are shared with the tests running beside this one: another test may attach
  // its image to the device this one just let go of (losetup takes the lowest free one), or keep udev
  // busy past the wait, and no removal is seen. Such a run is tried again with a fresh device; the
  // last try is judged.
  for (int attempt = 1;; ++attempt) {
    test::ScopedLoop loop(card);
    if (loop.Path().empty()) GTEST_SKIP() << "cannot attach a loop device here (needs root and losetup)";
    const std::string output = dir.File("watch" + std::to_string(attempt) + ".out");
    const std::string command = std::string(kDrivesVariable) + "=" + ShellQuote(loop.Path()) + " exec " + Cli() +
                                " list --watch > " + ShellQuote(output) + " 2>&1";
    const char* args[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(args), environ), 0);
    const auto waitFor = [&](const std::string& part) {
      for (int i = 0; i < 100; ++i) {
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(output);
        if (Has(Squeezed(std::string(bytes.begin(), bytes.end())), part)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    };
    const std::string name = loop.Name();
    const bool watching = waitFor("Watching for drives");
    if (watching) loop.Detach();
    const bool removed = watching && waitFor("- drive 0 1 " + name);
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(output);
    const std::string text(bytes.begin(), bytes.end());
    if (watching && !removed && attempt < 3) continue;
    EXPECT_TRUE(watching) << text;
    EXPECT_TRUE(removed) << text;
    EXPECT_TRUE(Has(Squeezed(text), "FAT32 CARD")) << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    break;
  }
}

}  // namespace
}  // namespace palisade
