/*
 * Pins the exact strings made from raw bytes: RawText's UTF-8 lines, HexView's rows of sixteen
 * bytes, and the start of a UTF-8 string that FirstCharacters returns.
 */
#include "document/raw_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palisade::document {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(RawText, BytesBecomeCharactersZerosDotsAndEveryLineEnds) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string expected;
  };
  std::vector<std::uint8_t> line(1024, 'a');
  // One byte over the 1024-byte line: the break falls after byte 1024 and the last b gets its own
  // line, while exactly 1024 bytes add no empty second line.
  std::vector<std::uint8_t> lineAndOne(1025, 'b');
  const Case cases[] = {
      {"empty", {}, "\r\n"},
      {"text", Bytes("abc"), "abc\r\n"},
      {"zero bytes", {'a', 0, 0, 'b'}, "a..b\r\n"},
      {"high bytes are Latin-1", {0xE9, 0xFF, 0x80}, "\xC3\xA9\xC3\xBF\xC2\x80\r\n"},
      {"exactly one line", line, std::string(1024, 'a') + "\r\n"},
      {"a line and one", lineAndOne, std::string(1024, 'b') + "\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RawText(c.bytes), c.expected);
  }
}

TEST(RawText, HexViewListsOffsetBytesAndPrintableCharacters) {
  // The literal is split before AB because a hex escape would otherwise swallow A and B as further
  // digits.
  std::vector<std::uint8_t> bytes = Bytes("Hello, world!\n\x01\x02" "AB");
  const std::string hex = HexView(bytes);
  EXPECT_EQ(hex,
            "00000000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0a 01 02  Hello, world!...\n"
            "00000010  41 42                                             AB\n");
  const std::vector<std::uint8_t> big(100, 0);
  // A limit of 32 shows the rows at offsets 0 and 10 hex, then a note for the remaining 100 - 32 =
  // 68 bytes.
  const std::string cut = HexView(big, 32);
  EXPECT_NE(cut.find("00000010  "), std::string::npos);
  EXPECT_EQ(cut.find("00000020  "), std::string::npos);
  EXPECT_NE(cut.find("68 more bytes"), std::string::npos);
}

TEST(RawText, FirstCharactersNeverCutsACharacter) {
  EXPECT_EQ(FirstCharacters("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(FirstCharacters("abc", 10), "abc");
  // The limit counts characters, not bytes: one character here is three bytes.
  EXPECT_EQ(FirstCharacters("\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
}

}  // namespace
}  // namespace palisade::document
