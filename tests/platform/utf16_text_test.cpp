// The one UTF-16 codec: pairs, lone surrogates as names off a volume and as stored paths take them,
// the byte limit of NTFS names, and paths that are no valid UTF-8 surviving the round trip.
#include "platform/utf16_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace palisade {
namespace {

TEST(Utf16TextTest, DecodesPairsLoneSurrogatesAndStopsAtTheByteLimit) {
  struct Case {
    const char* name;
    std::u16string units;
    LoneSurrogate lone;
    std::size_t maxBytes;
    std::string expected;
  };
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {"ASCII and a pair", u"a\xD83D\xDE00", LoneSurrogate::kReplace, all, "a\xF0\x9F\x98\x80"},
      {"lone high before a letter", u"\xD83Dz", LoneSurrogate::kReplace, all, "\xEF\xBF\xBDz"},
      {"lone high at the end", u"x\xD83D", LoneSurrogate::kReplace, all, "x\xEF\xBF\xBD"},
      {"stored byte in a name", u"\xDCE9", LoneSurrogate::kReplace, all, "\xEF\xBF\xBD"},
      {"stored byte in a path", u"\xDCE9", LoneSurrogate::kByte, all, "\xE9"},
      {"other lone low in a path", u"\xDC10", LoneSurrogate::kByte, all, "\xEF\xBF\xBD"},
      {"limit falls inside a character", u"a\u00E9b", LoneSurrogate::kReplace, 2, "a"},
      {"limit after a character", u"a\u00E9b", LoneSurrogate::kReplace, 3, "a\xC3\xA9"},
      {"a zero unit is text", std::u16string(u"a\0b", 3), LoneSurrogate::kReplace, all, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.units, c.lone, c.maxBytes), c.expected);
  }
}

TEST(Utf16TextTest, PathsThatAreNoUtf8SurviveAndLittleEndianBytesGiveTheirUnits) {
  for (const std::string& path : {std::string("caf\xC3\xA9/\xF0\x9F\x98\x80"), std::string("bad\xE9\xFF/x\xC3"),
                                 std::string("\xED\xA0\x80 encoded surrogate")}) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(path)), path);
  }
  const std::vector<std::uint8_t> bytes = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x7F};
  EXPECT_EQ(Utf16LeUnits(bytes), std::u16string(u"A\xD83D\xDE00"));
}

}  // namespace
}  // namespace palisade
