#pragma once
// What a scan is made from: an image file of one volume, an image of a partitioned disk with one of
// its volumes, or a drive with one of its volumes. Each source has a stable key, so a scan made of it
// by either face is found again by the other.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs_detection.h"
#include "storage/medium.h"
#include "storage/volume_enumerator.h"

namespace palisade::session {

struct Source {
  bool isImage = true;          // false: a drive of the drive table
  std::string imagePath;        // absolute; the image (image sources only)
  std::int32_t drive = -1;      // drive number (drive sources; an image of a disk is drive 0 of its own table)
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::string drivePath;        // the drive's device or image file (drive sources)
  std::string devicePath;       // what is read: the image, the drive or the partition's device node
  std::string displayName;      // for messages: "card.img", "sdb1", "disk.img volume 2"
  std::string arguments;        // how to name this source again on the command line
  std::uint16_t volumeId = 1;   // the volume's number in the volume list
  bool diskImage = false;       // a volume inside an image of a whole disk (drive 0 of the image's own table)
  // Resolved from "IMAGE [--volume K]" (ResolveImageSource); volumeNumber is that K (0: none named).
  // Only such a source's volume is kept for later commands (image_volumes.h).
  bool namedImage = false;
  std::uint32_t volumeNumber = 0;
  // What the saved scan of the volume kept of it, when the source was resolved from its record
  // (image_volumes.h) rather than by reading the image.
  std::optional<KnownVolume> known;
  // A found volume whose boot sector is gone: its first bootCopySectors sectors read as the backup
  // bootCopyAt sectors into it (0 sectors: as they are). Reads only; the medium is never written.
  std::uint64_t bootCopyAt = 0;
  std::uint32_t bootCopySectors = 0;
  // The image or drive, opened once when the source was resolved and shared by everything that
  // reads it while the source lives (none when it could not be opened then).
  std::shared_ptr<const Medium> medium;

  // "image:<path>" or "drive:<drive path>:<first sector>:<count>". Stable across runs and faces.
  [[nodiscard]] std::string Key() const;
};

// The source an image file names. volume: the volume's number inside an image of a whole disk
// (may be left out when it holds one volume). An image that holds a partition table is taken as a
// drive. "" or a message in a Linux tool's words ("card.img: No such file or directory"); a FIFO,
// socket or character device is refused.
[[nodiscard]] std::string ResolveImageSource(const std::string& path, const std::optional<std::uint32_t>& volume,
                                             Source& source);

// The volumes of drive `drive` of the present drive table, in the order --volume numbers them.
[[nodiscard]] std::vector<VolumeInfo> VolumesOfDrive(std::int32_t drive);

// The source of drive `drive` (its number in the drive list) and one of its volumes (may be left
// out when it holds one, or none: then the whole drive). "" or a message.
[[nodiscard]] std::string ResolveDriveSource(std::int32_t drive, const std::optional<std::uint32_t>& volume,
                                             Source& source);

// While it lives, the drive table is the one a source needs: for a volume of a disk image, that
// image as drive 0; for other sources the table stays as it is. Engines open their reader while
// it lives and keep it. The environment is process-wide: hold it only while opening.
class DriveTableFor {
 public:
  explicit DriveTableFor(const Source& source);
  ~DriveTableFor();
  DriveTableFor(const DriveTableFor&) = delete;
  DriveTableFor& operator=(const DriveTableFor&) = delete;

 private:
  bool m_set = false;
  std::optional<std::string> m_previous;
};

// Where the source's volume lies on its medium: the one the source holds, else opened now. 0 or
// the open's code.
[[nodiscard]] std::int32_t SourceWindow(const Source& source, MediumWindow& window);

// Empty, or the warning for an image that holds less than its volume claims ("... looks cut short").
[[nodiscard]] std::string CutShortWarning(const Source& source);

}  // namespace palisade::session
