#pragma once
// One scannable row of the disk list: a volume of a drive or a loaded image file, with the result
// of its last scan. The main window owns the entries; the scan window fills their results and the
// search and result views read them.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "session/lost_volumes.h"
#include "session/scan_result.h"
#include "session/source.h"
#include "storage/volume_enumerator.h"

namespace palisade::ui {

// A volume the lost-volume search found: which search, and its place in that search's list.
struct LostOrigin {
  session::LostSearchTarget target;
  std::shared_ptr<const session::LostSearch> search;
  std::uint32_t number = 0;  // 1 for the first of search->report.volumes
  [[nodiscard]] const lost::LostVolume& Found() const { return search->report.volumes[number - 1]; }
};

// Sectors of a drive or image file without a volume of their own, listed beside a search's found
// volumes: one unallocated space, or the whole drive. Scanned by the professional pass alone.
struct AreaOrigin {
  session::LostSearchTarget target;
  std::uint32_t gapNumber = 0;  // 1 for the first unallocated space in disk order; 0: the whole drive
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  [[nodiscard]] bool IsWhole() const { return gapNumber == 0; }
};

struct VolumeEntry {
  // None for an image file; a found volume of a drive carries its drive's facts and its own range.
  std::optional<VolumeInfo> volume;
  QString imagePath;                 // "" for a volume
  std::uint16_t imageVolumeId = 0;   // image files: 1001, 1002 ... in load order
  QString fileSystemName;            // image files: what their volume carries ("" unknown)
  std::unique_ptr<session::ScanResult> result;
  std::optional<LostOrigin> lost;    // a "Lost volume" row: the search that found it
  std::optional<AreaOrigin> area;    // an "Unallocated space" or "Whole disk" row

  [[nodiscard]] bool IsImage() const { return !volume.has_value(); }
  // What the stage texts and messages call it: "sdb1", or the image file's name.
  [[nodiscard]] QString DisplayName() const;
  // The session's source for this row; "" or why it cannot be read.
  [[nodiscard]] std::string ResolveSource(session::Source& source) const;
};

// "Unallocated space 2", "Whole disk".
[[nodiscard]] QString AreaName(const AreaOrigin& area);

}  // namespace palisade::ui
