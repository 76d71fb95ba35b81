// palisade-cli's professional scan as a user runs it: the default scan of a card that was NTFS
// before a FAT32 format, then ls and recover over its result; Ctrl-C during a scan, and the next
// run continuing from where it stopped; a finished scan reopened; --restart.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/engine/ntfs/pro_ntfs_fixtures.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

class ProScanCliTest : public ::testing::Test {
 protected:
  std::string Cli(const std::string& args) {
    return "XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " + args +
           " </dev/null 2>&1";
  }
  int Run(const std::string& args, std::string* out = nullptr) { return RunCommand(Cli(args), out); }

  // Starts a scan, waits until its progress passes `percent`, then sends `signal` (Ctrl-C by
  // default). The exit code.
  int ScanAndInterrupt(const std::string& image, int percent, int signal = SIGINT) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      dup2(pipeFds[1], STDERR_FILENO);
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      setenv("XDG_DATA_HOME", m_dir.File("data").c_str(), 1);
      execl(PALISADE_CLI_PATH, PALISADE_CLI_PATH, "scan", image.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    FILE* output = fdopen(pipeFds[0], "r");
    char line[512];
    bool sent = false;
    while (std::fgets(line, sizeof line, output) != nullptr) {
      int shown = -1;
      if (!sent && std::sscanf(line, "%d%%", &shown) == 1 && shown >= percent) {
        kill(child, signal);
        sent = true;
      }
      m_output += line;
    }
    std::fclose(output);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir m_dir;
  std::string m_output;
};

TEST_F(ProScanCliTest, TheDefaultScanOfAFormattedCardGivesBackTheOldFolders) {
  PALISADE_REQUIRE_NTFS_FIXTURE_TOOLS();
  const std::string originals = test::OriginalFiles();
  const std::string image = test::FormattedOverNtfs(originals);
  ASSERT_FALSE(image.empty());
  std::string out;
  ASSERT_EQ(Run("scan --json " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("\"resumed\":false"), std::string::npos) << out;
  EXPECT_NE(out.find("\"fast_phase\":true"), std::string::npos) << out;
  ASSERT_EQ(Run("ls " + ShellQuote(image) + " Photos/Trip", &out), 0) << out;
  EXPECT_NE(out.find("beach.bin"), std::string::npos) << out;
  const std::string to = m_dir.File("out");
  ASSERT_EQ(Run("recover " + ShellQuote(image) + " Photos/Trip/beach.bin --to " + ShellQuote(to), &out), 0) << out;
  const std::string found = RunCommand("find " + ShellQuote(to) + " -name beach.bin", &out) == 0 ? out : "";
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(test::ReadFileBytes(found.substr(0, found.find('\n'))), test::ReadFileBytes(originals + "/beach.bin"));

  // A card not scanned yet: recover scans it first.
  const std::string copy = m_dir.File("copy.img");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(image) + " " + ShellQuote(copy)), 0);
  const std::string again = m_dir.File("again");
  ASSERT_EQ(Run("recover " + ShellQuote(copy) + " Docs --keep-folders --to " + ShellQuote(again), &out), 0) << out;
  EXPECT_NE(out.find("scanning"), std::string::npos) << out;
  EXPECT_EQ(test::ReadFileBytes(again + "/Docs/report.bin"), test::ReadFileBytes(originals + "/report.bin")) << out;
}

TEST_F(ProScanCliTest, CtrlCSavesThePositionAndTheNextRunContinuesFromIt) {
  // 256 MiB without a file system: read whole by the pass, long enough to be stopped.
  const std::string image = m_dir.File("card.img");
  ASSERT_EQ(RunCommand("truncate -s 256M " + ShellQuote(image)), 0);
  ASSERT_EQ(ScanAndInterrupt(image, 30), 130) << m_output;
  EXPECT_NE(m_output.find("position is saved"), std::string::npos) << m_output;

  // Asked on a terminal, Enter continues the scan (the question speaks of the keys it takes).
  std::string out;
  PALISADE_REQUIRE_TOOL("script");
  ASSERT_EQ(RunCommand("printf '\\n' | XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " script -qec " +
                           ShellQuote(ShellQuote(PALISADE_CLI_PATH) + " scan --json " + ShellQuote(image)) + " /dev/null",
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("was scanned part-way before. Continue that scan? [Y/n] (n starts anew)"), std::string::npos) << out;
  EXPECT_NE(out.find("\"resumed\":true"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"resumed_at_sector\":0,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"sectors_done\":524288"), std::string::npos) << out;
  // Finished now: the same command only reopens it (nobody to ask: it is kept).
  ASSERT_EQ(Run("scan --json " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("\"reopened\":true"), std::string::npos) << out;
  ASSERT_EQ(Run("scan --json --restart " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("\"resumed\":false"), std::string::npos) << out;
  EXPECT_EQ(Run("scan --resume --restart " + ShellQuote(image), &out), 2) << out;
}

// A terminal closed (SIGHUP) or a service manager stopping the scan (SIGTERM) stops it as Ctrl-C
// does: the position is saved, and the exit code says which signal it was.
TEST_F(ProScanCliTest, TermAndHangUpSaveThePositionAsCtrlCDoes) {
  // 4 GiB of holes, stopped at its first percent: the scan cannot end before the signal comes,
  // however loaded the machine is.
  const std::string image = m_dir.File("card.img");
  ASSERT_EQ(RunCommand("truncate -s 4G " + ShellQuote(image)), 0);
  for (const auto& [signal, code] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    m_output.clear();
    std::string out;
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(m_dir.File("data"))), 0);  // no earlier scan
    ASSERT_EQ(ScanAndInterrupt(image, 1, signal), code) << m_output;
    EXPECT_NE(m_output.find("position is saved"), std::string::npos) << m_output;
    // Copying from the stopped scan says that it holds only what was found so far.
    EXPECT_EQ(Run("recover " + ShellQuote(image) + " --all --to " + ShellQuote(m_dir.File("out")), &out), 0) << out;
    EXPECT_NE(out.find("stopped at sector "), std::string::npos) << out;
    EXPECT_NE(out.find("copying what it found so far"), std::string::npos) << out;
    ASSERT_EQ(Run("scan --json --resume " + ShellQuote(image), &out), 0) << out;
    EXPECT_NE(out.find("\"resumed\":true"), std::string::npos) << out;
  }
}

// A data folder that fills up during the scan: at every amount of free space the scan either
// saves its results (a later ls lists them) or says it could not and exits 1, after giving this
// run's count; never exit 0 with nothing saved.
TEST_F(ProScanCliTest, AFullDataFolderIsAnErrorAndTheRunStillGivesItsResults) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = m_dir.File("card.img");
  const std::string m = " -i " + ShellQuote(image) + " ";
  ASSERT_EQ(RunCommand("truncate -s 40M " + ShellQuote(image) + " && mkfs.vfat -F 32 " + ShellQuote(image) +
                       " >/dev/null && echo hello > " + ShellQuote(m_dir.File("s")) + " && for n in 1 2 3; do mcopy" + m +
                       ShellQuote(m_dir.File("s")) + " ::/NOTE$n.TXT; done && mdel" + m +
                       "::/NOTE1.TXT ::/NOTE2.TXT ::/NOTE3.TXT"),
            0);
  const std::string data = m_dir.File("data");
  ::mkdir(data.c_str(), 0700);
  if (RunCommand("mount -t tmpfs -o size=128k tmpfs " + ShellQuote(data) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "mounting a small file system is not allowed here";
  int savedRuns = 0, refusedRuns = 0;
  for (int freeKiB = 4; freeKiB <= 64; freeKiB += 4) {
    SCOPED_TRACE(std::to_string(freeKiB) + " KiB free");
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(data) + "/* && head -c " + std::to_string((128 - freeKiB) * 1024) +
                         " /dev/zero > " + ShellQuote(data + "/fill") + " 2>/dev/null; true"),
              0);
    std::string out;
    const int rc = Run("scan --quiet " + ShellQuote(image), &out);
    if (rc == 0) {
      ++savedRuns;
      EXPECT_EQ(Run("ls " + ShellQuote(image), &out), 0) << out;
      continue;
    }
    EXPECT_EQ(rc, 1) << out;
    ++refusedRuns;
    const bool notStarted = out.find("the scan cannot start") != std::string::npos ||
                            out.find("cannot write its logs") != std::string::npos;
    const bool notSaved = out.find("could not be saved") != std::string::npos;
    EXPECT_TRUE(notStarted || notSaved) << out;
    if (notSaved) {
      EXPECT_NE(out.find("scan finished: 3 files found"), std::string::npos) << out;
    }
  }
  RunCommand("umount " + ShellQuote(data));
  EXPECT_GT(savedRuns, 0);
  EXPECT_GT(refusedRuns, 0);
}

}  // namespace
}  // namespace palisade
