// Photos in pieces on a quick-formatted card, as a user meets them: a camera card made with mtools
// (photos deleted, larger ones written into the holes past the photos kept, those deleted, the card
// formatted again), scanned and recovered with the built palisade-cli. Each photo in pieces comes
// back byte for byte, listed as reassembled, with its pieces as the runs of report.xml.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::CachedFixture;
using test::HaveTool;
using test::ReadFileBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

struct Card {
  std::string image;
  std::vector<std::string> pieces;  // the originals of the photos that lie in pieces
};

// 40 MiB of FAT32 in 512-byte clusters: eight small photos, every other one deleted, then two
// larger ones (4:2:0 with restart markers, 4:4:4 without) that fill the holes, deleted, and the
// card formatted again. Built once per build tree.
Card MakeCard() {
  Card card;
  const std::string folder = test::BinaryDir() + "/test-fixtures/reassembly-card";
  card.pieces = {folder + "/DSC_0001.JPG", folder + "/DSC_0002.JPG"};
  card.image = CachedFixture("reassembly-card.img", [&](const std::string& path) {
    const std::string m = " -i " + ShellQuote(path) + " ";
    std::vector<std::string> commands = {
        "mkdir -p " + ShellQuote(folder),
        "rm -f " + ShellQuote(path) + " && truncate -s 40M " + ShellQuote(path),
        "mkfs.vfat -F 32 -s 1 " + ShellQuote(path) + " >/dev/null",
    };
    for (int n = 1; n <= 8; ++n) {
      const std::string photo = folder + "/IMG_000" + std::to_string(n) + ".JPG";
      commands.push_back("convert -size 400x300 -seed " + std::to_string(n) + " plasma: -quality 85 jpg:" +
                         ShellQuote(photo));
      commands.push_back("mcopy" + m + ShellQuote(photo) + " ::/");
    }
    for (int n = 2; n <= 8; n += 2) commands.push_back("mdel" + m + "::/IMG_000" + std::to_string(n) + ".JPG");
    // Forget the FSInfo next-free hint, so that the holes are filled from the first one on.
    commands.push_back("printf '\\377\\377\\377\\377' | dd of=" + ShellQuote(path) +
                       " bs=1 seek=1004 conv=notrunc status=none");
    commands.push_back("convert -size 700x500 -seed 21 plasma: -sampling-factor 4:2:0 -quality 85 jpg:- | "
                       "jpegtran -restart 2 -outfile " + ShellQuote(card.pieces[0]));
    commands.push_back("convert -size 700x500 -seed 22 plasma: -sampling-factor 4:4:4 -quality 85 jpg:" +
                       ShellQuote(card.pieces[1]));
    for (const std::string& photo : card.pieces) commands.push_back("mcopy" + m + ShellQuote(photo) + " ::/");
    commands.push_back("mdel" + m + "::/DSC_0001.JPG ::/DSC_0002.JPG");
    commands.push_back("mkfs.vfat -F 32 -s 1 " + ShellQuote(path) + " >/dev/null");
    for (const std::string& c : commands) {
      if (RunCommand("MTOOLS_SKIP_CHECK=1 " + c) != 0) return false;
    }
    return true;
  });
  return card;
}

std::string Sha256(const std::string& path) {
  std::string out;
  if (RunCommand("sha256sum " + ShellQuote(path), &out) != 0) return {};
  return out.substr(0, 64);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ReassemblyCliTest, PhotosInPiecesOnAFormattedCardComeBackWhole) {
  for (const char* tool : {"mkfs.vfat", "mcopy", "convert", "jpegtran", "sha256sum"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const Card card = MakeCard();
  ASSERT_FALSE(card.image.empty());
  TempDir dir;
  const std::string cli = "XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " ";
  std::string out;
  ASSERT_EQ(RunCommand(cli + "scan " + ShellQuote(card.image) + " --quiet 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("in pieces: 2 of 2 broken files put together"), std::string::npos) << out;
  ASSERT_EQ(RunCommand(cli + "ls " + ShellQuote(card.image) + " --json", &out), 0) << out;
  EXPECT_EQ(Count(out, "\"reassembled\":true"), 2u) << out;
  ASSERT_EQ(RunCommand(cli + "ls " + ShellQuote(card.image), &out), 0) << out;
  EXPECT_EQ(Count(out, " joined "), 2u) << out;

  const std::string to = dir.File("out");
  ASSERT_EQ(RunCommand(cli + "recover " + ShellQuote(card.image) + " --all --to " + ShellQuote(to) + " 2>&1", &out), 0)
      << out;
  const std::vector<std::uint8_t> reportBytes = ReadFileBytes(to + "/report.xml");
  const std::string report(reportBytes.begin(), reportBytes.end());
  for (const std::string& photo : card.pieces) {
    SCOPED_TRACE(photo);
    const std::string digest = Sha256(photo);
    ASSERT_EQ(digest.size(), 64u);
    // The copy is the original byte for byte, recovered, and its runs are more than one piece.
    const std::size_t at = report.find(digest);
    ASSERT_NE(at, std::string::npos) << "no copy of it";
    const std::size_t begin = report.rfind("<fileobject>", at);
    const std::size_t end = report.find("</fileobject>", at);
    const std::string object = report.substr(begin, end - begin);
    EXPECT_NE(object.find("<outcome>recovered</outcome>"), std::string::npos) << object;
    EXPECT_GE(Count(object, "<byte_run "), 2u) << object;
    const std::size_t copied = object.find("<recovered_to>");
    ASSERT_NE(copied, std::string::npos);
    const std::string copy = object.substr(copied + 14, object.find("</recovered_to>") - copied - 14);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(photo));
  }
}

}  // namespace
}  // namespace palisade
