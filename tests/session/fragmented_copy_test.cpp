// A deleted picture whose clusters were not consecutive, on a FAT card made with mtools: copied as
// if they were, its later clusters hold another deleted file's data, and the format check makes it
// damaged, while a whole deleted picture and a text file beside it are recovered. (mtools takes
// a file's times from its source, all made in one second here: which file came first is not told.)
#include <map>
#include <regex>
#include <string>
#include <vector>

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
      // Text, not random bytes: a random notes.txt sometimes begins like another type and is
      // rightly called damaged, which is not what this test is about.
      "seq 100000 100100 | head -c 400 > " + ShellQuote(dir.File("gap.txt")),
      "seq 200000 200500 | head -c 3000 > " + ShellQuote(dir.File("notes.txt")),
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

// A card used twice: ten files written and deleted, then five newer ones written over their
// clusters and four of those deleted; then quick-formatted. The old entries whose first cluster, or
// a later one, a newer file took are damaged ("overwritten", "mixed with another file"), by the
// fast scan and by the professional one after the format; every file whose copy equals its
// original is recovered. The files keep their sources' times (mcopy -m), older and newer.
TEST(FragmentedCopy, ACardUsedAgainTellsOverwrittenFilesFromWholeOnes) {
  PALISADE_REQUIRE_TOOL("mcopy");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  test::TempDir dir;
  const std::string card = ShellQuote(dir.File("card.img"));
  const std::string m = " -i " + card + " ";
  const std::string corpus = test::SourceDir() + "/tests/fixtures/carving/";
  std::map<std::string, std::string> sources;  // name on the card -> its source
  std::vector<std::string> steps = {"truncate -s 64M " + card, "mkfs.vfat -F 16 -s 4 " + card + " >/dev/null",
                                    "mmd" + m + "::/DCIM"};
  const auto put = [&](const std::string& name, const std::string& source, const char* when) {
    steps.push_back("touch -d " + std::string(when) + " " + ShellQuote(source));
    steps.push_back("mcopy -m" + m + ShellQuote(source) + " ::/DCIM/" + name);
    sources[name.substr(1)] = source;  // a deleted name loses its first letter
  };
  for (int i = 1; i <= 12; ++i) {
    const std::string text = dir.File("t" + std::to_string(i) + ".txt");
    steps.push_back("head -c " + std::to_string(20000 + i * 3000) + " /dev/urandom > " + ShellQuote(text));
  }
  for (int i = 1; i <= 8; ++i) put("A" + std::to_string(i) + ".TXT", dir.File("t" + std::to_string(i) + ".txt"), "2026-01-01T10:00");
  const std::string jpegs[] = {dir.File("p1.jpg"), dir.File("p2.jpg"), dir.File("p3.png")};
  steps.push_back("cp " + ShellQuote(corpus + "exif.jpg") + " " + ShellQuote(jpegs[0]));
  steps.push_back("cp " + ShellQuote(corpus + "jfif.jpg") + " " + ShellQuote(jpegs[1]));
  steps.push_back("cp " + ShellQuote(corpus + "image.png") + " " + ShellQuote(jpegs[2]));
  put("P1.JPG", jpegs[0], "2026-01-01T10:00");
  put("P2.JPG", jpegs[1], "2026-01-01T10:00");
  steps.push_back("mdel" + m + "'::/DCIM/*'");
  for (int i = 9; i <= 12; ++i) put("B" + std::to_string(i) + ".TXT", dir.File("t" + std::to_string(i) + ".txt"), "2026-06-01T10:00");
  put("P3.PNG", jpegs[2], "2026-06-01T10:00");
  steps.push_back("mdel" + m + "'::/DCIM/B1*' ::/DCIM/P3.PNG");
  for (const std::string& step : steps) ASSERT_EQ(RunCommand(step), 0) << step;

  const std::string cli = "XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH);
  // Each copy against its original; the names lose their first letter (deleted) or keep it (B9).
  const auto check = [&](const std::string& mode, int listed) {
    SCOPED_TRACE(mode);
    std::string json;
    (void)RunCommand(cli + " recover " + mode + " --json " + card + " --all --to " + ShellQuote(dir.File("out" + mode)), &json);
    const std::regex file(R"re("source_path":"[^"]*?([^"/]+)","path":"([^"]+)","status":"([a-z]+)")re");
    int damaged = 0, recovered = 0;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), file); it != std::sregex_iterator(); ++it) {
      const std::string name = std::string((*it)[1]).substr(1), copy = (*it)[2], status = (*it)[3];
      SCOPED_TRACE(name);
      ASSERT_TRUE(sources.count(name)) << json;
      const bool same = RunCommand("cmp -s " + ShellQuote(copy) + " " + ShellQuote(sources.at(name))) == 0;
      EXPECT_EQ(status, same ? "recovered" : "damaged");
      (same ? recovered : damaged) += 1;
    }
    EXPECT_EQ(recovered + damaged, listed) << json;
    EXPECT_GE(damaged, 2);
    EXPECT_NE(json.find("overwritten: clusters it had were given to a file made after it was deleted"), std::string::npos);
    EXPECT_NE(json.find("mixed with another file"), std::string::npos);
  };
  // The fast scan: the deleted entries (B9.TXT is live; A1..A5 lost their entries to newer ones).
  ASSERT_EQ(RunCommand(cli + " scan --fast --quiet " + card), 0);
  check("--fast", 9);
  // Quick-formatted: the professional scan finds the folder's entries, B9.TXT among them.
  ASSERT_EQ(RunCommand("mkfs.vfat -F 16 -s 4 " + card + " >/dev/null"), 0);
  ASSERT_EQ(RunCommand(cli + " scan --quiet " + card), 0);
  check("--pro", 10);
}

}  // namespace
}  // namespace palisade
