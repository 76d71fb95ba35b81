#pragma once
// Single-record lookups of the fast NTFS engine: read one FILE record by its sector, find an
// attribute's runs (following an $ATTRIBUTE_LIST to extension records), read resident data.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/ntfs/data_run.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "storage/disk_reader.h"

namespace palisade::ntfs {

// What the lookups need of a volume: its reader and geometry, its first sector and the $MFT runs.
struct NtfsVolumeView {
  DiskReader* reader = nullptr;
  NtfsGeometry geometry;
  std::uint64_t volumeStart = 0;
  std::span<const DataRun> mftRuns;
};

// Reads kSingleRecordBytes at an absolute sector (fewer, down to one record, where the volume ends
// sooner; the rest reads 0), requires "FILE" and applies the fixup. 0, the read's code, or -1.
[[nodiscard]] std::int32_t ReadFileRecord(DiskReader& reader, const NtfsGeometry& geometry, std::uint64_t sector,
                                          std::vector<std::uint8_t>& buffer);

// Decodes the runs of the record's first attribute of `type`. When the type is only reachable
// through the record's $ATTRIBUTE_LIST, every extent the list names is appended in list order, each
// rebased so that summing lcnDelta values stays right. 0, a read code, -1 (no FILE record) or -100.
[[nodiscard]] std::int32_t FindAttributeRuns(const NtfsVolumeView& volume, std::uint64_t recordSector,
                                             std::uint32_t type, std::vector<DataRun>& runs);

// Follows a list attribute (resident or not) of `record` to the extension records that hold the
// unnamed attribute of `type`, appending their runs. 0 or the code of a failed read.
[[nodiscard]] std::int32_t FollowAttributeList(const NtfsVolumeView& volume, std::span<const std::uint8_t> listAttribute,
                                               std::uint32_t type, std::vector<DataRun>& runs);

// The record's first $DATA value when resident: the attribute's bytes from its value offset to its
// end. 0; 87 when that is a whole record or more; -101 when the data is not resident, there is no
// $DATA or no FILE record (the caller then uses the run list); a read code.
[[nodiscard]] std::int32_t ReadResidentData(const NtfsVolumeView& volume, std::uint64_t recordSector,
                                            std::vector<std::uint8_t>& value);

// The same for a record already in memory (fixup applied).
[[nodiscard]] std::int32_t ResidentDataOf(std::span<const std::uint8_t> record, const NtfsGeometry& geometry,
                                          std::vector<std::uint8_t>& value);

// Appends one attribute extent's runs to runs decoded earlier: the extent's first offset is from
// cluster 0, so it is rebased on the clusters summed so far.
void AppendExtentRuns(std::vector<DataRun>& runs, std::span<const DataRun> extent);

}  // namespace palisade::ntfs
