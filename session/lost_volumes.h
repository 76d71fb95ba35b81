#pragma once
// The lost-volume search as both faces run it: on a disk image or on a drive of the drive list,
// with the found volumes' labels, and each found volume as a source to scan like a listed one.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "engine/lost/lost_volume.h"
#include "session/source.h"

namespace palisade::session {

// What is searched: an image file (of a whole disk, or of anything else) or drive `drive`.
struct LostSearchTarget {
  std::string imagePath;    // "" for a drive
  std::int32_t drive = -1;  // drives only
};

struct LostSearch {
  std::string drivePath;  // the image or device that was read
  std::uint32_t sectorBytes = 512;
  lost::SearchReport report;
};

// Opens the target read-only and runs the search (progress as SearchLostVolumes takes it); the
// found volumes get the labels their file systems carry, and the list is kept for
// FoundLostVolumes. "" or a message; a stop by the callback answers "stopped".
[[nodiscard]] std::string SearchForLostVolumes(const LostSearchTarget& target, const lost::SearchOptions& options,
                                               ScanProgressCallback progress, void* user, LostSearch& search);

// The list the last search of the target by the same pass found, while it still holds (kept set
// true); else a new search, as SearchForLostVolumes.
[[nodiscard]] std::string FoundLostVolumes(const LostSearchTarget& target, const lost::SearchOptions& options,
                                           ScanProgressCallback progress, void* user, LostSearch& search,
                                           bool& kept);

// The source of found volume `number` (1 for the first of search.report.volumes): the target's
// drive from the volume's first sector for its sector count, keyed like a listed volume there, so
// its scans are kept and found again. "" or a message.
[[nodiscard]] std::string LostVolumeSource(const LostSearchTarget& target, const LostSearch& search,
                                           std::uint32_t number, Source& source);

// The unallocated space numbered `number` (1 for the first gap of the target's volume list, in
// disk order), or the whole target: sectors without a file system of their own, which the
// professional pass reads (the structures of earlier volumes, and carving). "" or a message.
[[nodiscard]] std::string GapSource(const LostSearchTarget& target, std::uint32_t number, Source& source);
// The target's unallocated spaces in the order GapSource numbers them. "" or a message.
[[nodiscard]] std::string GapsOfTarget(const LostSearchTarget& target, std::vector<VolumeInfo>& gaps);
[[nodiscard]] std::string WholeDriveSource(const LostSearchTarget& target, Source& source);

}  // namespace palisade::session
