#pragma once
// The size and time-left texts every front end shows.

#include <cstdint>
#include <string>

namespace palisade {

// Below 1024 bytes "N Bytes"; then "%.2f KB", "MB", "GB" or "TB" by the largest unit that fits.
[[nodiscard]] std::string SizeText(std::uint64_t bytes);

// From an hour "%d Hour %d Min", from a minute "%d Min %d Sec", else "%d Sec".
[[nodiscard]] std::string TimeLeftText(std::uint32_t seconds);

}  // namespace palisade
