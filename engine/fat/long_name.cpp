/*
 * Fills a fixed buffer of UTF-16 units from its end towards its start, one directory entry at a
 * time, and hands out the filled tail as UTF-8.
 */
#include "engine/fat/long_name.h"

#include "platform/byte_order.h"
#include "engine/fat/dir_entry.h"
#include "platform/utf16_text.h"

namespace palisade::fat {

namespace {

// Where the 13 units of a long-name entry lie.
constexpr std::size_t kUnitOffsets[kUnitsPerLongEntry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

}  // namespace

std::string NameFromUnits(std::span<const char16_t> units) {
  std::u16string_view text(units.data(), units.size());
  // Without a 0 unit, find gives npos and substr keeps the whole text, as for a name that fills
  // its entries exactly.
  text = text.substr(0, text.find(u'\0'));
  return Utf16ToUtf8(text, LoneSurrogate::kReplace);
}

bool LongNameBuffer::Add(std::span<const std::uint8_t> entryBytes) {
  if (entryBytes.size() < kDirEntryBytes || m_start < kUnitsPerLongEntry) return false;
  m_start -= kUnitsPerLongEntry;
  for (std::size_t i = 0; i < kUnitsPerLongEntry; ++i) m_units[m_start + i] = LoadLe16(entryBytes.data() + kUnitOffsets[i]);
  return true;
}

std::string LongNameBuffer::Take() {
  std::string name = NameFromUnits(std::span<const char16_t>(m_units).subspan(m_start));
  Clear();
  return name;
}

}  // namespace palisade::fat
