// palisade-cli on a disk image whose partition table was wiped: list --lost finds its volumes,
// and a found volume is scanned and its deleted files recovered with their names like any other.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Drives the built command-line program through the shell on disk images made by
// make_lost_disk.sh, and judges it by its exit code, its printed text and the bytes it writes. The
// fixture's tests work on one kind of image with three volumes, whose sector positions stand as
// plain numbers in the expectations, so the script and these tests have to change together. The
// two tests outside the fixture make their own images, one with a gap and one with a lost boot
// sector. Within a test the commands share one data folder, so their order matters: a scan comes
// before the recover or ls that follows it. A missing tool skips a test, while an image that
// cannot be made fails it.
class LostCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sfdisk", "mkfs.vfat", "mkntfs", "mcopy", "ntfs-3g"}) {
      if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
    }
    // The builder reports success only when the script exits with 0; a failure shows up below as
    // an empty path.
    m_image = test::CachedFixture("lost-mbr3.img", [](const std::string& path) {
      const std::string script = test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
      return RunCommand("sh " + ShellQuote(script) + " mbr3 " + ShellQuote(path)) == 0;
    });
    ASSERT_FALSE(m_image.empty());
  }
  // Arguments reach the shell as they are, so callers must quote paths themselves. Error output is
  // merged into the result, which lets the tests look for refusal messages in the same string.
  int Run(const std::string& args, std::string* out) {
    return RunCommand("XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " +
                          args + " 2>&1",
                      out);
  }
  // GoogleTest makes a new fixture object for each test, so no test sees the scan data or
  // recovered files of another.
  test::TempDir m_dir;
  std::string m_image;
};

TEST_F(LostCliTest, ListsTheVolumesOfAWipedTable) {
  std::string out;
  ASSERT_EQ(Run("list --lost " + ShellQuote(m_image), &out), 0) << out;
  EXPECT_NE(out.find("3 volumes found"), std::string::npos) << out;
  // The columns are number, file system, first sector and sector count, matched with their exact
  // padding. The volumes touch: 2048 + 40960 = 43008 starts the second, and 43008 + 81920 = 124928
  // starts the third.
  for (const char* row : {"1  FAT16               2048        40960", "2  FAT32              43008        81920",
                          "3  NTFS              124928       120832"}) {
    EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
  }
  EXPECT_NE(out.find("LOSTFAT32"), std::string::npos) << out;
  EXPECT_NE(out.find("boot sector, backup boot sector"), std::string::npos) << out;
  ASSERT_EQ(Run("list --lost --deep --json " + ShellQuote(m_image), &out), 0) << out;
  // One unbroken piece of JSON, so the order of the keys is checked along with their values.
  EXPECT_NE(out.find(R"("number":3,"file_system":"NTFS","first_sector":124928,"sector_count":120832)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("label":"LOSTNTFS")"), std::string::npos) << out;
}

TEST_F(LostCliTest, AFoundVolumeIsScannedAndItsDeletedFileRecoveredByName) {
  struct Volume {
    const char* number;
    const char* fs;
    const char* recoveredName;
  };
  // Deleting a file on FAT overwrites the first byte of its short name, so that letter is lost and
  // an underscore stands in its place. NTFS keeps the whole name in the file's record.
  for (const Volume& v : {Volume{"2", "fat32", "_ONE.TXT"}, Volume{"3", "ntfs", "gone.txt"}}) {
    SCOPED_TRACE(v.fs);
    std::string out;
    ASSERT_EQ(Run("scan --fast " + ShellQuote(m_image) + " --lost " + v.number, &out), 0) << out;
    const std::string to = m_dir.File(std::string("out-") + v.fs);
    ASSERT_EQ(Run("recover --fast " + ShellQuote(m_image) + " --lost " + v.number + " --all --to " + ShellQuote(to), &out),
              0)
        << out;
    std::string expected;
    ASSERT_EQ(RunCommand(std::string("seq -f '") + v.fs + " line %g' 1 3000", &expected), 0);
    bool found = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(to)) {
      if (entry.path().filename() != v.recoveredName) continue;
      const std::vector<std::uint8_t> bytes = test::ReadFileBytes(entry.path().string());
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
      found = true;
    }
    // Without this check the loop would pass when no file of that name was recovered.
    EXPECT_TRUE(found) << out;
  }
}

TEST_F(LostCliTest, AFoundVolumeIsCopiedIntoAnImageOfItsOwn) {
  std::string out;
  const std::string to = m_dir.File("ntfs.img");
  ASSERT_EQ(Run("image " + ShellQuote(m_image) + " --lost 3 --to " + ShellQuote(to), &out), 0) << out;
  const std::vector<std::uint8_t> disk = test::ReadFileBytes(m_image);
  const std::vector<std::uint8_t> volume = test::ReadFileBytes(to);
  // Must stop the test on a mismatch: the comparison below runs over the copy's length, so an
  // empty or short copy could pass it.
  ASSERT_EQ(volume.size(), 120832u * 512);
  // The third volume starts at byte 124928 * 512 = 63963136 of the disk.
  EXPECT_TRUE(std::equal(volume.begin(), volume.end(), disk.begin() + 124928 * 512));
}

TEST_F(LostCliTest, RefusesANumberThatWasNotFound) {
  std::string out;
  // The image holds volumes 1 to 3, so 9 is a valid number without a volume, while x below is no
  // number at all; each has its own message.
  EXPECT_NE(Run("scan --fast " + ShellQuote(m_image) + " --lost 9", &out), 0);
  EXPECT_NE(out.find("no lost volume 9 (3 found"), std::string::npos) << out;
  EXPECT_NE(Run("scan --fast " + ShellQuote(m_image) + " --lost x", &out), 0);
  EXPECT_NE(out.find("--lost takes a number"), std::string::npos) << out;
}

// A JPEG in the unallocated space behind a disk's only volume: the gap's scan and the whole
// image's scan both carve it; the volume's own scan cannot reach it.
TEST(LostCliGap, AGapAndTheWholeImageAreScannedAndTheirFilesRecovered) {
  for (const char* tool : {"sfdisk", "mkfs.vfat", "mcopy"}) {
    if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const std::string image = test::CachedFixture("lost-gap.img", [](const std::string& path) {
    const std::string script = test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    return RunCommand("sh " + ShellQuote(script) + " gap " + ShellQuote(path)) == 0;
  });
  ASSERT_FALSE(image.empty());
  const std::vector<std::uint8_t> jpeg = test::ReadFileBytes(test::SourceDir() + "/tests/fixtures/carving/jfif.jpg");
  test::TempDir dir;
  const auto run = [&](const std::string& args, std::string& out) {
    return RunCommand("XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " +
                          args + " 2>&1",
                      &out);
  };
  for (const char* which : {"--gap 1", "--whole"}) {
    SCOPED_TRACE(which);
    std::string out;
    ASSERT_EQ(run("scan " + ShellQuote(image) + " " + which, out), 0) << out;
    // The third character tells "--gap 1" from "--whole". Separate folders keep the second pass
    // from finding the photo the first one recovered.
    const std::string to = dir.File(std::string("out") + (which[2] == 'g' ? "-gap" : "-whole"));
    ASSERT_EQ(run("recover " + ShellQuote(image) + " " + which + " --all --to " + ShellQuote(to), out), 0) << out;
    bool found = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(to)) {
      // Compared by content, since a carved file has no original name to look for. A copy with
      // missing or extra bytes does not count.
      if (entry.path().extension() == ".jpg" && test::ReadFileBytes(entry.path().string()) == jpeg) found = true;
    }
    EXPECT_TRUE(found) << out;
  }
  std::string out;
  EXPECT_NE(run("scan " + ShellQuote(image) + " --gap 2", out), 0);
  EXPECT_NE(out.find("no gap 2"), std::string::npos) << out;
  // Gap 1 exists, as the loop above showed, so this refusal comes from the fast mode alone.
  EXPECT_NE(run("scan --fast " + ShellQuote(image) + " --gap 1", out), 0);
  EXPECT_NE(out.find("professional scan"), std::string::npos) << out;
}

// An NTFS volume whose boot sector is gone: found through the copy at its end, and its files found
// by the professional scan and by the fast one, which reads the geometry from that copy.
TEST(LostCliBackup, AVolumeFoundThroughItsBackupIsScannedByBothScans) {
  for (const char* tool : {"sfdisk", "mkntfs", "ntfs-3g"}) {
    if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const std::string image = test::CachedFixture("lost-ntfs-end.img", [](const std::string& path) {
    const std::string script = test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    return RunCommand("sh " + ShellQuote(script) + " ntfs-end " + ShellQuote(path)) == 0;
  });
  ASSERT_FALSE(image.empty());
  test::TempDir dir;
  const std::string cli = "XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " ";
  std::string out;
  ASSERT_EQ(RunCommand(cli + "scan --fast --quiet " + ShellQuote(image) + " --lost 1 2>&1", &out), 0) << out;
  // Given the same mode as the scan before it; the pair below repeats both steps without the flag,
  // for the professional scan.
  ASSERT_EQ(RunCommand(cli + "ls --fast " + ShellQuote(image) + " --lost 1 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("gone.txt"), std::string::npos) << out;
  ASSERT_EQ(RunCommand(cli + "scan --quiet " + ShellQuote(image) + " --lost 1 2>&1", &out), 0) << out;
  ASSERT_EQ(RunCommand(cli + "ls " + ShellQuote(image) + " --lost 1 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("gone.txt"), std::string::npos) << out;
  // Read through its boot sector's copy, the volume is scanned as the volume it was: its live
  // file is not listed among the lost ones.
  EXPECT_EQ(out.find("kept.txt"), std::string::npos) << out;
}

}  // namespace
}  // namespace palisade
