// Where report.xml says each recovered file's data lay, checked against The Sleuth Kit's istat on
// the same image: a fragmented FAT file follows its cluster chain, NTFS files their run lists, and
// resident NTFS data has no runs. The check (check_byte_runs.py) reads the report with python's
// xml.etree, so the report also parses.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

class ByteRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"python3", "istat", "fls", "fsstat"}) {
      if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
    }
  }
  std::string Cli(const std::string& args) {
    return "XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " + args + " 2>&1";
  }
  // Recovers everything the fast scan finds and returns the checker's verdict on the report.
  std::string Check(const std::string& image) {
    std::string out;
    const std::string to = m_dir.File("out");
    test::RemoveTree(to);
    EXPECT_EQ(RunCommand(Cli("scan --fast --quiet " + ShellQuote(image)), &out), 0) << out;
    (void)RunCommand(Cli("recover --fast " + ShellQuote(image) + " --all --keep-folders --to " + ShellQuote(to)), &out);
    EXPECT_EQ(RunCommand("python3 " + ShellQuote(test::SourceDir() + "/tests/session/check_byte_runs.py") + " " +
                             ShellQuote(image) + " " + ShellQuote(to + "/report.xml") + " 2>&1",
                         &out),
              0)
        << out;
    return out;
  }
  test::TempDir m_dir;
};

// The folder Trip lost its entry (its first byte marked deleted, as a damaged or half-finished
// delete leaves it) while its files' entries and chains stayed: big.bin's chain skips the cluster
// notes.txt holds, and the runs say so.
TEST_F(ByteRunsTest, AFragmentedFatFileHasTheRunsOfItsChain) {
  PALISADE_REQUIRE_TOOL("mcopy");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = m_dir.File("card.img");
  const std::string card = ShellQuote(image);
  const std::string m = " -i " + card + " ";
  const std::string steps[] = {
      "truncate -s 8M " + card,
      "mkfs.vfat -F 16 -s 1 -S 512 " + card + " >/dev/null",
      "head -c 400 /dev/urandom > " + ShellQuote(m_dir.File("gap.txt")),
      "head -c 3000 /dev/urandom > " + ShellQuote(m_dir.File("notes.txt")),
      "head -c 5000 /dev/urandom > " + ShellQuote(m_dir.File("big.bin")),
      "mmd" + m + "::/Trip",
      "mcopy" + m + ShellQuote(m_dir.File("gap.txt")) + " ::/Trip/gap.txt",
      "mcopy" + m + ShellQuote(m_dir.File("notes.txt")) + " ::/Trip/notes.txt",
      "mdel" + m + "::/Trip/gap.txt",
      "mcopy" + m + ShellQuote(m_dir.File("big.bin")) + " ::/Trip/big.bin",
  };
  for (const std::string& step : steps) ASSERT_EQ(RunCommand(step), 0) << step;
  // istat is asked while the folder still stands (fls finds the files through it).
  const std::string marked = m_dir.File("marked.img");
  ASSERT_EQ(RunCommand("cp " + card + " " + ShellQuote(marked)), 0);
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(marked);
  const std::string entry = std::string("TRIP       ") + '\x10';
  const auto at = std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end());
  ASSERT_NE(at, bytes.end());
  *at = 0xE5;
  ASSERT_TRUE(test::WriteFileBytes(marked, bytes));
  // The report of the marked card, checked against istat of the card as it was.
  std::string out;
  const std::string to = m_dir.File("out");
  ASSERT_EQ(RunCommand(Cli("scan --fast --quiet " + ShellQuote(marked)), &out), 0) << out;
  ASSERT_EQ(RunCommand(Cli("recover --fast " + ShellQuote(marked) + " --all --keep-folders --to " + ShellQuote(to)), &out), 0)
      << out;
  ASSERT_EQ(RunCommand("python3 " + ShellQuote(test::SourceDir() + "/tests/session/check_byte_runs.py") + " " + card +
                           " " + ShellQuote(to + "/report.xml") + " 2>&1",
                       &out),
            0)
      << out;
  EXPECT_EQ(out, "checked 2, in pieces 1, different 0\n");
}

// dftt's NTFS undelete image (Windows XP): resident, single-run, multi-run and fragmented deleted
// files.
TEST_F(ByteRunsTest, NtfsFilesHaveTheRunsOfTheirRecords) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  PALISADE_REQUIRE_TOOL("unzip");
  const std::string archive = test::ExternalTestDataDir() + "/dftt/7-undel-ntfs.zip";
  const std::string image = test::CachedFixture("external-7-ntfs-undel.dd", [&](const std::string& path) {
    return RunCommand("unzip -p " + ShellQuote(archive) + " 7-undel-ntfs/7-ntfs-undel.dd > " + ShellQuote(path)) == 0;
  });
  ASSERT_FALSE(image.empty());
  const std::string out = Check(image);
  EXPECT_NE(out.find(", different 0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("in pieces 0,"), std::string::npos) << out;
}

}  // namespace
}  // namespace palisade
