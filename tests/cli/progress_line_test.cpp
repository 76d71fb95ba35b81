// The progress line: sized to the terminal (never wrapping), details dropped least important
// first and kept before the bar grows, a bar only where there is room; the rate and time left
// from the reports' times.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/palisade-cli/progress_bar.h"

namespace palisade::cli {
namespace {

TEST(ProgressLineTest, FitsTheTerminalAndDropsTheLeastImportantFirst) {
  const std::vector<std::string> details = {"3 Min 20 Sec left", "17 files", "12.3 MB/s", "51712/131072 sectors"};
  struct Case {
    std::size_t columns;
    std::string line;
  };
  const std::vector<Case> cases = {
      {120, "[###########...................]  39%  3 Min 20 Sec left  17 files  12.3 MB/s  51712/131072 sectors"},
      {80, "[###.......]  39%  3 Min 20 Sec left  17 files  12.3 MB/s  51712/131072 sectors"},
      {60, "[####........]  39%  3 Min 20 Sec left  17 files  12.3 MB/s"},
      {50, "[#####........]  39%  3 Min 20 Sec left  17 files"},
      {30, "[########..............]  39%"},
      {12, " 39%"},
      {3, " 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string line = ProgressBar::Line(39, details, c.columns);
    EXPECT_LT(line.size(), c.columns);
    EXPECT_EQ(line, c.line);
  }
  EXPECT_EQ(ProgressBar::Line(100, {"", "3 files"}, 40), "[#######################] 100%  3 files");
}

TEST(RateMeterTest, RateAndTimeLeftFromTheLastSeconds) {
  RateMeter meter;
  meter.Add(0, 1000, 10.0);
  EXPECT_FALSE(meter.Rate());  // one report tells no rate
  meter.Add(100, 1000, 11.0);
  ASSERT_TRUE(meter.Rate());
  EXPECT_DOUBLE_EQ(*meter.Rate(), 100.0);
  EXPECT_EQ(meter.SecondsLeft(), 9u);
  // Past the window, a slow stretch shows: the rate is that of the last seconds.
  for (int s = 12; s <= 30; ++s) meter.Add(100 + static_cast<std::uint64_t>(s - 11) * 10, 1000, s);
  EXPECT_NEAR(*meter.Rate(), 10.0, 0.01);
  meter.Add(1000, 1000, 31.0);
  EXPECT_FALSE(meter.SecondsLeft());  // done
  EXPECT_EQ(SpeedText(12.3 * 1024 * 1024), "12 MB/s");
  EXPECT_EQ(SpeedText(2.5 * 1024 * 1024), "2.5 MB/s");
  EXPECT_EQ(SpeedText(800), "800 B/s");
}

}  // namespace
}  // namespace palisade::cli
