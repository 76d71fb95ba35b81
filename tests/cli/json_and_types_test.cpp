// What scripts and people read of a scan: --json fields that say where the scan is and nothing
// of the engines' insides, free space unknown (null) rather than 0 for a volume not mounted, and
// types grouped under their categories.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Gives each test its own 16 MiB FAT image on which a text, an audio and a photo file were written
// and then deleted, so a scan has one known file to find in each of three categories.
class JsonAndTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!test::HaveTool("mkfs.vfat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "needs mkfs.vfat and mtools";
    m_image = m_dir.File("card.img");
    // mtools works on the image file directly, so nothing is mounted and no root is needed.
    const std::string m = " -i " + ShellQuote(m_image) + " ";
    // The order matters: the files must be in the image before mdel deletes them. The first
    // command that fails ends the setup, and the test body does not run.
    for (const std::string& c :
         {"truncate -s 16M " + ShellQuote(m_image), "mkfs.vfat " + ShellQuote(m_image) + " >/dev/null",
          "printf 'note' > " + ShellQuote(m_dir.File("a.txt")), "printf 'song' > " + ShellQuote(m_dir.File("b.mp3")),
          "cp " + ShellQuote(test::SourceDir() + "/scripts/demo-files/IMG_0001.JPG") + " " + ShellQuote(m_dir.File("c.jpg")),
          "mcopy" + m + ShellQuote(m_dir.File("a.txt")) + " ::/A.TXT",
          "mcopy" + m + ShellQuote(m_dir.File("b.mp3")) + " ::/B.MP3", "mcopy" + m + ShellQuote(m_dir.File("c.jpg")) + " ::/C.JPG",
          "mdel" + m + "::/A.TXT ::/B.MP3 ::/C.JPG"}) {
      ASSERT_EQ(RunCommand(c), 0) << c;
    }
  }
  std::string Cli(const std::string& args) {
    // The scan data goes to the temporary folder instead of the user's own, and later commands of
    // the same test find it there. With empty standard input, a prompt cannot wait for an answer.
    return "XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " + args +
           " </dev/null 2>&1";
  }

  test::TempDir m_dir;
  std::string m_image;
};

TEST_F(JsonAndTypesTest, JsonSaysWhereTheScanIsAndNothingOfTheEngines) {
  std::string out;
  // Runs first so that ls and types below have a scan of this image to show.
  ASSERT_EQ(RunCommand(Cli("scan --json " + ShellQuote(m_image)), &out), 0) << out;
  EXPECT_NE(out.find("\"scan_folder\":\"" + m_dir.File("data") + "/Tervano Palisade/ScanLog/"), std::string::npos) << out;
  EXPECT_NE(out.find("\"logs\":[\"Fast_"), std::string::npos) << out;
  EXPECT_NE(out.find("\"File_Type_"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"result\""), std::string::npos) << out;
  for (const std::string& command : {"ls --json " + ShellQuote(m_image), "types --json " + ShellQuote(m_image)}) {
    ASSERT_EQ(RunCommand(Cli(command), &out), 0) << out;
    EXPECT_NE(out.find("\"path\":"), std::string::npos) << out;
    EXPECT_EQ(out.find("record_id"), std::string::npos) << out;
    EXPECT_EQ(out.find("engine_kind"), std::string::npos) << out;
  }
  // The image is listed as a drive but never mounted, hence null for both sizes.
  ASSERT_EQ(RunCommand("PALISADE_DRIVES=" + ShellQuote(m_image) + " " + Cli("list --json"), &out), 0) << out;
  EXPECT_NE(out.find("\"used_bytes\":null,\"free_bytes\":null"), std::string::npos) << out;
}

TEST_F(JsonAndTypesTest, TypesAreGroupedUnderTheirCategories) {
  std::string out;
  ASSERT_EQ(RunCommand(Cli("scan --fast --quiet " + ShellQuote(m_image)), &out), 0) << out;
  ASSERT_EQ(RunCommand(Cli("types --fast " + ShellQuote(m_image)), &out), 0) << out;
  // Photo may be the very first line, so it is searched without a leading newline; the other
  // headings must start a line.
  const std::size_t photo = out.find("photo: 1 file\n"), audio = out.find("\naudio: 1 file\n"),
                    document = out.find("\ndocument: 1 file\n");
  ASSERT_NE(photo, std::string::npos) << out;
  ASSERT_NE(audio, std::string::npos) << out;
  ASSERT_NE(document, std::string::npos) << out;
  EXPECT_LT(photo, audio);
  EXPECT_LT(audio, document);
  // Deleting a file on FAT overwrites the first byte of its name, so C.JPG comes back as _.JPG.
  EXPECT_LT(out.find("_.JPG"), audio) << out;
  EXPECT_GT(out.find("_.TXT"), document) << out;
  // The total over all groups: 1 + 1 + 1.
  EXPECT_NE(out.find("\n3 files\n"), std::string::npos) << out;
  ASSERT_EQ(RunCommand(Cli("types --fast --category audio " + ShellQuote(m_image)), &out), 0) << out;
  EXPECT_EQ(out.find("photo"), std::string::npos) << out;
  // The newline and two spaces require an indented entry right below the heading.
  EXPECT_NE(out.find("audio: 1 file\n  "), std::string::npos) << out;
}

}  // namespace
}  // namespace palisade
