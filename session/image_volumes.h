#pragma once
// Where the scanned volume of an image file lies, as the scan found it: kept beside the scan
// pointers in "image-volumes" in the per-user data folder, so that a later command on the saved
// scan (ls, types, recover) resolves "IMAGE [--volume K]" without reading the image's partition
// table or the volume's boot sector again. One line per image and volume number:
//   <image path> TAB <volume number, 0 when none was named> TAB <image size> TAB <image mtime ns>
//   TAB <"volume" (a volume from the image's first byte) or "disk" (one inside a disk's image)>
//   TAB <first sector> TAB <sector count> TAB <sector bytes> TAB <volume id>
//   TAB <file system: NTFS FAT ext exFAT unrecognised> TAB <root key>
// A line is used only while the image has the size and time it had then (a rewritten image is
// resolved again). The file is input from outside: a line that does not parse is dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs_detection.h"
#include "session/source.h"

namespace palisade::session {

struct ImageVolume {
  std::string imagePath;     // absolute, as ResolveImageSource made it
  std::uint32_t volume = 0;  // the --volume number named, 0 for none
  std::uint64_t imageSize = 0;
  std::uint64_t imageTime = 0;  // ns since the epoch
  bool diskImage = false;
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::uint32_t sectorBytes = 512;
  std::uint16_t volumeId = 1;
  KnownVolume known;
  friend bool operator==(const ImageVolume&, const ImageVolume&) = default;
};

[[nodiscard]] std::vector<ImageVolume> ParseImageVolumes(std::string_view text);
// The file's text; a record whose path holds a tab or line break is left out.
[[nodiscard]] std::string EncodeImageVolumes(const std::vector<ImageVolume>& volumes);

// The file's path.
[[nodiscard]] std::string ImageVolumesPath();

// Keeps where the source's volume lies and what its scan learnt of it (sources of image files only;
// drives are always resolved afresh). 0 or a code.
[[nodiscard]] std::int32_t RememberImageVolume(const Source& source, const KnownVolume& known);

// The source "IMAGE [--volume K]" names, from the kept record when the image is unchanged since:
// opened once, nothing of it read. Without a usable record: ResolveImageSource. "" or its message.
[[nodiscard]] std::string ResolveSavedImageSource(const std::string& path, const std::optional<std::uint32_t>& volume,
                                                  Source& source);

}  // namespace palisade::session
