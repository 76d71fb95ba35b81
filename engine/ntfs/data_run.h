#pragma once
// Run lists (the NTFS mapping-pairs form) and the mapping of MFT record numbers to sectors.
//
// A run is one header byte (low nibble: bytes of the length, high nibble: bytes of the offset),
// the unsigned length, then the signed cluster offset from the previous run's first cluster. A
// header byte of 0 ends the list.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/ntfs/ntfs_geometry.h"

namespace palisade::ntfs {

struct DataRun {
  std::uint64_t length = 0;  // clusters
  std::int64_t lcnDelta = 0;  // from the previous run's first cluster (the first: absolute)
  // A run stored without an offset holds no clusters on disk: its bytes read as zeros.
  bool sparse = false;
  friend bool operator==(const DataRun&, const DataRun&) = default;
};

// Appends the runs of a non-resident attribute (its bytes from its header on, cut where its record
// ends). The list is read for the attribute's own length, however long, and ends quietly at a zero
// header, a size nibble above 7 or a field that would run past the attribute.
void DecodeRunList(std::span<const std::uint8_t> attribute, const NtfsGeometry& geometry, std::vector<DataRun>& runs);

// Absolute sector of MFT record `record`, given the $MFT's runs and the volume's first sector. A
// record number no run covers maps to volumeStart itself (a boot sector, never a FILE record).
[[nodiscard]] std::uint64_t MapRecordToSector(std::uint32_t record, std::span<const DataRun> mftRuns,
                                              std::uint64_t volumeStart, const NtfsGeometry& geometry);

// Sum of the run lengths in clusters.
[[nodiscard]] std::uint64_t TotalClusters(std::span<const DataRun> runs);

}  // namespace palisade::ntfs
