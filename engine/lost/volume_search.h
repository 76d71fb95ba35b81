#pragma once
// The lost-volume search: reads a drive or disk image once from its first sector to its last, in
// large sequential pieces, for boot sectors and their backups, adds what the MBR and either GPT
// header still list, and keeps each candidate whose structures are where its boot sector says.
// Nothing is written.

#include <cstdint>

#include "engine/file_recovery_parse.h"
#include "engine/lost/lost_volume.h"
#include "storage/disk_reader.h"

namespace palisade::lost {

// Sectors read per piece of the pass.
inline constexpr std::uint32_t kSearchPieceBytes = 8u << 20;

// The search over an open reader of sectorBytes sectors. progress (may be null) is called after
// every piece with the percent done (scale 100), the seconds left, the bytes read and the drive's
// bytes, and the candidates so far; a non-zero answer stops the search, which returns it (the
// report then holds nothing). 0, or the code of a drive that cannot be read at all.
[[nodiscard]] std::int32_t SearchLostVolumes(DiskReader& reader, std::uint32_t sectorBytes,
                                             const SearchOptions& options, ScanProgressCallback progress,
                                             void* user, SearchReport& report);

}  // namespace palisade::lost
