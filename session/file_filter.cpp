/*
 * Converts between calendar days and FILETIME ticks, and tests found files against a filter with
 * the help of that. Both conversions count in 400-year eras of 146097 days, with years starting in
 * March so that a leap day falls last. Keeps rejects a file at the first condition it fails.
 */
#include "session/file_filter.h"

namespace palisade::session {

namespace {

constexpr std::int64_t kDaysFrom1601To1970 = 134774;
constexpr std::uint64_t kTicksPerDay = 86400ull * 10000000ull;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  // Days since 1 March: 1 March itself gives 0, while 1 January gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::uint64_t FileTimeOfDay(const Day& day) {
  const std::int64_t days = DaysFromCivil(day.year, day.month, day.day) + kDaysFrom1601To1970;
  // Days up to 1601-01-01 give 0, since the unsigned result cannot go below it.
  return days <= 0 ? 0 : static_cast<std::uint64_t>(days) * kTicksPerDay;
}

std::optional<Day> DayOfFileTime(std::uint64_t fileTime) {
  if (fileTime == 0) return std::nullopt;
  const std::int64_t z = static_cast<std::int64_t>(fileTime / kTicksPerDay) - kDaysFrom1601To1970 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  Day day;
  day.day = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March here, so mp 10 and 11 become January and February, which belong to the next
  // calendar year.
  day.month = mp < 10 ? mp + 3 : mp - 9;
  day.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (day.month <= 2));
  return day;
}

bool FileFilter::Keeps(const FoundFileRecord& record) const {
  if (record.IsFolder()) return true;
  const bool carved = record.engineKind == EngineKind::kFileType;
  if (origin == FileOrigin::kNamed && carved) return false;
  if (origin == FileOrigin::kCarved && !carved) return false;
  if (hideDamaged && !record.LooksIntact()) return false;
  if (minBytes && record.size < *minBytes) return false;
  if (maxBytes && record.size > *maxBytes) return false;
  if (fromDay || toDay) {
    if (record.writeTime == 0) return false;
    if (fromDay && record.writeTime < FileTimeOfDay(*fromDay)) return false;
    if (toDay) {
      const Day& last = *toDay;
      // The bound is the start of the following day, so a write at 23:59:59 on the last day still
      // passes.
      if (record.writeTime >= FileTimeOfDay(last) + kTicksPerDay) return false;
    }
  }
  return true;
}

}  // namespace palisade::session
