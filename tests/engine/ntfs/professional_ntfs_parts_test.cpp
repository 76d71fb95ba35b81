// The pieces of the professional NTFS engine that need no volume: the per-sector record test, the
// cluster-size table and inference, and the placement of records in the $MFTs met.

#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_order.h"
#include "engine/ntfs/cluster_size_guess.h"
#include "engine/ntfs/file_record_candidate.h"
#include "engine/ntfs/mft_location_map.h"
#include "tests/engine/ntfs/record_builder.h"

namespace palisade::ntfs {
namespace {

using test::RecordBuilder;

NtfsGeometry Geometry(std::uint32_t bytesPerSector) {
  NtfsGeometry geometry;
  EXPECT_EQ(MakeNtfsGeometry(bytesPerSector, 8, geometry), 0);
  return geometry;
}

TEST(FileRecordCandidate, AcceptsRecordsAsWrittenAndRejectsEachBrokenField) {
  struct Case {
    const char* name;
    std::uint32_t bytesPerSector;
    std::size_t offset;  // field to change, or 0 for none
    std::uint32_t value;
    int width;
    bool expected;
  };
  const Case cases[] = {
      {"512-byte sectors", 512, 0, 0, 0, true},
      {"4096-byte sectors", 4096, 0, 0, 0, true},
      {"signature", 512, 0x00, 0x454C4947, 4, false},
      {"bytes in use above the record", 512, 0x18, 1025, 4, false},
      {"bytes in use equal to the record", 512, 0x18, 1024, 4, true},
      {"bytes allocated smaller", 512, 0x1C, 512, 4, false},
      {"update sequence number differs from the sector's last word", 512, 0x30, 0x1234, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t recordBytes = FileRecordBytesFor(c.bytesPerSector);
    std::vector<std::uint8_t> record = RecordBuilder(recordBytes, 40).FileName(5, u"a.txt").Bytes();
    if (c.width != 0) RecordBuilder::Put(record, c.offset, c.value, c.width);
    EXPECT_EQ(IsFileRecordCandidate(std::span(record).first(c.bytesPerSector), c.bytesPerSector), c.expected);
  }
  std::vector<std::uint8_t> shortSector(511, 0);
  EXPECT_FALSE(IsFileRecordCandidate(shortSector, 512));
}

TEST(ClusterSizeGuess, FollowsTheVolumeSizeTable) {
  struct Case {
    std::uint64_t bytes;
    std::uint32_t expected;
  };
  constexpr std::uint64_t kMiB = 1 << 20;
  const Case cases[] = {
      {5 * kMiB, 8},    {7 * kMiB, 8},    {7 * kMiB + 512, 1},    {512 * kMiB, 1},  {512 * kMiB + 512, 2},
      {1024 * kMiB, 2}, {2048 * kMiB, 4}, {2048 * kMiB + 512, 8}, {3072 * kMiB, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ClusterSizeGuessForVolume(c.bytes / 512), c.expected);
  }
}

TEST(ClusterSizeGuess, InfersFromTheFirstNonResidentData) {
  const NtfsGeometry geometry = Geometry(512);
  // 8 clusters at cluster 100 holding 32 768 allocated bytes: 8 sectors per cluster.
  const std::vector<std::uint8_t> withAllocated =
      RecordBuilder(1024, 40).FileName(5, u"a.bin").NonResident(0x80, {0x11, 0x08, 0x64}, 32768).Bytes();
  EXPECT_EQ(InferClusterSize(withAllocated, geometry, 1), 8u);
  const std::vector<std::uint8_t> resident =
      RecordBuilder(1024, 40).FileName(5, u"a.txt").ResidentData({1, 2, 3}).Bytes();
  EXPECT_EQ(InferClusterSize(resident, geometry, 4), 4u);
  const std::vector<std::uint8_t> listFirst =
      RecordBuilder(1024, 40).ResidentList({{0x80, 50}}).NonResident(0x80, {0x11, 0x08, 0x64}, 32768).Bytes();
  EXPECT_EQ(InferClusterSize(listFirst, geometry, 2), 2u);
  // Fewer bytes than one sector per cluster: the quotient is 0 and the guess stays.
  const std::vector<std::uint8_t> tiny = RecordBuilder(1024, 40).NonResident(0x80, {0x11, 0x08, 0x64}, 100).Bytes();
  EXPECT_EQ(InferClusterSize(tiny, geometry, 2), 2u);
}

TEST(MftPlacement, UsesTheMftThatHoldsTheRecordElseAssumesOneAroundIt) {
  const NtfsGeometry geometry = Geometry(512);
  MftLocationMap map;
  // An old volume at sector 512 whose $MFT is 16 clusters at cluster 64 (g = 8): record 0 at 1024.
  map[1024] = {DataRun{16, 64, false}};
  // A second $MFT elsewhere that does not hold the record at its sector.
  map[200] = {DataRun{16, 25, false}};

  const RecordPlacement own = EstimateVolumeStart(map, 1024 + 2 * 41, 41, 8, 0, geometry);
  EXPECT_EQ(own.volumeStart, 512u);
  ASSERT_EQ(own.mftRuns.size(), 1u);
  EXPECT_EQ(LocateProRecord(40, own.mftRuns, own.volumeStart, 8, geometry), 1024u + 80);

  const RecordPlacement guessed = EstimateVolumeStart(map, 5000, 41, 8, 0, geometry);
  EXPECT_EQ(guessed.volumeStart, 0u);
  ASSERT_EQ(guessed.mftRuns.size(), 1u);
  EXPECT_EQ(guessed.mftRuns[0].length, 0u);
  EXPECT_EQ(guessed.mftRuns[0].lcnDelta, (5000 - 82) / 8);
  // Record 40 of that contiguous $MFT: two sectors before record 41, up to the cluster rounding.
  EXPECT_EQ(LocateProRecord(40, guessed.mftRuns, 0, 8, geometry), (5000 - 82) / 8 * 8 + 80);
}

TEST(MftPlacement, LocatesRecordsAcrossFragmentsAndOutsideThem) {
  const NtfsGeometry geometry = Geometry(512);
  // Two fragments of 2 clusters (8 records each with g = 8): clusters 10-11, then 50-51.
  const std::vector<DataRun> runs = {DataRun{2, 10, false}, DataRun{2, 40, false}};
  EXPECT_EQ(LocateProRecord(0, runs, 1000, 8, geometry), 1000u + 80);
  EXPECT_EQ(LocateProRecord(7, runs, 1000, 8, geometry), 1000u + 80 + 14);
  EXPECT_EQ(LocateProRecord(8, runs, 1000, 8, geometry), 1000u + 400);  // first record of the second fragment
  EXPECT_EQ(LocateProRecord(16, runs, 1000, 8, geometry), 1000u);       // beyond both: the base
}

TEST(MftPlacement, TheMapKeptBesideTheLogReadsBackAndSurvivesDamage) {
  MftLocationMap map;
  map[1024] = {DataRun{16, 64, false}, DataRun{8, -3, true}};
  map[9000] = {};
  const std::vector<std::uint8_t> bytes = EncodeMftLocations(map);
  const std::vector<std::uint8_t> expected = {
      2, 0, 0, 0,                                                        // entries
      0x00, 0x04, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,                          // sector 1024, two runs
      16, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0,               // 16 clusters at +64
      8, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1,  // 8 sparse at -3
      0x28, 0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};                         // sector 9000, no runs
  EXPECT_EQ(bytes, expected);
  MftLocationMap back;
  EXPECT_TRUE(DecodeMftLocations(bytes, back));
  EXPECT_EQ(back, map);
  // Every cut keeps the whole entries before it and never reads past the end.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    MftLocationMap part;
    EXPECT_FALSE(DecodeMftLocations(std::span(bytes).first(cut), part));
    EXPECT_LE(part.size(), 1u);
  }
  // A run count far beyond the file is refused before anything is reserved.
  std::vector<std::uint8_t> huge = bytes;
  huge[12] = 0xFF;
  huge[13] = 0xFF;
  huge[14] = 0xFF;
  MftLocationMap none;
  EXPECT_FALSE(DecodeMftLocations(huge, none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace palisade::ntfs
