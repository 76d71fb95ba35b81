// Photos in pieces on a quick-formatted card, as a user meets them: a camera card made with mtools
// (photos deleted, larger ones written into the holes past the photos kept, those deleted, the card
// formatted again), scanned and recovered with the built palisade-cli. Each photo in pieces comes
// back byte for byte, listed as reassembled, with its pieces as the runs of report.xml.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/reassembly_card.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::HaveTool;
using test::ReadFileBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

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
  if (!test::HaveReassemblyCardTools() || !HaveTool("sha256sum")) GTEST_SKIP() << "needs mtools, ImageMagick and jpegtran";
  const test::ReassemblyCard card = test::MakeReassemblyCard();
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
