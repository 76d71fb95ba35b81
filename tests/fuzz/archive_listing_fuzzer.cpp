// Archives found on a damaged card are listed for the preview: any bytes must give a listing or
// 87, within the listing's budget of entries, unpacked bytes and time, in bounded memory (the
// target runs under a low -rss_limit_mb), never a fault or a read out of bounds.

#include <cstdint>
#include <string>

#include "document/archive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  palisade::document::ListingLimits limits;
  limits.maxEntries = 200;
  limits.maxUnpackedBytes = 64u << 20;
  limits.maxMilliseconds = 2000;
  std::string listing;
  const std::int32_t rc = palisade::document::ListArchive(std::span<const std::uint8_t>(data, size), listing, limits);
  if (rc == 0 && listing.find(palisade::document::kListingRule) == std::string::npos) __builtin_trap();
  return 0;
}
