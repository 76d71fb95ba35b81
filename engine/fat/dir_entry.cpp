/*
 * Turns 32-byte FAT directory entries into fields, and the fields into UTF-8 names and 64-bit file
 * times. DecodeDirEntry comes first; the time decoders then unpack the date and time words and
 * pass them through DateTime to CalendarToFileTime, which answers 0 for a date or time that cannot
 * exist. ShortName builds its text byte by byte through AppendCp437.
 */
#include "engine/fat/dir_entry.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "engine/fat/long_name.h"
#include "platform/utf8.h"

namespace palisade::fat {

namespace {

// Code page 437 characters 0x80-0xFF as Unicode.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; CalendarToFileTime tests it before it asks
// for the day limit.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count to the year before, so that a leap day falls at the end of the
  // counted year. For 1970-01-01 this gives year 1969, era 4, year of era 369 and day of year 306,
  // so doe is 135,080; with 4 * 146,097 that makes 719,468, and the result is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kDaysFrom1601To1970 = 134774;
constexpr std::uint64_t kTicksPerMillisecond = 10000;

// The date word holds years since 1980 in its top 7 bits, then 4 bits of month and 5 of day:
// 0x5A21 is 45, 1, 1, so 2025-01-01. A zero word has month 0 and therefore gives 0.
std::uint64_t DateTime(std::uint16_t date, int hour, int minute, int second, int millisecond) {
  return CalendarToFileTime(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, hour, minute, second, millisecond);
}

void TrimSpaces(std::string& text, std::size_t keep) {
  while (text.size() > keep && text.back() == ' ') text.pop_back();
}

}  // namespace

bool DirEntry::IsDotEntry() const {
  // The rest must be blank padding, so a folder whose name merely begins with a dot does not
  // count.
  return IsFolder() && name[0] == '.' && std::all_of(name.begin() + 1, name.end(), [](std::uint8_t b) { return b == ' '; });
}

bool DirEntry::IsDotDotEntry() const {
  return IsFolder() && name[0] == '.' && name[1] == '.' &&
         std::all_of(name.begin() + 2, name.end(), [](std::uint8_t b) { return b == ' '; });
}

bool DecodeDirEntry(std::span<const std::uint8_t> bytes, DirEntry& entry) {
  entry = DirEntry{};
  if (bytes.size() < kDirEntryBytes) return false;
  LeReader r(bytes.first(kDirEntryBytes));
  std::copy_n(bytes.begin(), 11, entry.name.begin());
  entry.attributes = r.U8(11);
  entry.caseFlags = r.U8(12);
  entry.creationHundredths = r.U8(13);
  entry.creationTime = r.U16(14);
  entry.creationDate = r.U16(16);
  entry.accessDate = r.U16(18);
  entry.clusterHigh = r.U16(20);
  entry.writeTime = r.U16(22);
  entry.writeDate = r.U16(24);
  entry.clusterLow = r.U16(26);
  entry.size = r.U32(28);
  return r.ok();
}

std::uint64_t CalendarToFileTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  // The tests run from left to right, so DaysInMonth sees only a valid month. The year limits keep
  // the day count from going negative and the ticks within 64 bits.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999) {
    return 0;
  }
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kDaysFrom1601To1970;
  const std::uint64_t ms = ((static_cast<std::uint64_t>(days) * 24 + hour) * 60 + minute) * 60000ull +
                           static_cast<std::uint64_t>(second) * 1000 + millisecond;
  // File times count 100 ns ticks from 1601: 1970-01-01 is 134,774 days, or
  // 116,444,736,000,000,000 ticks.
  return ms * kTicksPerMillisecond;
}

std::uint64_t DecodeCreationTime(const DirEntry& entry) {
  const std::uint16_t t = entry.creationTime;
  int second = 2 * (t & 0x1F);
  int hundredths = entry.creationHundredths;
  if (hundredths > 100) {
    second += hundredths / 100;
    hundredths %= 100;
  }
  return DateTime(entry.creationDate, t >> 11, (t >> 5) & 0x3F, second, (hundredths / 10) * 10);
}

std::uint64_t DecodeAccessDate(const DirEntry& entry) { return DateTime(entry.accessDate, 0, 0, 0, 0); }

// The time word holds 5 bits of hour, 6 of minute and 5 of two-second steps: 0x6C8F is 13:36:30.
// Steps of 30 or 31 would mean 60 or 62 seconds, and the result is then 0.
std::uint64_t DecodeWriteTime(const DirEntry& entry) {
  const std::uint16_t t = entry.writeTime;
  return DateTime(entry.writeDate, t >> 11, (t >> 5) & 0x3F, 2 * (t & 0x1F), 0);
}

std::uint8_t LfnChecksum(std::span<const std::uint8_t, 11> nameBytes) {
  std::uint8_t sum = 0;
  // Rotates the sum right by one bit, then adds the byte modulo 256: 0x41 becomes 0xA0, and adding
  // 0x42 gives 0xE2. The rotation makes the order of the bytes count.
  for (std::uint8_t b : nameBytes) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + b);
  return sum;
}

void AppendCp437(std::string& out, std::uint8_t byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    AppendUtf8(out, kCp437High[byte - 0x80]);
  }
}

std::string ShortName(const DirEntry& entry, char firstLetter) {
  std::string text;
  const auto appendByte = [&text](std::uint8_t b, bool lower) {
    // Only A to Z are lowered; accented code page 437 letters keep their case.
    AppendCp437(text, lower && b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b - 'A' + 'a') : b);
  };
  const bool lowerBase = (entry.caseFlags & kCaseLowerBase) != 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint8_t b = entry.name[i];
    if (i == 0 && b == kDeletedMark) {
      // Deleting overwrote the first byte of the name, so the caller supplies the letter to show.
      appendByte(static_cast<std::uint8_t>(firstLetter), lowerBase);
    } else if (i == 0 && b == 0x05) {
      // A name that really starts with the byte used as the deleted mark is stored with 0x05
      // instead, and is turned back here.
      appendByte(kDeletedMark, lowerBase);
    } else {
      appendByte(b, lowerBase);
    }
  }
  // Removes the padding of the 8-byte base before the dot is added, so "README  " and "TXT" give
  // "README.TXT"; spaces inside the name stay.
  TrimSpaces(text, 0);
  if (!entry.IsFolder() && entry.name[8] != ' ') {
    text += '.';
    const std::size_t keep = text.size();
    const bool lowerExtension = (entry.caseFlags & kCaseLowerExtension) != 0;
    for (std::size_t i = 8; i < 11; ++i) appendByte(entry.name[i], lowerExtension);
    TrimSpaces(text, keep);
  }
  return text;
}

}  // namespace palisade::fat
