/*
 * Formats byte counts, durations and file times as short strings. Each function works from its
 * argument alone, prints into a 64-byte local buffer with snprintf and returns a std::string copy
 * of it.
 */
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
  // The unit is chosen from the exact integer in bytes, not from the rounded value. 5242880 passes
  // 2^20 but not 2^30, so value is divided once more and the text is "5.00 MB". Past TB the number
  // just grows.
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

std::string FileTimeText(std::uint64_t fileTime) {
  if (fileTime == 0) return {};
  constexpr std::int64_t kDaysFrom1601To1970 = 134774;
  const std::uint64_t seconds = fileTime / 10000000;
  // Days are recounted from 0000-03-01, which puts a leap day at the end of its year. FILETIME day
  // 0 gives z = 584694, era 4, doe 306 and mp 10, and so 1 January 1601.
  std::int64_t z = static_cast<std::int64_t>(seconds / 86400) - kDaysFrom1601To1970 + 719468;
  const unsigned secondOfDay = static_cast<unsigned>(seconds % 86400);
  // Days to a civil date (proleptic Gregorian).
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", year, month, day, secondOfDay / 3600,
                secondOfDay % 3600 / 60, secondOfDay % 60);
  return text;
}

}  // namespace palisade
