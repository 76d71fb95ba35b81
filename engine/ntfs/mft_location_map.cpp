#include "engine/ntfs/mft_location_map.h"

namespace palisade::ntfs {

RecordPlacement EstimateVolumeStart(const MftLocationMap& map, std::uint64_t sector, std::uint32_t recordNumber,
                                    std::uint32_t g, std::uint64_t openedVolumeStart, const NtfsGeometry& geometry) {
  const std::uint64_t target = static_cast<std::uint64_t>(geometry.sectorsPerRecord) * recordNumber;
  NtfsGeometry guessed = geometry;
  guessed.sectorsPerCluster = static_cast<std::int32_t>(g);
  for (const auto& [key, runs] : map) {
    if (runs.empty()) continue;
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
