#include "shell/display_text.h"

#include <cstdio>

namespace palisade {

std::string SizeText(std::uint64_t bytes) {
  char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu Bytes", static_cast<unsigned long long>(bytes));
    return text;
  }
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && bytes >= (1ull << (10 * (unit + 2)))) {
    value /= 1024.0;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
  return text;
}

std::string TimeLeftText(std::uint32_t seconds) {
  char text[64];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%u Hour %u Min", seconds / 3600, seconds % 3600 / 60);
  } else if (seconds >= 60) {
    std::snprintf(text, sizeof text, "%u Min %u Sec", seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%u Sec", seconds);
  }
  return text;
}

}  // namespace palisade
