#include "engine/exfat/entry_set.h"

#include <array>

#include "platform/byte_order.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/long_name.h"

namespace palisade::exfat {

namespace {

constexpr std::size_t kUnitsPerNameEntry = 15;
constexpr std::int64_t kFileTimePerSecond = 10000000;
constexpr std::int64_t kFileTimePerQuarterHour = 15 * 60 * kFileTimePerSecond;

std::string NameOf(std::span<const char16_t> units) {
  // A name is counted, not terminated: a 0 unit inside it ends it as the FAT decoder does.
  return fat::NameFromUnits(units);
}

}  // namespace

// A 16-bit rotate right and add. Only the first entry's bytes 2 and 3 are skipped; the same bytes
// of later entries count. Setting the in-use bit turns a deleted 0x05 back into 0x85, so a deleted
// set still matches its stored checksum. Starting with bytes 0x85 and 2, the sum goes 0x85, then
// 0x8000 + 0x42 + 2 = 0x8044.
std::uint16_t SetChecksum(std::span<const std::uint8_t> entries, std::size_t count) {
  std::uint16_t sum = 0;
  const std::size_t bytes = count * kEntryBytes;
  for (std::size_t i = 0; i < bytes && i < entries.size(); ++i) {
    if (i == 2 || i == 3) continue;
    std::uint8_t value = entries[i];
    if (i % kEntryBytes == 0) value |= kInUse;
    sum = static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + value);
  }
  return sum;
}

std::uint64_t DecodeTimestamp(std::uint32_t stamp, std::uint8_t tenMs, std::uint8_t utcOffset) {
  // The stamp counts two-second steps, and the 10 ms part (0 to 199) supplies the odd second: a
  // field of 10 with 137 gives 21 s and 370 ms. A larger part is ignored.
  const int seconds = static_cast<int>(stamp & 0x1F) * 2 + (tenMs <= 199 ? tenMs / 100 : 0);
  const int minute = static_cast<int>((stamp >> 5) & 0x3F);
  const int hour = static_cast<int>((stamp >> 11) & 0x1F);
  const int day = static_cast<int>((stamp >> 16) & 0x1F);
  const int month = static_cast<int>((stamp >> 21) & 0x0F);
  const int year = 1980 + static_cast<int>(stamp >> 25);
  const int millisecond = tenMs <= 199 ? (tenMs % 100) * 10 : 0;
  const std::uint64_t local = fat::CalendarToFileTime(year, month, day, hour, minute, seconds, millisecond);
  if (local == 0 || (utcOffset & 0x80) == 0) return local;
  // Bits 0-6: a signed count of 15-minute steps east of UTC.
  std::int64_t steps = utcOffset & 0x7F;
  // Sign-extends seven bits: 0xF0 holds 112, which becomes -16, four hours west, so four hours are
  // added to reach UTC.
  if (steps >= 64) steps -= 128;
  const std::int64_t utc = static_cast<std::int64_t>(local) - steps * kFileTimePerQuarterHour;
  // A time moved before the FILETIME epoch becomes 0 instead of wrapping to a huge value.
  return utc > 0 ? static_cast<std::uint64_t>(utc) : 0;
}

bool HoldsEntrySet(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at + kEntryBytes <= bytes.size(); at += kEntryBytes) {
    if (!IsFileEntryType(bytes[at])) continue;
    EntrySet set;
    if (ParseEntrySet(bytes.subspan(at), set) == SetResult::kOk) return true;
  }
  return false;
}

SetResult ParseEntrySet(std::span<const std::uint8_t> bytes, EntrySet& set) {
  set = EntrySet{};
  LeReader file(bytes.first(std::min(bytes.size(), kEntryBytes)));
  if (file.size() < kEntryBytes) return SetResult::kTruncated;
  const std::uint8_t fileType = file.U8(0);
  if (!IsFileEntryType(fileType)) return SetResult::kNotFileEntry;
  const bool inUse = (fileType & kInUse) != 0;
  const std::size_t secondaries = file.U8(1);
  // One stream entry and at least one name entry are needed, so the count runs from 2 to 18.
  if (secondaries < 2 || secondaries + 1 > kMaxSetEntries) return SetResult::kMalformed;
  const std::size_t count = secondaries + 1;
  if (bytes.size() < count * kEntryBytes) return SetResult::kTruncated;
  LeReader r(bytes.first(count * kEntryBytes));

  // Every entry of a set shares the File entry's in-use state.
  const auto typeIs = [&](std::size_t index, std::uint8_t type) {
    const std::uint8_t stored = r.U8(index * kEntryBytes);
    // A deleted set must show 0x40 and 0x41 here; a mix of live and deleted entries is malformed.
    return stored == (inUse ? type : static_cast<std::uint8_t>(type & ~kInUse));
  };
  if (!typeIs(1, kTypeStream)) return SetResult::kMalformed;
  const std::size_t s = kEntryBytes;
  const std::size_t nameUnits = r.U8(s + 3);
  const std::size_t nameEntries = (nameUnits + kUnitsPerNameEntry - 1) / kUnitsPerNameEntry;
  // Rounding up makes 16 units need two name entries. Secondaries beyond the needed ones are
  // accepted without a type test, though the checksum covers them.
  if (nameUnits == 0 || nameEntries > secondaries - 1) return SetResult::kMalformed;
  std::array<char16_t, kMaxNameUnits> units{};
  for (std::size_t n = 0; n < nameEntries; ++n) {
    const std::size_t at = (2 + n) * kEntryBytes;
    if (!typeIs(2 + n, kTypeName)) return SetResult::kMalformed;
    for (std::size_t u = 0; u < kUnitsPerNameEntry && n * kUnitsPerNameEntry + u < nameUnits; ++u) {
      units[n * kUnitsPerNameEntry + u] = static_cast<char16_t>(r.U16(at + 2 + 2 * u));
    }
  }
  if (SetChecksum(r.bytes(), count) != file.U16(2)) return SetResult::kBadChecksum;
  // A leading 0 unit would end the name at once and leave it empty.
  if (units[0] == 0) return SetResult::kMalformed;

  set.inUse = inUse;
  set.attributes = file.U16(4);
  set.creationTime = DecodeTimestamp(file.U32(8), file.U8(20), file.U8(22));
  set.writeTime = DecodeTimestamp(file.U32(12), file.U8(21), file.U8(23));
  // The access time has no 10 ms field, so it keeps two-second steps.
  set.accessTime = DecodeTimestamp(file.U32(16), 0, file.U8(24));
  set.streamFlags = r.U8(s + 1);
  set.validDataLength = r.U64(s + 8);
  set.firstCluster = r.U32(s + 20);
  set.dataLength = r.U64(s + 24);
  set.name = NameOf(std::span<const char16_t>(units.data(), nameUnits));
  set.entryCount = count;
  if (!r.ok()) {
    set = EntrySet{};
    return SetResult::kTruncated;
  }
  return SetResult::kOk;
}

std::string VolumeLabelOf(std::span<const std::uint8_t> entry) {
  LeReader r(entry.first(std::min(entry.size(), kEntryBytes)));
  if (r.size() < kEntryBytes || r.U8(0) != kTypeLabel) return {};
  // The cap at 11 units keeps a bad length byte from running past the array.
  const std::size_t length = std::min<std::size_t>(r.U8(1), 11);
  std::array<char16_t, 11> units{};
  for (std::size_t i = 0; i < length; ++i) units[i] = static_cast<char16_t>(r.U16(2 + 2 * i));
  return NameOf(std::span<const char16_t>(units.data(), length));
}

}  // namespace palisade::exfat
