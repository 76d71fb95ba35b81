#pragma once
// Single-record lookups of the fast NTFS engine: read one FILE record by its sector, find an
// attribute's runs (following an $ATTRIBUTE_LIST to extension records), read resident data.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/ntfs/data_run.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "storage/disk_reader.h"

namespace palisade::ntfs {

// What the lookups need of a volume: its reader and geometry, its first sector and the $MFT runs.
// locate, when set, places other records instead (a professional scan's placement of a volume).
struct NtfsVolumeView {
  DiskReader* reader = nullptr;
  NtfsGeometry geometry;
  std::uint64_t volumeStart = 0;
  std::span<const DataRun> mftRuns;
  std::function<std::uint64_t(std::uint32_t record)> locate;

  [[nodiscard]] std::uint64_t SectorOf(std::uint32_t record) const {
    return locate ? locate(record) : MapRecordToSector(record, mftRuns, volumeStart, geometry);
  }
};

// One stream of a record (its unnamed $DATA, say) gathered over every extent its $ATTRIBUTE_LIST
// names, with what its first extent tells of it.
struct DataStream {
  std::vector<DataRun> runs;
  bool sizesKnown = false;  // the extent of cluster 0 was found
  std::uint64_t realSize = 0;
  std::uint64_t initializedSize = 0;  // bytes past this read as zeros
  std::uint32_t clustersPerUnit = 0;  // compressed: clusters per compression unit; 0 stored plainly
  bool encrypted = false;
  bool viaList = false;  // the extents came through an attribute list
};

// Reads kSingleRecordBytes at an absolute sector (fewer, down to one record, where the volume ends
// sooner; the rest reads 0), requires "FILE" and applies the fixup. 0, the read's code, or -1.
[[nodiscard]] std::int32_t ReadFileRecord(DiskReader& reader, const NtfsGeometry& geometry, std::uint64_t sector,
                                          std::vector<std::uint8_t>& buffer);

// The non-resident attribute of `type` and `name` (UTF-16LE bytes, empty: unnamed) of a record in
// memory (fixup applied). A record with an $ATTRIBUTE_LIST that names the attribute is read through
// it: the extents in the record and in its extension records, in stream order, each extension
// checked to belong to this record; the stream ends at the first extent that cannot be found, so
// that missing data is never filled with the clusters of what follows. 0, -100 when there is no
// such attribute, or the code of a failed read of the list.
[[nodiscard]] std::int32_t StreamOf(const NtfsVolumeView& volume, std::span<const std::uint8_t> record,
                                    std::uint32_t type, std::span<const std::uint8_t> name, DataStream& stream);

// The same for the record at an absolute sector: 0, a read code, -1 (no FILE record) or -100.
[[nodiscard]] std::int32_t FindStream(const NtfsVolumeView& volume, std::uint64_t recordSector, std::uint32_t type,
                                      std::span<const std::uint8_t> name, DataStream& stream);

// The $FILE_NAME of a record that keeps it in an extension record (its list says where): the
// long name where there are several. nullopt when the list names none that can be read.
[[nodiscard]] std::optional<FileNameValue> FileNameThroughList(const NtfsVolumeView& volume,
                                                               std::span<const std::uint8_t> record);

// The runs of the record's unnamed attribute of `type` (FindStream's runs, appended).
[[nodiscard]] std::int32_t FindAttributeRuns(const NtfsVolumeView& volume, std::uint64_t recordSector,
                                             std::uint32_t type, std::vector<DataRun>& runs);

// The record's $DATA value of that name (empty: the unnamed one) when resident: the attribute's
// bytes from its value offset to its end. 0; 87 when that is a whole record or more; -101 when the
// data is not resident, there is no such $DATA or no FILE record (the caller then uses the run
// list); a read code.
[[nodiscard]] std::int32_t ReadResidentData(const NtfsVolumeView& volume, std::uint64_t recordSector,
                                            std::vector<std::uint8_t>& value, std::span<const std::uint8_t> name = {});

// The same for a record already in memory (fixup applied).
[[nodiscard]] std::int32_t ResidentDataOf(std::span<const std::uint8_t> record, const NtfsGeometry& geometry,
                                          std::vector<std::uint8_t>& value, std::span<const std::uint8_t> name = {});

// The stream a found entry stands for: the name after its ":" when the record at recordSector has
// a $DATA stream of that name, else empty (the file's own data).
[[nodiscard]] std::vector<std::uint8_t> EntryStreamName(const NtfsVolumeView& volume, std::uint64_t recordSector,
                                                        std::string_view entryName);

// Appends one attribute extent's runs to runs decoded earlier: the extent's first offset is from
// cluster 0, so it is rebased on the clusters summed so far.
void AppendExtentRuns(std::vector<DataRun>& runs, std::span<const DataRun> extent);

}  // namespace palisade::ntfs
