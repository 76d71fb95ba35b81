// The marker search under every length finder, checked against a plain search on the cases where
// leading on one byte of the marker could go wrong.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/carve_types.h"

namespace palisade::carving::test {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

std::size_t Plain(const std::string& hay, std::string_view what, std::size_t from) {
  if (from > hay.size()) return kNotFound;
  const std::size_t at = hay.find(what, from);
  return at == std::string::npos ? kNotFound : at;
}

TEST(FindBytes, AgreesWithAPlainSearch) {
  struct Case {
    std::string hay;
    std::string_view what;
    std::size_t from;
  };
  const std::string zeros(600, '\0');
  const Case cases[] = {
      {"\xFF\xD9tail"s, "\xFF\xD9"sv, 0},                        // at the very start
      {"abc\xFF\xFF\xD9"s, "\xFF\xD9"sv, 0},                     // after a fill byte
      {"abc\xFF"s, "\xFF\xD9"sv, 0},                             // only the first byte, at the end
      {"\xD9xx\xFF\xD9"s, "\xFF\xD9"sv, 0},                      // the lead byte alone first
      {zeros + "\x00\x3B"s, "\x00\x3B"sv, 0},                    // in a run of zeros
      {zeros + "\x00\x00\x01\xB9"s + zeros, "\x00\x00\x01\xB9"sv, 0},
      {"\x00\x00\x00"s, "\x00\x00"sv, 1},                        // a marker of the lead byte only
      {"%%EOF..%%EOF"s, "%%EOF"sv, 1},                            // from past the first hit
      {"%%EOF"s, "%%EOF"sv, 5},                                   // from at the end
      {"PK\x05"s, "PK\x05\x06"sv, 0},                             // longer than what is left
      {"aaaaab"s, "ab"sv, 0},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.hay.data());
    EXPECT_EQ(FindBytes(data, c.hay.size(), c.what, c.from), Plain(c.hay, c.what, c.from)) << c.hay.size();
  }
  const std::string pdf = "%PDF %%EOF\n xref %%EOF\r\n";
  EXPECT_EQ(FindLastBytes(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size(), "%%EOF"), pdf.rfind("%%EOF"));
  EXPECT_EQ(FindBytes(nullptr, 10, "ab", 0), kNotFound);
}

}  // namespace
}  // namespace palisade::carving::test
