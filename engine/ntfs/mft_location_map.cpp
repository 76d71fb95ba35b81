/*
 * Stores the table of known $MFTs as bytes and does the arithmetic between record numbers and disk
 * sectors in both directions. EstimateVolumeStart tests a found record against the known $MFTs
 * until one predicts its exact sector, and otherwise makes up a placement with a single run of
 * length 0. LocateProRecord then turns other record numbers into sectors with the runs and volume
 * start so chosen.
 */
#include "engine/ntfs/mft_location_map.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace palisade::ntfs {

namespace {
// An entry takes 8 + 4 bytes and a run 8 + 8 + 1, so a map with one entry of two runs encodes to 4
// + 12 + 34 = 50 bytes.
constexpr std::size_t kEntryHeaderBytes = 12;
constexpr std::size_t kRunBytes = 17;
}  // namespace

std::vector<std::uint8_t> EncodeMftLocations(const MftLocationMap& map) {
  std::vector<std::uint8_t> out(4);
  StoreLe32(out.data(), static_cast<std::uint32_t>(map.size()));
  for (const auto& [sector, runs] : map) {
    std::size_t at = out.size();
    out.resize(at + kEntryHeaderBytes + runs.size() * kRunBytes);
    StoreLe64(&out[at], sector);
    StoreLe32(&out[at + 8], static_cast<std::uint32_t>(runs.size()));
    at += kEntryHeaderBytes;
    for (const DataRun& run : runs) {
      StoreLe64(&out[at], run.length);
      StoreLe64(&out[at + 8], static_cast<std::uint64_t>(run.lcnDelta));
      out[at + 16] = run.sparse ? 1 : 0;
      at += kRunBytes;
    }
  }
  return out;
}

bool DecodeMftLocations(std::span<const std::uint8_t> bytes, MftLocationMap& map) {
  LeReader r(bytes);
  const std::uint32_t count = r.U32(0);
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    const std::uint64_t sector = r.U64(at);
    const std::uint32_t runCount = r.U32(at + 8);
    // The offset may now lie past the end, so the std::min below keeps the subtraction from
    // wrapping.
    at += kEntryHeaderBytes;
    // The count comes from a file: it must fit what is left before anything is reserved.
    if (!r.ok() || runCount > (bytes.size() - std::min(at, bytes.size())) / kRunBytes) return false;
    std::vector<DataRun> runs(runCount);
    for (DataRun& run : runs) {
      run.length = r.U64(at);
      run.lcnDelta = static_cast<std::int64_t>(r.U64(at + 8));
      run.sparse = r.U8(at + 16) != 0;
      at += kRunBytes;
    }
    if (!r.ok()) return false;
    map.emplace(sector, std::move(runs));
  }
  return r.ok();
}

RecordPlacement EstimateVolumeStart(const MftLocationMap& map, std::uint64_t sector, std::uint32_t recordNumber,
                                    std::uint32_t g, std::uint64_t openedVolumeStart, const NtfsGeometry& geometry) {
  const std::uint64_t target = static_cast<std::uint64_t>(geometry.sectorsPerRecord) * recordNumber;
  NtfsGeometry guessed = geometry;
  guessed.sectorsPerCluster = static_cast<std::int32_t>(g);
  for (const auto& [key, runs] : map) {
    if (runs.empty()) continue;
    // The key is where record 0 was found, and the first run tells how far into its volume that
    // is: key 6293504 with first cluster 786432 and g 8 gives base 6293504 - 6291456 = 2048.
    const std::uint64_t first = static_cast<std::uint64_t>(runs.front().lcnDelta) * g;
    const std::uint64_t base = key - first;
    // Only an $MFT whose runs cover the record can be its own.
    if (target >= TotalClusters(runs) * g) continue;
    if (MapRecordToSector(recordNumber, runs, base, guessed) != sector) continue;
    return RecordPlacement{first == 0 ? openedVolumeStart : base, runs};
  }
  // No known $MFT holds it: assume one that runs contiguously up to the record.
  RecordPlacement placement;
  placement.volumeStart = openedVolumeStart;
  // When the division is exact, LocateProRecord gives the same sector back: sector 10248, record
  // 100 (target 200), volume start 2048 and g 8 give cluster (10248 - 200 - 2048) / 8 = 1000.
  const std::uint64_t cluster = g == 0 ? 0 : (sector - target - openedVolumeStart) / g;
  placement.mftRuns.push_back(DataRun{0, static_cast<std::int64_t>(cluster), false});
  return placement;
}

std::uint64_t LocateProRecord(std::uint32_t recordNumber, std::span<const DataRun> runs, std::uint64_t base,
                              std::uint32_t g, const NtfsGeometry& geometry) {
  const std::uint64_t target = static_cast<std::uint64_t>(geometry.sectorsPerRecord) * recordNumber;
  std::uint64_t before = 0;  // $MFT sectors in the runs before this one
  std::int64_t cluster = 0;  // the run's first cluster
  for (const DataRun& run : runs) {
    // Deltas add up from run to run: with g 8, runs of 4 clusters at 100 and then +50 put target
    // 40 in the second run, 40 - 32 = 8 sectors past 150 * 8.
    cluster += run.lcnDelta;
    const std::uint64_t first = static_cast<std::uint64_t>(cluster) * g;
    if (run.length == 0) return base + first + target;
    const std::uint64_t sectors = run.length * g;
    if (target >= before && target < before + sectors) return base + first + (target - before);
    before += sectors;
  }
  return base;
}

}  // namespace palisade::ntfs
