/*
 * Collects long-name entries in a fixed array filled from its end towards its front, then turns
 * the filled part into UTF-8 and empties the buffer for the next name.
 */
#include "engine/fat/long_name.h"

#include "platform/byte_order.h"
#include "engine/fat/dir_entry.h"
#include "platform/utf8.h"

namespace palisade::fat {

namespace {

// Where the 13 units of a long-name entry lie.
constexpr std::size_t kUnitOffsets[kUnitsPerLongEntry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

}  // namespace

std::string Utf16ToUtf8(std::span<const char16_t> units) {
  std::string out;
  for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

bool LongNameBuffer::Add(std::span<const std::uint8_t> entryBytes) {
  // The start goes 260, 247, ... 0, so a 21st entry is refused before anything moves.
  if (entryBytes.size() < kDirEntryBytes || m_start < kUnitsPerLongEntry) return false;
  m_start -= kUnitsPerLongEntry;
  for (std::size_t i = 0; i < kUnitsPerLongEntry; ++i) m_units[m_start + i] = LoadLe16(entryBytes.data() + kUnitOffsets[i]);
  return true;
}

std::string LongNameBuffer::Take() {
  // A name that fills its last entry has no 0 unit; the span's end stops it.
  std::string name = Utf16ToUtf8(std::span<const char16_t>(m_units).subspan(m_start));
  Clear();
  return name;
}

}  // namespace palisade::fat
