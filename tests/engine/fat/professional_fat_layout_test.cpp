#include "engine/fat/pro_fat_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace palisade::fat {
namespace {

FatLayout Layout(std::uint32_t spc, std::uint32_t firstData, std::uint64_t volumeStart = 0,
                 std::uint32_t rootArea = kDefaultRootAreaSectors) {
  FatLayout layout;
  layout.sectorsPerCluster = spc;
  layout.firstDataSector = firstData;
  layout.volumeStart = volumeStart;
  layout.rootAreaSectors = rootArea;
  return layout;
}

TEST(ProFatLayoutTest, InferLayoutFromTwoDirectoryStarts) {
  struct Case {
    const char* name;
    DirectoryStart a;
    DirectoryStart b;
    std::uint64_t volumeStart;
    std::optional<FatLayout> expected;
  };
  const std::vector<Case> cases = {
      {"clusters 5 and 9 at 10000 and 10032", {5, 10000}, {9, 10032}, 0, Layout(8, 9976)},
      {"order of the two does not matter", {9, 10032}, {5, 10000}, 0, Layout(8, 9976)},
      {"inside a partition", {5, 10000}, {9, 10032}, 2048, Layout(8, 9976 - 2048, 2048)},
      {"volume that began before the partition", {5, 10000}, {9, 10032}, 9990, Layout(8, 0, 9976)},
      {"one sector per cluster", {3, 500}, {40, 537}, 0, Layout(1, 499)},
      {"128 sectors per cluster", {2, 8192}, {4, 8448}, 0, Layout(128, 8192)},
      {"same cluster twice", {5, 10000}, {5, 10032}, 0, std::nullopt},
      {"distance does not divide", {5, 10000}, {8, 10032}, 0, std::nullopt},
      {"not a power of two", {5, 10000}, {7, 10012}, 0, std::nullopt},
      {"more than 128 sectors per cluster", {5, 10000}, {6, 10256}, 0, std::nullopt},
      {"data start below sector 0", {1000, 100}, {1001, 108}, 0, std::nullopt},
      {"cluster below 2", {1, 100}, {3, 116}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InferLayout(c.a, c.b, c.volumeStart), c.expected);
  }
}

TEST(ProFatLayoutTest, ClusterArithmeticAndTheRootArea) {
  // A FAT16 volume: 4 reserved sectors, two FATs of 200, 4 sectors per cluster, at sector 63.
  const FatLayout fat16 = Layout(4, 436, 63);
  EXPECT_EQ(fat16.ClusterStart(2), 63u + 436);
  EXPECT_EQ(fat16.ClusterStart(0), 63u + 404);
  EXPECT_EQ(fat16.ClusterStart(1), std::nullopt);
  EXPECT_TRUE(fat16.StartsAt(0, 63 + 404));  // a "." of cluster 0 is the root area
  EXPECT_EQ(fat16.ClusterHolding(63 + 404 + 31), 0u);
  EXPECT_EQ(fat16.ClusterHolding(63 + 403), std::nullopt);
  EXPECT_EQ(fat16.ClusterHolding(63 + 436 + 7), 3u);
  EXPECT_EQ(fat16.ClusterStartingAt(63 + 436 + 8), 4u);
  EXPECT_EQ(fat16.ClusterStartingAt(63 + 436 + 9), std::nullopt);
  EXPECT_EQ(fat16.ClusterSpan(0), 32u);
  EXPECT_EQ(fat16.ClusterSpan(7), 4u);

  const FatLayout fat32 = Layout(8, 8192, 0, 0);  // no root area in front of cluster 2
  EXPECT_EQ(fat32.ClusterStart(0), std::nullopt);
  EXPECT_EQ(fat32.ClusterHolding(8191), std::nullopt);
}

TEST(ProFatLayoutTest, BestLayoutForASector) {
  LayoutList list;
  EXPECT_EQ(list.BestLayoutFor(5000), std::nullopt);
  list.Add(Layout(8, 4000));
  EXPECT_EQ(list.BestLayoutFor(10), 0u);  // a single layout serves every sector
  list.Add(Layout(4, 9000));
  list.Add(Layout(16, 6000));
  list.Add(Layout(2, 6000));  // same data start as the one before: the first wins
  EXPECT_EQ(list.BestLayoutFor(9500), 1u);
  EXPECT_EQ(list.BestLayoutFor(8999), 2u);
  EXPECT_EQ(list.BestLayoutFor(4500), 0u);
  EXPECT_EQ(list.BestLayoutFor(100), 0u);  // none at or below: the first

  // The volume's own layout is not a candidate once there are others.
  LayoutList own;
  own.Add(Layout(4, 9000));
  own.AddOwn(Layout(8, 100));
  ASSERT_TRUE(own.hasOwn());
  EXPECT_EQ(own[0], Layout(8, 100));
  EXPECT_EQ(own.BestLayoutFor(9500), 1u);
  EXPECT_EQ(own.BestLayoutFor(5000), 0u);  // none qualifies: the first, which is the own one
}

TEST(ProFatLayoutTest, FindLayoutsExplainingASector) {
  LayoutList list;
  list.Add(Layout(8, 4000));
  list.Add(Layout(4, 9000));
  EXPECT_EQ(list.FindExplaining(5, 4024), 0u);
  EXPECT_EQ(list.FindExplaining(5, 9012), 1u);
  EXPECT_EQ(list.FindExplaining(5, 9013), std::nullopt);
  std::uint32_t cluster = 0;
  EXPECT_EQ(list.FindClusterStart(9008, cluster), 0u);  // a cluster start under both: the first wins
  EXPECT_EQ(cluster, (9008u - 4000) / 8 + 2);
  EXPECT_EQ(list.FindClusterStart(9004, cluster), 1u);
  EXPECT_EQ(cluster, 3u);
  EXPECT_EQ(list.FindClusterStart(9002, cluster), std::nullopt);
}

}  // namespace
}  // namespace palisade::fat
