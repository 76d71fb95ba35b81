#pragma once
// The size and time-left texts every front end shows.

#include <cstdint>
#include <string>

namespace palisade {

// Below 1024 bytes "N Bytes"; then "%.2f KB", "MB", "GB" or "TB" by the largest unit that fits.
[[nodiscard]] std::string SizeText(std::uint64_t bytes);

// From an hour "%d Hour %d Min", from a minute "%d Min %d Sec", else "%d Sec".
[[nodiscard]] std::string TimeLeftText(std::uint32_t seconds);

// A FILETIME (100 ns units since 1601-01-01) as "YYYY-MM-DD HH:MM:SS", taken as it stands (FAT
// times are the camera's local time); "" for 0.
[[nodiscard]] std::string FileTimeText(std::uint64_t fileTime);

}  // namespace palisade
