#pragma once
// The volumes the last search of a drive or image found, kept in the per-user data folder so that
// scan, ls and recover of a found volume need not read the whole drive again. A kept list is used
// only while the drive has the same size and every kept volume still checks out where it was.

#include <optional>
#include <string>

#include "engine/lost/lost_volume.h"
#include "storage/disk_reader.h"

namespace palisade::session {

// "<application data>/LostVolumes/": one file per drive or image and pass.
[[nodiscard]] std::string LostVolumeStoreFolder();

// Keeps the report of a search of drivePath (of `bytes` bytes) by the fast or the deep pass.
// Failures to write are not errors: the search is then made again next time.
void KeepLostVolumes(const std::string& drivePath, std::uint64_t bytes, bool deep, const lost::SearchReport& report);

// The kept report, when there is one for this drive, size and pass, it reads back whole, and each
// of its volumes with a file system still checks out on `reader` (open on that drive); else none.
[[nodiscard]] std::optional<lost::SearchReport> KeptLostVolumes(const std::string& drivePath, std::uint64_t bytes,
                                                                bool deep, DiskReader& reader,
                                                                std::uint32_t sectorBytes);

}  // namespace palisade::session
