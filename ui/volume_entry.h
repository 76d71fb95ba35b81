#pragma once
// One scannable row of the disk list: a volume of a drive or a loaded image file, with the result
// of its last scan. The main window owns the entries; the scan window fills their results and the
// search and result views read them.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "session/scan_result.h"
#include "session/source.h"
#include "storage/volume_enumerator.h"

namespace palisade::ui {

struct VolumeEntry {
  std::optional<VolumeInfo> volume;  // none for an image file
  QString imagePath;                 // "" for a volume
  std::uint16_t imageVolumeId = 0;   // image files: 1001, 1002 ... in load order
  QString fileSystemName;            // image files: what their volume carries ("" unknown)
  std::unique_ptr<session::ScanResult> result;

  [[nodiscard]] bool IsImage() const { return !volume.has_value(); }
  // What the stage texts and messages call it: "sdb1", or the image file's name.
  [[nodiscard]] QString DisplayName() const;
  // The session's source for this row; "" or why it cannot be read.
  [[nodiscard]] std::string ResolveSource(session::Source& source) const;
};

}  // namespace palisade::ui
