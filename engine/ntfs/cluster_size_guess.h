#pragma once
// How many sectors per cluster the professional NTFS engine assumes for a volume whose boot sector
// cannot be trusted: first from the volume's size, then from what each found file record implies.

#include <cstdint>
#include <span>

#include "engine/ntfs/ntfs_geometry.h"

namespace palisade::ntfs {

inline constexpr std::uint32_t kDefaultClusterSizeGuess = 8;

// The usual cluster of a volume of this size, from the table of default cluster sizes: up to 7 MiB
// 8 sectors, to 512 MiB 1, to 1 GiB 2, to 2 GiB 4, above 8 (sizes scaled by bytesPerSector / 512).
[[nodiscard]] std::uint32_t ClusterSizeGuessForVolume(std::uint64_t sectorCount);

// Sectors per cluster implied by a record's first $DATA attribute when it is non-resident:
// allocated size / bytes per sector / clusters of its runs. Returns `guess` unchanged for resident
// or missing data, an $ATTRIBUTE_LIST met first, no clusters, or a quotient of 0.
[[nodiscard]] std::uint32_t InferClusterSize(std::span<const std::uint8_t> record, const NtfsGeometry& geometry,
                                             std::uint32_t guess);

}  // namespace palisade::ntfs
