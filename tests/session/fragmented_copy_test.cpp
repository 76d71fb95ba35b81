// A deleted picture whose clusters were not consecutive, on a FAT card made with mtools: copied as
// if they were, its later clusters hold another deleted file's data, and the format check makes it
// damaged, while a whole deleted picture and a text file beside it are recovered.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

TEST(FragmentedCopy, APictureReadIntoAnotherFilesClustersIsDamaged) {
  PALISADE_REQUIRE_TOOL("mcopy");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  test::TempDir dir;
  const std::string card = ShellQuote(dir.File("card.img"));
  const std::string m = " -i " + card + " ";
  const std::string corpus = test::SourceDir() + "/tests/fixtures/carving/";
  // gap.txt leaves a one-cluster hole before notes.txt; broken.jpg starts in the hole and goes on
  // after notes.txt; then all but the hole's neighbours are deleted.
  const std::string steps[] = {
      "truncate -s 8M " + card,
      "mkfs.vfat -F 16 -s 1 -S 512 " + card + " >/dev/null",
      "head -c 400 /dev/urandom > " + ShellQuote(dir.File("gap.txt")),
      "head -c 3000 /dev/urandom > " + ShellQuote(dir.File("notes.txt")),
      "mcopy" + m + ShellQuote(dir.File("gap.txt")) + " ::/gap.txt",
      "mcopy" + m + ShellQuote(dir.File("notes.txt")) + " ::/notes.txt",
      "mdel" + m + "::/gap.txt",
      "mcopy" + m + ShellQuote(corpus + "jfif.jpg") + " ::/broken.jpg",
      "mcopy" + m + ShellQuote(corpus + "exif.jpg") + " ::/whole.jpg",
      "mdel" + m + "::/broken.jpg ::/whole.jpg ::/notes.txt",
  };
  for (const std::string& step : steps) ASSERT_EQ(RunCommand(step), 0) << step;

  const std::string cli = "XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH);
  ASSERT_EQ(RunCommand(cli + " scan --fast --quiet " + card), 0);
  std::string json;
  EXPECT_EQ(RunCommand(cli + " recover --fast --json " + card + " --all --to " + ShellQuote(dir.File("out")), &json), 1);
  // Deleted names lose their first letter ("_roken.jpg"): they are found by the rest.
  const auto statusOf = [&](const std::string& rest) {
    const std::size_t at = json.find(rest + "\",\"path\"");
    if (at == std::string::npos) return std::string("missing");
    const std::size_t status = json.find("\"status\":\"", at);
    return json.substr(status + 10, json.find('"', status + 10) - status - 10);
  };
  EXPECT_EQ(statusOf("roken.jpg"), "damaged") << json;
  EXPECT_NE(json.find("breaks the structure of a .jpg file"), std::string::npos);
  EXPECT_EQ(statusOf("hole.jpg"), "recovered");
  EXPECT_EQ(statusOf("otes.txt"), "recovered");
}

}  // namespace
}  // namespace palisade
