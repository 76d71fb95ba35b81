#pragma once
// Where the $MFTs met during a professional scan lie, and how a found record is placed in one of
// them. A formatted volume may hold the $MFT of the old file system beside the new one: each
// record 0 named "$MFT" that the pass meets is kept under the sector it was found at, with the
// runs of its $DATA, so that the parents of records in that $MFT are looked up through it.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "engine/ntfs/data_run.h"
#include "engine/ntfs/ntfs_geometry.h"

namespace palisade::ntfs {

// Absolute sector of a record 0 named "$MFT" -> runs of its unnamed $DATA.
using MftLocationMap = std::map<std::uint64_t, std::vector<DataRun>>;

// The map as kept beside a scan's logs, so that a resumed scan places records as the first part
// did. Little-endian: u32 entry count, then per entry u64 sector, u32 run count and per run u64
// length, i64 cluster offset, u8 sparse flag.
[[nodiscard]] std::vector<std::uint8_t> EncodeMftLocations(const MftLocationMap& map);
// Adds the entries of bytes to map (an entry already there is kept). A cut or damaged file gives
// the entries before the damage; false when not all of it could be read.
bool DecodeMftLocations(std::span<const std::uint8_t> bytes, MftLocationMap& map);

// The volume a found record belongs to, as far as it can be told: its first sector and the runs
// of its $MFT. A single run of length 0 means "the $MFT is contiguous from this cluster".
struct RecordPlacement {
  std::uint64_t volumeStart = 0;
  std::vector<DataRun> mftRuns;
};

// The placement of record `recordNumber` found at absolute sector `sector`, with g sectors per
// cluster: the first $MFT of the map (in sector order) that puts that record exactly there, or else
// an $MFT taken to be contiguous around the record on the opened volume.
[[nodiscard]] RecordPlacement EstimateVolumeStart(const MftLocationMap& map, std::uint64_t sector,
                                                  std::uint32_t recordNumber, std::uint32_t g,
                                                  std::uint64_t openedVolumeStart, const NtfsGeometry& geometry);

// Absolute sector of record n under a placement's runs and base sector: a run of length 0 puts it
// at base + that run's cluster x g + n's offset; otherwise the run covering the record does; none
// gives the base itself (a sector that never holds a FILE record).
[[nodiscard]] std::uint64_t LocateProRecord(std::uint32_t recordNumber, std::span<const DataRun> runs,
                                            std::uint64_t base, std::uint32_t g, const NtfsGeometry& geometry);

}  // namespace palisade::ntfs
