/*
 * Pins down the text form of the relation map and the binary form of the folder-name list, for
 * whole and for damaged input. Values are built in memory, passed through the format functions and
 * parsed back, so no file is touched. A parse is judged by what it leaves in its output: the
 * entries that were readable, without the damaged rest.
 */
#include "engine/scanlog/scan_log_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palisade::scanlog {
namespace {

TEST(RelationTextTest, ParsesWhatWasWrittenAndKeepsWhatParsesOfDamage) {
  struct Case {
    const char* name;
    std::string text;
    RelationMap expected;
  };
  // A key holds the depth above its low 32 bits: 4294967298 is 1 * 2^32 + 2, hence RelationKey(2,
  // 1). An entry counts once its opening bracket is read; a bad or oversized id then ends that
  // list, and parsing resumes at the next mark.
  const std::vector<Case> cases = {
      {"depth one", " | 4294967298 - [5]", {{RelationKey(2, 1), {5}}}},
      {"two keys", " | 2 - [1,2,7] | 8589934601 - [5]", {{2, {1, 2, 7}}, {RelationKey(9, 2), {5}}}},
      {"signed id", " | 1 - [-2147483648,-1]", {{1, {0x80000000u, 0xFFFFFFFFu}}}},
      {"empty list", " | 3 - []", {{3, {}}}},
      {"cut in a list", " | 2 - [1,2,7] | 3 - [4,5", {{2, {1, 2, 7}}, {3, {4, 5}}}},
      {"cut after the key", " | 2 - [1] | 3", {{2, {1}}}},
      {"cut in the mark", " | 2 - [1] | 3 - ", {{2, {1}}}},
      {"garbage in a list", " | 2 - [1,x,3] | 4 - [9]", {{2, {1}}, {4, {9}}}},
      {"garbage key", " | zz - [1] | 4 - [9]", {{4, {9}}}},
      {"key too large", " | 99999999999999999999 - [1] | 4 - [9]", {{4, {9}}}},
      {"id too large", " | 2 - [4294967296,1]", {{2, {}}}},
      {"key met again replaces", " | 2 - [1,2] | 2 - [3]", {{2, {3}}}},
      {"list of the next entry is not borrowed", " | 2 | 3 - [4]", {{3, {4}}}},
      {"nothing", "", {}},
      {"no marks", "random text - [1,2]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationMap parsed;
    ParseRelationText(c.text, parsed);
    EXPECT_EQ(parsed, c.expected);
  }
}

TEST(RelationTextTest, RoundTripsAndPrefixesNeverFail) {
  const RelationMap map = {{0, {1}}, {5, {2, 3, 4000000000u}}, {RelationKey(77, 3), {9, 10}}};
  const std::string text = FormatRelationText(map);
  EXPECT_EQ(text, " | 0 - [1] | 5 - [2,3,-294967296] | 12884901965 - [9,10]");
  RelationMap back;
  ParseRelationText(text, back);
  EXPECT_EQ(back, map);
  // A cut inside a number can leave another id, such as -29 from -294967296, so ids are compared
  // by count, not by value. Keys do match exactly, because a key without its list is dropped.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    RelationMap part;
    ParseRelationText(std::string_view(text).substr(0, cut), part);
    for (const auto& [key, ids] : part) {
      ASSERT_TRUE(map.count(key)) << cut;
      EXPECT_LE(ids.size(), map.at(key).size()) << cut;
    }
  }
}

TEST(DirInfoTest, EncodesParsesAndDropsATornTail) {
  const std::vector<DirInfoEntry> entries = {{30, 2, "DCIM"}, {0xABCDEF01u, 7, std::string(300, 'n')}};
  std::vector<std::uint8_t> bytes = EncodeDirInfoList(entries);
  ASSERT_EQ(bytes.size(), 2 * kDirInfoEntryBytes);
  // The second entry starts at byte 268: own key first, low byte foremost, then the record id at 4
  // and the name at 8.
  EXPECT_EQ(bytes[268 + 0], 0x01);
  EXPECT_EQ(bytes[268 + 3], 0xAB);
  EXPECT_EQ(bytes[268 + 8 + 258], 'n');
  EXPECT_EQ(bytes[268 + 8 + 259], 0);  // 259 bytes of name and the terminator
  bytes.resize(bytes.size() + 100, 0xEE);
  std::vector<DirInfoEntry> parsed;
  ParseDirInfo(bytes, parsed);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0], entries[0]);
  EXPECT_EQ(parsed[1].name, std::string(259, 'n'));

  // A name that fills all 260 bytes without a terminator stays within the entry.
  std::vector<std::uint8_t> unterminated(kDirInfoEntryBytes, 'x');
  parsed.clear();
  ParseDirInfo(unterminated, parsed);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].name.size(), 260u);
}

}  // namespace
}  // namespace palisade::scanlog
