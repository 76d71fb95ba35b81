// The built palisade-cli on cards made by mkfs.vfat and mtools: scan, ls, types and recover as a
// user runs them, their JSON, and the refusals and failures a user meets.

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Each test has its own per-user data folder, so scans of one test never meet another's.
class RecoverCliTest : public ::testing::Test {
 protected:
  std::string Cli(const std::string& args) {
    return "XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " + args;
  }
  // These tests follow the fast scan; the professional one is the default and has tests of its own.
  int Run(const std::string& args, std::string* out = nullptr) {
    const std::size_t word = std::min(args.find(' '), args.size());
    return RunCommand(Cli(args.substr(0, word) + " --fast" + args.substr(word)) + " 2>&1", out);
  }
  // A FAT32 card: DCIM/IMG_0001.JPG live, DCIM/IMG_0002.JPG and "DCIM/Beach at sunset.jpg" deleted,
  // the folder Letters with "To Anna.txt" deleted whole, README deleted.
  std::string MakeCard() {
    const std::string image = m_dir.File("card.img");
    const std::string m = " -i " + ShellQuote(image) + " ";
    const std::string jpeg = "printf '\\377\\330\\377\\340\\000\\020JFIF\\000' > ";
    const std::string commands[] = {
        "truncate -s 40M " + ShellQuote(image), "mkfs.vfat -F 32 " + ShellQuote(image) + " >/dev/null",
        jpeg + ShellQuote(m_dir.File("a.jpg")) + " && head -c 9000 /dev/urandom >> " + ShellQuote(m_dir.File("a.jpg")),
        "head -c 5000 /dev/urandom > " + ShellQuote(m_dir.File("t.txt")),
        "head -c 300 /dev/urandom > " + ShellQuote(m_dir.File("readme")),
        "mmd" + m + "::/DCIM ::/Letters",
        "mcopy" + m + ShellQuote(m_dir.File("a.jpg")) + " ::/DCIM/IMG_0001.JPG",
        "mcopy" + m + ShellQuote(m_dir.File("a.jpg")) + " ::/DCIM/IMG_0002.JPG",
        "mcopy" + m + ShellQuote(m_dir.File("a.jpg")) + " '::/DCIM/Beach at sunset.jpg'",
        "mcopy" + m + ShellQuote(m_dir.File("t.txt")) + " '::/Letters/To Anna.txt'",
        "mcopy" + m + ShellQuote(m_dir.File("readme")) + " ::/README",
        "mdel" + m + "::/DCIM/IMG_0002.JPG '::/DCIM/Beach at sunset.jpg' ::/README",
        "mdeltree" + m + "::/Letters",
    };
    for (const std::string& c : commands) EXPECT_EQ(RunCommand(c), 0) << c;
    return image;
  }
  TempDir m_dir;
};

TEST_F(RecoverCliTest, ScanListTypesAndRecoverWithFolders) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  std::string out;
  ASSERT_EQ(Run("scan --json " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("\"cancelled\":false"), std::string::npos) << out;
  EXPECT_NE(out.find("\"files\":4"), std::string::npos) << out;

  ASSERT_EQ(Run("ls --json " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("\"name\":\"_EADME\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"name\":\"DCIM\",\"path\":\"DCIM\",\"folder\":true"), std::string::npos) << out;
  // Files come before folders.
  EXPECT_LT(out.find("_EADME"), out.find("\"DCIM\"")) << out;
  ASSERT_EQ(Run("ls --json " + ShellQuote(image) + " DCIM", &out), 0) << out;
  EXPECT_NE(out.find("\"name\":\"Beach at sunset.jpg\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"intact\":true"), std::string::npos) << out;
  EXPECT_EQ(out.find("IMG_0001"), std::string::npos) << out;  // live files are not found
  EXPECT_NE(Run("ls " + ShellQuote(image) + " Nowhere", &out), 0);
  EXPECT_NE(out.find("nothing found at Nowhere"), std::string::npos) << out;

  ASSERT_EQ(Run("types --json --category photo " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("\"path\":\"DCIM/Beach at sunset.jpg\""), std::string::npos) << out;
  EXPECT_EQ(out.find("Anna"), std::string::npos) << out;
  ASSERT_EQ(Run("types --json --category others " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("_EADME"), std::string::npos) << out;
  EXPECT_NE(Run("types --category pictures " + ShellQuote(image), &out), 0);

  const std::string dest = m_dir.File("restored");
  ASSERT_EQ(Run("recover --json " + ShellQuote(image) + " --all --keep-folders --to " + ShellQuote(dest), &out), 0) << out;
  EXPECT_NE(out.find("\"recovered\":4,\"damaged\":0,\"failed\":0"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(dest + "/DCIM/Beach at sunset.jpg"), ReadFileBytes(m_dir.File("a.jpg")));
  EXPECT_EQ(ReadFileBytes(dest + "/Letters/To Anna.txt"), ReadFileBytes(m_dir.File("t.txt")));
  EXPECT_EQ(ReadFileBytes(dest + "/_EADME"), ReadFileBytes(m_dir.File("readme")));
  // Category folders, and a second copy gets "(1)".
  const std::string sorted = m_dir.File("sorted");
  ASSERT_EQ(Run("recover " + ShellQuote(image) + " DCIM/_MG_0002.JPG --to " + ShellQuote(sorted), &out), 0) << out;
  ASSERT_EQ(Run("recover " + ShellQuote(image) + " DCIM/_MG_0002.JPG --to " + ShellQuote(sorted), &out), 0) << out;
  EXPECT_NE(out.find("1 recovered, 0 damaged, 0 failed"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(sorted + "/photo/_MG_0002(1).JPG"), ReadFileBytes(m_dir.File("a.jpg")));
  // A whole folder.
  ASSERT_EQ(Run("recover " + ShellQuote(image) + " Letters --keep-folders --to " + ShellQuote(sorted), &out), 0) << out;
  EXPECT_EQ(ReadFileBytes(sorted + "/Letters/To Anna.txt"), ReadFileBytes(m_dir.File("t.txt")));
}

TEST_F(RecoverCliTest, RecoverScansFirstAndRescansAChangedImage) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  std::string out;
  EXPECT_NE(Run("ls " + ShellQuote(image), &out), 0);
  EXPECT_NE(out.find("no scan of"), std::string::npos) << out;
  const std::string dest = m_dir.File("out");
  ASSERT_EQ(Run("recover " + ShellQuote(image) + " --category document --to " + ShellQuote(dest), &out), 0) << out;
  EXPECT_NE(out.find("scanning"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(dest + "/document/To Anna.txt"), ReadFileBytes(m_dir.File("t.txt")));
  ASSERT_EQ(RunCommand("touch -d '2001-01-01' " + ShellQuote(image)), 0);
  EXPECT_NE(Run("ls " + ShellQuote(image), &out), 0);
  EXPECT_NE(out.find("changed since it was scanned"), std::string::npos) << out;
}

TEST_F(RecoverCliTest, EachSourceKeepsItsOwnLatestScan) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string a = MakeCard();
  const std::string b = m_dir.File("copy.img");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(a) + " " + ShellQuote(b)), 0);
  std::string out;
  const auto folderOf = [&](const std::string& image) {
    EXPECT_EQ(Run("scan --json " + ShellQuote(image), &out), 0) << out;
    const std::size_t at = out.find("\"scan_folder\":\"");
    return out.substr(at + 15, out.find('"', at + 15) - at - 15);
  };
  const std::string firstA = folderOf(a);
  const std::string firstB = folderOf(b);
  const std::string secondA = folderOf(a);
  EXPECT_NE(firstA, firstB);
  EXPECT_NE(secondA, firstA);
  struct stat st {};
  EXPECT_NE(::stat(firstA.c_str(), &st), 0) << "the replaced scan's folder is deleted";
  EXPECT_EQ(::stat(firstB.c_str(), &st), 0) << "another source's scan stays";
  EXPECT_EQ(Run("ls " + ShellQuote(b) + " DCIM", &out), 0) << out;
  EXPECT_NE(out.find("Beach at sunset.jpg"), std::string::npos) << out;
}

// Four cards scanned at the same moment in one data folder, by fast and by professional scans:
// each scan takes a folder of its own, keeps its logs, and lists its own card's files, not another's.
TEST_F(RecoverCliTest, ScansStartedTogetherKeepTheirOwnLogs) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  constexpr int kCards = 4;
  std::vector<std::string> images;
  for (int i = 0; i < kCards; ++i) {
    images.push_back(m_dir.File("card" + std::to_string(i) + ".img"));
    const std::string m = " -i " + ShellQuote(images.back()) + " ";
    const std::string file = m_dir.File("f" + std::to_string(i));
    ASSERT_TRUE(test::WriteFileBytes(file, std::vector<std::uint8_t>(3000 + 512 * i, static_cast<std::uint8_t>('a' + i))));
    ASSERT_EQ(RunCommand("truncate -s 16M " + ShellQuote(images.back()) + " && mkfs.vfat -F 16 " +
                         ShellQuote(images.back()) + " >/dev/null && mcopy" + m + ShellQuote(file) + " ::/ONLY" +
                         std::to_string(i) + ".TXT && mdel" + m + "::/ONLY" + std::to_string(i) + ".TXT"),
              0);
  }
  for (const std::string flag : {" --fast", ""}) {
    SCOPED_TRACE(flag);
    std::string together = "(";
    for (int i = 0; i < kCards; ++i) {
      together += Cli("scan" + flag + " --quiet " + ShellQuote(images[i])) + " >/dev/null 2>&1 || echo failed " +
                  std::to_string(i) + " & ";
    }
    std::string out;
    ASSERT_EQ(RunCommand(together + "wait)", &out), 0);
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    for (int i = 0; i < kCards; ++i) {
      SCOPED_TRACE(i);
      if (flag.empty()) {
        // Each finished scan is found again, not started anew.
        ASSERT_EQ(RunCommand(Cli("scan --json " + ShellQuote(images[i])) + " 2>/dev/null", &out), 0) << out;
        EXPECT_NE(out.find("\"reopened\":true"), std::string::npos) << out;
      }
      ASSERT_EQ(RunCommand(Cli("ls" + flag + " --json " + ShellQuote(images[i])) + " 2>&1", &out), 0) << out;
      for (int j = 0; j < kCards; ++j) {
        EXPECT_EQ(out.find("NLY" + std::to_string(j) + ".TXT") != std::string::npos, i == j) << out;
      }
    }
  }
}

TEST_F(RecoverCliTest, BadInputGetsAClearMessageAndAFailingExit) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  std::string out;
  EXPECT_EQ(Run("scan " + ShellQuote(m_dir.File("missing.img")), &out), 2);
  EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;
  ASSERT_EQ(RunCommand("head -c 1048576 /dev/urandom > " + ShellQuote(m_dir.File("noise.img"))), 0);
  EXPECT_EQ(Run("scan " + ShellQuote(m_dir.File("noise.img")), &out), 1);
  EXPECT_NE(out.find("no FAT or NTFS file system"), std::string::npos) << out;
  EXPECT_EQ(Run("scan", &out), 2);
  EXPECT_EQ(Run("scan --fast --pro " + ShellQuote(m_dir.File("noise.img")), &out), 2);

  const std::string image = MakeCard();
  ASSERT_EQ(Run("scan " + ShellQuote(image), &out), 0) << out;
  EXPECT_EQ(Run("recover " + ShellQuote(image) + " --all", &out), 2);
  EXPECT_NE(out.find("--to DIR"), std::string::npos) << out;
  // Scan logs that cannot be written: the message names where they were to go.
  ASSERT_TRUE(test::WriteFileBytes(m_dir.File("not-a-folder"), {1}));
  EXPECT_EQ(RunCommand("XDG_DATA_HOME=" + ShellQuote(m_dir.File("not-a-folder")) + " " + ShellQuote(PALISADE_CLI_PATH) +
                           " scan --fast " + ShellQuote(image) + " 2>&1",
                       &out),
            1);
  EXPECT_NE(out.find("cannot write its logs in " + m_dir.File("not-a-folder") + "/"), std::string::npos) << out;
  // A destination inside a regular file cannot be made.
  EXPECT_EQ(Run("recover " + ShellQuote(image) + " --all --to " + ShellQuote(image + "/out"), &out), 1);
  EXPECT_NE(out.find("cannot use"), std::string::npos) << out;
}

// README's entry claims 4 GB on a 40 MB card: the copy ends where the volume does, is kept, and is
// reported damaged (incomplete) instead of counting as recovered.
TEST_F(RecoverCliTest, ACopyShorterThanTheFileIsReportedIncomplete) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  const std::uint8_t entry[] = {0xE5, 'E', 'A', 'D', 'M', 'E', ' ', ' ', ' ', ' ', ' '};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(entry), std::end(entry));
  ASSERT_NE(at, bytes.end());
  at[28] = 0x00, at[29] = 0xFF, at[30] = 0xFF, at[31] = 0xFF;
  ASSERT_TRUE(test::WriteFileBytes(image, bytes));

  std::string out;
  ASSERT_EQ(Run("scan " + ShellQuote(image), &out), 0) << out;
  EXPECT_EQ(Run("recover " + ShellQuote(image) + " _EADME --to " + ShellQuote(m_dir.File("out")), &out), 1);
  EXPECT_NE(out.find("incomplete: holds"), std::string::npos) << out;
  EXPECT_NE(out.find("of 4294967040 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("0 recovered, 1 damaged, 0 failed"), std::string::npos) << out;
}

// An image whose copy stopped early: the scan says so even when what it could read was enough.
TEST_F(RecoverCliTest, AnImageCutShortIsNamedAsSuch) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  ASSERT_EQ(RunCommand("truncate -s 200000 " + ShellQuote(image)), 0);
  std::string out;
  EXPECT_EQ(Run("scan " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("warning: " + image + " holds 390 sectors of the volume's 81920: the image looks cut short"),
            std::string::npos)
      << out;
  if (!test::HaveTool("mkntfs")) return;
  const std::string ntfs = m_dir.File("stick.img");
  ASSERT_EQ(RunCommand("truncate -s 16M " + ShellQuote(ntfs) + " && mkntfs -q -F " + ShellQuote(ntfs) +
                       " >/dev/null 2>&1 && truncate -s 6M " + ShellQuote(ntfs)),
            0);
  EXPECT_EQ(Run("scan " + ShellQuote(ntfs), &out), 0) << out;
  EXPECT_NE(out.find("warning: " + ntfs + " holds 12288 sectors of the volume's 32767"), std::string::npos) << out;
}

// The commands a fast scan suggests, run as printed, read that fast scan.
TEST_F(RecoverCliTest, TheCommandsAFastScanSuggestsWork) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  std::string out;
  ASSERT_EQ(Run("scan " + ShellQuote(image), &out), 0) << out;
  const std::string hint = "List them:   palisade-cli ";
  const std::size_t at = out.find(hint);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string command = out.substr(at + hint.size(), out.find('\n', at) - at - hint.size());
  std::string listing;
  EXPECT_EQ(RunCommand(Cli(command) + " 2>&1", &listing), 0) << command << "\n" << listing;
  EXPECT_NE(listing.find("Letters/"), std::string::npos) << listing;
}

// After a fast scan only, the commands that default to the professional scan point at --fast.
TEST_F(RecoverCliTest, AFastScanOnlyIsPointedAtWhenTheProfessionalOneIsMissing) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  std::string out;
  ASSERT_EQ(Run("scan " + ShellQuote(image), &out), 0) << out;
  for (const std::string command : {"ls", "types"}) {
    EXPECT_EQ(RunCommand(Cli(command + " " + ShellQuote(image)) + " 2>&1", &out), 1) << command;
    EXPECT_NE(out.find("a fast scan of it exists: add --fast"), std::string::npos) << command << "\n" << out;
  }
  // recover says so too before it runs the professional scan it needs.
  const std::string to = m_dir.File("out");
  EXPECT_EQ(RunCommand(Cli("recover " + ShellQuote(image) + " --all --to " + ShellQuote(to)) + " 2>&1", &out), 0);
  EXPECT_NE(out.find("a fast scan of it exists: add --fast; scanning"), std::string::npos) << out;
  // Without any scan the advice stays to scan.
  const std::string other = m_dir.File("other.img");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(image) + " " + ShellQuote(other)), 0);
  EXPECT_EQ(RunCommand(Cli("ls " + ShellQuote(other)) + " 2>&1", &out), 1);
  EXPECT_NE(out.find("run scan first"), std::string::npos) << out;
}

// The professional scan's summary counts the type list (each file once) and says how many more
// the folder tree holds as carved copies; recover --all copies both.
// The card's deleted pictures are intact where their entries say: their carved copies are the same
// files and are neither counted nor copied a second time.
TEST_F(RecoverCliTest, TheProfessionalSummaryCountsWhatRecoverAllCopies) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  std::string out;
  ASSERT_EQ(RunCommand(Cli("scan --quiet " + ShellQuote(image)) + " 2>&1", &out), 0) << out;
  unsigned listed = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "scan finished: %u files found", &listed), 1) << out;
  EXPECT_EQ(out.find("carved cop"), std::string::npos) << out;
  ASSERT_EQ(RunCommand(Cli("scan --json " + ShellQuote(image)) + " 2>/dev/null", &out), 0) << out;
  EXPECT_NE(out.find("\"files\":" + std::to_string(listed) + ","), std::string::npos) << out;
  EXPECT_NE(out.find("\"all_files\":" + std::to_string(listed) + "}"), std::string::npos) << out;
  ASSERT_EQ(RunCommand(Cli("types " + ShellQuote(image)) + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("\n" + std::to_string(listed) + " files"), std::string::npos) << out;
  const std::string to = m_dir.File("out");
  ASSERT_EQ(RunCommand(Cli("recover " + ShellQuote(image) + " --all --to " + ShellQuote(to)) + " 2>&1", &out), 0);
  EXPECT_NE(out.find(std::to_string(listed) + " recovered, 0 damaged, 0 failed"), std::string::npos) << out;
}

// A file where a found folder must go: the engine cannot make the folder and copies nothing of it,
// which is still a failed file, never a quiet success.
TEST_F(RecoverCliTest, AFolderThatCannotBeMadeCountsAsFailed) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  const std::string dest = m_dir.File("out");
  ASSERT_EQ(::mkdir(dest.c_str(), 0700), 0);
  ASSERT_TRUE(test::WriteFileBytes(dest + "/Letters", {'x'}));
  std::string out;
  ASSERT_EQ(Run("scan " + ShellQuote(image), &out), 0) << out;
  EXPECT_EQ(Run("recover --json " + ShellQuote(image) + " --all --keep-folders --to " + ShellQuote(dest), &out), 1);
  EXPECT_NE(out.find("\"recovered\":3,\"damaged\":0,\"failed\":1"), std::string::npos) << out;
  EXPECT_NE(out.find("\"source_path\":\"Letters/To Anna.txt\",\"path\":\"\",\"status\":\"failed\""), std::string::npos)
      << out;
  EXPECT_NE(out.find("its folder " + dest + "/Letters cannot be made"), std::string::npos) << out;
}

// A destination others can write into: links planted where the category and card folders go and
// at a recovered file's name, two deleted files that come back under one name, and a file of the
// user's under that name. Both scans: the fast one and the professional one (sector passes too).
TEST_F(RecoverCliTest, LinksPlantedInTheDestinationAreNeverFollowed) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  (void)MakeCard();  // for its files
  ASSERT_TRUE(test::WriteFileBytes(m_dir.File("b.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 2}));
  // IMG_0100.JPG and JMG_0100.JPG deleted side by side lose their first letter: one name, two files.
  const std::string image = m_dir.File("links.img");
  const std::string m = " -i " + ShellQuote(image) + " ";
  for (const std::string& c : {"truncate -s 40M " + ShellQuote(image), "mkfs.vfat -F 32 " + ShellQuote(image) + " >/dev/null",
                               "mmd" + m + "::/DCIM ::/Letters",
                               "mcopy" + m + ShellQuote(m_dir.File("a.jpg")) + " ::/DCIM/IMG_0100.JPG",
                               "mcopy" + m + ShellQuote(m_dir.File("b.jpg")) + " ::/DCIM/JMG_0100.JPG",
                               "mcopy" + m + ShellQuote(m_dir.File("t.txt")) + " '::/Letters/To Anna.txt'",
                               "mcopy" + m + ShellQuote(m_dir.File("readme")) + " ::/README",
                               "mdel" + m + "::/DCIM/IMG_0100.JPG ::/DCIM/JMG_0100.JPG ::/README", "mdeltree" + m + "::/Letters"}) {
    ASSERT_EQ(RunCommand(c), 0) << c;
  }
  const std::string outside = m_dir.File("outside");
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  ASSERT_TRUE(test::WriteFileBytes(outside + "/victim", {42}));
  for (const char* flag : {" --fast", ""}) {
    SCOPED_TRACE(flag);
    const std::string to = m_dir.File(std::string("out") + flag);
    ASSERT_TRUE(std::filesystem::create_directories(to));
    for (const char* folder : {"/photo", "/Letters"}) {
      ASSERT_EQ(::symlink(outside.c_str(), (to + folder).c_str()), 0);
    }
    ASSERT_EQ(::symlink((outside + "/victim").c_str(), (to + "/_EADME").c_str()), 0);
    ASSERT_EQ(::mkdir((to + "/DCIM").c_str(), 0700), 0);
    ASSERT_TRUE(test::WriteFileBytes(to + "/DCIM/_MG_0100.JPG", {7}));
    std::string out;
    // Into category folders: every picture meets the planted "photo" and fails.
    EXPECT_EQ(RunCommand(Cli(std::string("recover") + flag + " " + ShellQuote(image) + " --all --to " + ShellQuote(to)) +
                             " 2>&1",
                         &out),
              1);
    EXPECT_NE(out.find("symbolic link"), std::string::npos) << out;
    EXPECT_EQ(RunCommand(Cli(std::string("recover") + flag + " --json " + ShellQuote(image) +
                             " --all --keep-folders --to " + ShellQuote(to)) +
                             " 2>&1",
                         &out),
              1);
    // The link at the file's name was passed over; the user's file is kept beside both copies.
    EXPECT_EQ(ReadFileBytes(to + "/_EADME(1)"), ReadFileBytes(m_dir.File("readme"))) << out;
    EXPECT_EQ(ReadFileBytes(to + "/DCIM/_MG_0100.JPG"), std::vector<std::uint8_t>{7});
    std::vector<std::vector<std::uint8_t>> alike = {ReadFileBytes(to + "/DCIM/_MG_0100(1).JPG"),
                                                    ReadFileBytes(to + "/DCIM/_MG_0100(2).JPG")};
    std::sort(alike.begin(), alike.end());
    std::vector<std::vector<std::uint8_t>> expected = {ReadFileBytes(m_dir.File("a.jpg")), ReadFileBytes(m_dir.File("b.jpg"))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(alike, expected) << out;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(outside)) ++entries;
    EXPECT_EQ(entries, 1u) << out;
    EXPECT_EQ(ReadFileBytes(outside + "/victim"), std::vector<std::uint8_t>{42});
  }
}

// A crafted long name with an ESC in it ("B<ESC>ach at sunset.jpg"): the listings show "?" instead,
// so a name off the medium cannot send commands to the terminal; --json keeps the name exact.
TEST_F(RecoverCliTest, ControlCharactersInNamesAreNotPrinted) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  const std::uint8_t beach[] = {'B', 0, 'e', 0, 'a', 0, 'c', 0, 'h', 0};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(beach), std::end(beach));
  ASSERT_NE(at, bytes.end());
  at[2] = 0x1B;
  ASSERT_TRUE(test::WriteFileBytes(image, bytes));

  std::string out;
  ASSERT_EQ(Run("scan " + ShellQuote(image), &out), 0) << out;
  for (const std::string& command : {"ls " + ShellQuote(image) + " DCIM", "types " + ShellQuote(image)}) {
    ASSERT_EQ(Run(command, &out), 0) << out;
    EXPECT_NE(out.find("B?ach at sunset.jpg"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << command;
  }
  ASSERT_EQ(Run("ls --json " + ShellQuote(image) + " DCIM", &out), 0) << out;
  EXPECT_NE(out.find("B\\u001bach at sunset.jpg"), std::string::npos) << out;
  // On disk the ESC becomes "_", so listing the destination later is safe too.
  const std::string to = m_dir.File("out");
  ASSERT_EQ(Run("recover " + ShellQuote(image) + " DCIM --keep-folders --to " + ShellQuote(to), &out), 0) << out;
  EXPECT_EQ(ReadFileBytes(to + "/DCIM/B_ach at sunset.jpg"), ReadFileBytes(m_dir.File("a.jpg"))) << out;
}

// The copy stops at the first file the destination cannot hold: that file is removed, no further
// file is even created, and the summary counts what was not copied.
TEST_F(RecoverCliTest, AFullDestinationStopsWithTheReason) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  const std::string small = m_dir.File("small");
  ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=12k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
  std::string out, json;
  const int rc = Run("recover " + ShellQuote(image) + " --all --to " + ShellQuote(small), &out);
  std::vector<std::uintmax_t> sizes;
  for (const auto& e : std::filesystem::recursive_directory_iterator(small)) {
    if (e.is_regular_file() && e.path().filename() != "report.xml") sizes.push_back(e.file_size());
  }
  (void)RunCommand("rm -rf " + ShellQuote(small) + "/*");
  const int jsonRc = Run("recover --json " + ShellQuote(image) + " --all --to " + ShellQuote(small), &json);
  ::umount(small.c_str());
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
  EXPECT_NE(out.find("The destination is full"), std::string::npos) << out;
  EXPECT_NE(out.find("not copied"), std::string::npos) << out;
  EXPECT_NE(out.find("Removed the half-written"), std::string::npos) << out;
  // What is left is whole copies: the card's files are 300, 5000 and 9011 bytes long.
  for (const std::uintmax_t size : sizes) EXPECT_TRUE(size == 300 || size == 5000 || size == 9011) << size;
  EXPECT_EQ(jsonRc, 1) << json;
  unsigned recovered = 0, damaged = 0, failed = 0, notCopied = 0;
  const std::size_t at = json.find("\"recovered\":");
  ASSERT_NE(at, std::string::npos) << json;
  ASSERT_EQ(std::sscanf(json.c_str() + at, "\"recovered\":%u,\"damaged\":%u,\"failed\":%u,\"not_copied\":%u", &recovered,
                        &damaged, &failed, &notCopied),
            4)
      << json;
  EXPECT_EQ(failed, 1u) << json;
  EXPECT_EQ(recovered + damaged + failed + notCopied, 4u) << json;
  EXPECT_NE(json.find("\"destination_full\":true"), std::string::npos) << json;
}

// Under a file-size limit the file that passes it fails with the system's reason and is removed;
// the process neither dies of SIGXFSZ nor stops the other files.
TEST_F(RecoverCliTest, AFileSizeLimitFailsThatFileOnly) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = MakeCard();
  const std::string to = m_dir.File("out");
  std::string out;
  // 8 KiB (bash counts 1024-byte blocks): README and the letter fit, the two 9011-byte pictures do not.
  const int rc = RunCommand("bash -c " + ShellQuote("ulimit -f 8; " + Cli("recover --fast --json " + ShellQuote(image) +
                                                                         " --all --no-report --to " + ShellQuote(to))) +
                                " 2>&1",
                            &out);
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("\"recovered\":2,\"damaged\":0,\"failed\":2"), std::string::npos) << out;
  EXPECT_NE(out.find("File too large"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(to + "/others/_EADME"), ReadFileBytes(m_dir.File("readme")));
  for (const auto& e : std::filesystem::recursive_directory_iterator(to)) {
    if (e.is_regular_file()) {
      EXPECT_LT(e.file_size(), 8192u) << e.path() << ": a file cut at the limit is no copy";
    }
  }
}

// A whole disk's image with two FAT volumes, named as IMAGE --volume K and as a drive.
TEST_F(RecoverCliTest, VolumesOfAPartitionedImageAndOfADrive) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("sfdisk");
  const std::string disk = m_dir.File("disk.img");
  const std::string d = ShellQuote(disk);
  const std::string one = ShellQuote(disk + "@@" + std::to_string(2048 * 512));
  const std::string two = ShellQuote(disk + "@@" + std::to_string(63488 * 512));
  const std::string hi = ShellQuote(m_dir.File("hi.txt"));
  for (const std::string& c : {"truncate -s 80M " + d,
                               "printf 'label: dos\nstart=2048, size=61440, type=c\nstart=63488, type=6\n' | sfdisk -q " + d,
                               "mkfs.vfat -F 32 --offset 2048 " + d + " 61440 >/dev/null 2>&1",
                               "mkfs.vfat -F 16 --offset 63488 " + d + " >/dev/null 2>&1", "echo first > " + hi,
                               "mcopy -i " + one + " " + hi + " ::/ONE.TXT", "mdel -i " + one + " ::/ONE.TXT",
                               "echo second > " + hi, "mcopy -i " + two + " " + hi + " ::/TWO.TXT",
                               "mdel -i " + two + " ::/TWO.TXT"}) {
    ASSERT_EQ(RunCommand(c), 0) << c;
  }
  std::string out;
  EXPECT_EQ(Run("scan " + d, &out), 2);
  EXPECT_NE(out.find("holds several volumes; choose one with --volume: 1 (disk.img:p1) 2 (disk.img:p2)"),
            std::string::npos) << out;
  ASSERT_EQ(Run("scan --json " + d + " --volume 2", &out), 0) << out;
  EXPECT_NE(out.find("\"files\":1"), std::string::npos) << out;
  ASSERT_EQ(Run("ls --json " + d + " --volume 2", &out), 0) << out;
  EXPECT_NE(out.find("\"name\":\"_WO.TXT\""), std::string::npos) << out;
  const std::string dest = m_dir.File("from-one");
  ASSERT_EQ(Run("recover " + d + " --volume 1 --all --to " + ShellQuote(dest), &out), 0) << out;
  EXPECT_EQ(ReadFileBytes(dest + "/document/_NE.TXT"), (std::vector<std::uint8_t>{'f', 'i', 'r', 's', 't', '\n'}));
  // The same disk as drive 0 of the drive table.
  const std::string fromTwo = m_dir.File("from-two");
  ASSERT_EQ(RunCommand("PALISADE_DRIVES=" + d + " " + Cli("recover --fast --drive 0 --volume 2 --all --to " + ShellQuote(fromTwo)) +
                           " 2>&1",
                       &out),
            0)
      << out;
  EXPECT_EQ(ReadFileBytes(fromTwo + "/document/_WO.TXT").size(), 7u);
}

}  // namespace
}  // namespace palisade
