#include "engine/fat/free_cluster_runs.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace palisade::fat {
namespace {

std::vector<std::pair<std::uint64_t, std::uint64_t>> Pairs(const std::vector<PlaceRange>& ranges) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (const PlaceRange& r : ranges) pairs.emplace_back(r.begin, r.end);
  return pairs;
}

// Clusters 2..19; 5, 6, 7 and 12 belong to live files.
TEST(FreeClusterRunsTest, ADeletedFileTakesTheFreeClustersAfterItsFirstOne) {
  const std::set<std::uint64_t> live = {5, 6, 7, 12};
  FreeClusterRuns runs;
  EXPECT_FALSE(runs.IsBuilt());
  runs.Build(2, 20, [&](std::uint64_t c) { return live.count(c) == 0; });
  ASSERT_TRUE(runs.IsBuilt());
  struct Case {
    std::uint64_t first, count;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  };
  const Case cases[] = {
      {3, 0, {}},                                 // an empty file owns nothing
      {3, 2, {{3, 5}}},                           // ends before the live file
      {3, 4, {{3, 5}, {8, 10}}},                  // steps over 5..7
      {4, 8, {{4, 5}, {8, 12}, {13, 16}}},        // and over 12
      {2, 30, {{2, 5}, {8, 12}, {13, 20}}},       // the volume ends first
      {6, 3, {{6, 7}, {8, 10}}},                  // a first cluster in use is still the first
      {19, 3, {{19, 20}}},                        // the last cluster
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " x " << c.count);
    EXPECT_EQ(Pairs(runs.Take(c.first, c.count)), c.expected);
  }
}

// A live file over whole 64-cluster words, and a volume ending inside a word.
TEST(FreeClusterRunsTest, LongStretchesInUseAreSteppedOver) {
  FreeClusterRuns runs;
  runs.Build(2, 301, [](std::uint64_t c) { return c < 70 || c > 260; });
  EXPECT_EQ(Pairs(runs.Take(60, 20)), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{60, 70}, {261, 271}}));
  EXPECT_EQ(Pairs(runs.Take(65, 100)), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{65, 70}, {261, 301}}));
}

}  // namespace
}  // namespace palisade::fat
