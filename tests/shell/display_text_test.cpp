/*
 * Checks the size, duration and timestamp texts against fixed tables, chosen mostly at the values
 * where the unit changes.
 */
#include "shell/display_text.h"

#include <gtest/gtest.h>

namespace palisade {
namespace {

TEST(DisplayTextTest, SizeText) {
  // Below 1024 the count is exact. Rounding never moves a value up a unit: 1048575 / 1024 is
  // 1023.999, shown as 1024.00 KB. TB is the largest unit tested, so 1ull << 50 gives 1024.00 TB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 Bytes"},
      {1023, "1023 Bytes"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {5ull << 30, "5.00 GB"},
      {(1ull << 40) * 3 / 2, "1.50 TB"},
      {1ull << 50, "1024.00 TB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
}

TEST(DisplayTextTest, TimeLeftText) {
  // From one hour on the seconds are dropped: 7384 = 2 * 3600 + 3 * 60 + 4.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "0 Sec"}, {59, "59 Sec"}, {60, "1 Min 0 Sec"}, {3599, "59 Min 59 Sec"}, {3600, "1 Hour 0 Min"},
      {7384, "2 Hour 3 Min"},
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
}

TEST(DisplayTextTest, FileTimeText) {
  EXPECT_EQ(FileTimeText(0), "");
  EXPECT_EQ(FileTimeText(132682258640000000ull), "2021-06-15 10:17:44");
  EXPECT_EQ(FileTimeText(0x01B41E2A18D64000ull), "1990-01-01 00:00:00");
  // Ticks are 100 ns, so 10000000 of them are one second.
  EXPECT_EQ(FileTimeText(0x01B41E2A18D64000ull - 10000000), "1989-12-31 23:59:59");
}

}  // namespace
}  // namespace palisade
