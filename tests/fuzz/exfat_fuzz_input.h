#pragma once
// Fuzz inputs as exFAT volumes: checksums are written over what the fuzzer made, so that a mutated
// field reaches the code behind the checksum test instead of stopping there.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/byte_order.h"
#include "engine/exfat/boot_region.h"
#include "engine/exfat/entry_set.h"

namespace palisade::exfat::fuzz {

// Sets the SetChecksum of every File entry whose set fits in the bytes.
inline void FixSetChecksums(std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at + kEntryBytes <= bytes.size(); at += kEntryBytes) {
    if (!IsFileEntryType(bytes[at])) continue;
    const std::size_t count = bytes[at + 1] + 1u;
    if (count > kMaxSetEntries || at + count * kEntryBytes > bytes.size()) continue;
    StoreLe16(&bytes[at + 2], SetChecksum(std::span(bytes).subspan(at), count));
  }
}

// Writes the main boot region's checksum sector when the region is whole.
inline void FixRegionChecksum(std::vector<std::uint8_t>& bytes) {
  if (!IsExFatBootSector(bytes)) return;
  const std::uint32_t bps = DecodeBootSector(bytes).BytesPerSector();
  if (bytes.size() < static_cast<std::size_t>(bps) * kRegionSectors) return;
  const std::uint32_t sum = RegionChecksum(bytes, bps);
  for (std::size_t i = 0; i + 4 <= bps; i += 4) StoreLe32(&bytes[static_cast<std::size_t>(bps) * 11 + i], sum);
}

}  // namespace palisade::exfat::fuzz
