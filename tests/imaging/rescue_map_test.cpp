/*
 * Exercises the map that records which bytes of a source were read: marking ranges, summing and
 * searching them by status, and turning the map into text and back. Describe flattens a map into
 * one string, so a single comparison checks the position, size, status and order of its blocks.
 * The tests go from marks in memory, through a round trip of the text, to ddrescuelog reading a
 * written file and a table of texts that the parser takes or refuses.
 */
#include "imaging/rescue_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

// A block prints as position, plus sign, size and status character: 300+50- is 50 bad bytes from
// 300, and in 0+300+ the second plus is the finished status.
std::string Describe(const RescueMap& map) {
  std::string text;
  for (const MapBlock& b : map.Blocks()) {
    text += std::to_string(b.pos) + "+" + std::to_string(b.size) + static_cast<char>(b.status) + " ";
  }
  return text;
}

TEST(RescueMapTest, MarksSplitAndMergeSoThatEveryByteHasOneStatus) {
  RescueMap map(1000);
  map.Mark(100, 100, BlockStatus::kFinished);
  map.Mark(300, 50, BlockStatus::kBadSector);
  EXPECT_EQ(Describe(map), "0+100? 100+100+ 200+100? 300+50- 350+650? ");
  map.Mark(0, 100, BlockStatus::kFinished);    // joins the read block after it
  map.Mark(200, 100, BlockStatus::kFinished);  // and the one before
  EXPECT_EQ(Describe(map), "0+300+ 300+50- 350+650? ");
  map.Mark(320, 10, BlockStatus::kFinished);  // a hole in the bad block
  map.Mark(900, 500, BlockStatus::kBadSector);  // clipped at the end
  EXPECT_EQ(Describe(map), "0+300+ 300+20- 320+10+ 330+20- 350+550? 900+100- ");
  EXPECT_EQ(map.BytesWith(BlockStatus::kBadSector), 140u);
  // The range is a start and a size, so it runs from 310 to 910: 10 bytes of the block at 300, 20
  // of the one at 330 and 10 of the one at 900.
  EXPECT_EQ(map.BytesWith(BlockStatus::kBadSector, 310, 600), 40u);
  EXPECT_FALSE(map.AllTried());

  MapBlock next;
  ASSERT_TRUE(map.NextPending(0, next));
  EXPECT_EQ(next.pos, 300u);
  // 325 lies in the finished hole 320+10, so the search moves on to the bad block at 330.
  ASSERT_TRUE(map.NextPending(325, next));
  EXPECT_EQ(next.pos, 330u);
  EXPECT_EQ(next.size, 20u);
  map.Mark(0, 1000, BlockStatus::kFinished);
  EXPECT_EQ(Describe(map), "0+1000+ ");
  EXPECT_FALSE(map.NextPending(0, next));
  EXPECT_TRUE(map.AllTried());
}

TEST(RescueMapTest, TextParsesBackToTheSameBlocks) {
  RescueMap map(1 << 20);
  map.Mark(0, 65536, BlockStatus::kFinished);
  map.Mark(65536, 512, BlockStatus::kBadSector);
  map.Mark(66048, 1024, BlockStatus::kFinished);
  // 67072 is where the marks end (65536 + 512 + 1024). The newline in the comment must start a
  // second # line, or bare words would stand among the blocks.
  const std::string text = map.Text(67072, '?', "Image: card.img\nsecond line");
  RescueMap parsed;
  std::string problem;
  ASSERT_EQ(ParseRescueMap(text, 1 << 20, parsed, problem), 0) << problem << "\n" << text;
  EXPECT_EQ(Describe(parsed), Describe(map));
  EXPECT_NE(text.find("# Image: card.img\n# second line\n"), std::string::npos) << text;
}

// ddrescuelog is the oracle for "readable by ddrescue": it must accept our map and list exactly
// the bad blocks we recorded.
TEST(RescueMapTest, DdrescuelogReadsTheMapAndListsItsBadSectors) {
  PALISADE_REQUIRE_TOOL("ddrescuelog");
  test::TempDir dir;
  RescueMap map(64 * 512);
  // The bad sectors are marked last because a later mark replaces the status of an earlier one.
  map.Mark(0, 64 * 512, BlockStatus::kFinished);
  map.Mark(3 * 512, 2 * 512, BlockStatus::kBadSector);
  map.Mark(40 * 512, 512, BlockStatus::kBadSector);
  const std::string path = dir.File("card.img.map");
  ASSERT_EQ(WriteRescueMap(path, map.Text(64 * 512, '+', "test")), 0);
  std::string out;
  ASSERT_EQ(test::RunCommand("ddrescuelog -b512 --list-blocks=- " + test::ShellQuote(path), &out), 0) << out;
  EXPECT_EQ(out, "3\n4\n40\n");
}

TEST(RescueMapTest, ParseTakesDdrescueNumbersAndRefusesWhatIsNotAMap) {
  struct Case {
    const char* name;
    const char* text;
    std::uint64_t sourceSize;
    std::int32_t rc;
    const char* blocks;  // when accepted
  };
  // In the first row 010 is octal, so the block at 16 has 8 bytes and the next one starts at 24;
  // 24 + 1000 ends exactly at the source size of 1024.
  const Case cases[] = {
      {"hex, decimal and octal, comments", "# c\n0x0 + 1 # status\n0x00 0x10 + \n16 010 -\n24 1000 ?\n", 1024, 0,
       "0+16+ 16+8- 24+1000? "},
      {"old status line without pass", "0 ?\n0 512 +\n", 1024, 0, "0+512+ 512+512? "},
      {"no blocks: nothing tried", "0 ? 1\n", 100, 0, "0+100? "},
      {"a map that starts late leaves the front not tried", "0 ? 1\n512 512 +\n", 1024, 0, "0+512? 512+512+ "},
      {"empty", "", 100, kErrorInvalidParameter, ""},
      {"only comments", "# a\n# b\n", 100, kErrorInvalidParameter, ""},
      {"a gap between blocks", "0 ? 1\n0 10 +\n20 10 +\n", 100, kErrorInvalidParameter, ""},
      {"an overlap", "0 ? 1\n0 10 +\n5 10 +\n", 100, kErrorInvalidParameter, ""},
      {"a status ddrescue does not know", "0 ? 1\n0 10 x\n", 100, kErrorInvalidParameter, ""},
      {"a number with junk", "0 ? 1\n0 1O +\n", 100, kErrorInvalidParameter, ""},
      {"a number past 64 bits", "0 ? 1\n0 0x10000000000000000 +\n", 100, kErrorInvalidParameter, ""},
      {"a block past the largest position", "0 ? 1\n0 0xFFFFFFFFFFFFFFFF +\n0xFFFFFFFFFFFFFFFF 2 +\n", 100,
       kErrorInvalidParameter, ""},
      {"a map of a larger source", "0 ? 1\n0 2048 +\n", 1024, kErrorInvalidParameter, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RescueMap map;
    std::string problem;
    EXPECT_EQ(ParseRescueMap(c.text, c.sourceSize, map, problem), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(Describe(map), c.blocks);
    } else {
      EXPECT_FALSE(problem.empty());
    }
  }
}

}  // namespace
}  // namespace palisade
