#pragma once
// What tells two volumes of the same size at the same place apart: a hash of the volume's first
// 16 KiB (boot sector with its serial number, the first sectors after it). A saved scan of a drive
// is found by drive number, start and size, and an unmounted card has no free-space figure to
// compare, so without this a card swapped for another one would reopen the first card's results.

#include <cstdint>
#include <string>

#include "storage/disk_reader.h"

namespace palisade {

inline constexpr const char* kFingerprintFileName = "VolumeFingerprint";

// "" when the first sectors cannot be read (nothing is then compared).
[[nodiscard]] std::string VolumeFingerprint(DiskReader& reader, std::uint64_t firstSector,
                                            std::uint32_t bytesPerSector);

// True when the scan folder holds no fingerprint (older scans) or the same one.
[[nodiscard]] bool FingerprintMatches(const std::string& scanFolder, const std::string& fingerprint);

// Writes the fingerprint beside the scan's logs; 0 or a code.
[[nodiscard]] std::int32_t SaveFingerprint(const std::string& scanFolder, const std::string& fingerprint);

}  // namespace palisade
