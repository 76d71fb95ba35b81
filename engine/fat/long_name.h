#pragma once
// Assembly of long names. The parts of a long name lie on disk last part first, so each entry's 13
// UTF-16 units go in front of those placed so far: the buffer fills from its end and reads in order.

#include <array>
#include <cstdint>
#include <span>
#include <string>


namespace palisade::fat {

inline constexpr std::size_t kUnitsPerLongEntry = 13;
// A long name holds up to 255 characters: 20 entries of 13 units.
inline constexpr std::size_t kMaxLongNameEntries = 20;
inline constexpr std::size_t kLongNameUnits = kMaxLongNameEntries * kUnitsPerLongEntry;

class LongNameBuffer {
 public:
  // Places the 13 units of a long-name entry (32 bytes) in front of the others. False, leaving the
  // buffer as it was, when they no longer fit (a 21st part): no file system writes such a name.
  [[nodiscard]] bool Add(std::span<const std::uint8_t> entryBytes);
  [[nodiscard]] bool Pending() const { return m_start < kLongNameUnits; }
  // The assembled name up to its first 0 unit, in UTF-8 (unpaired surrogates become U+FFFD); the
  // buffer is emptied.
  [[nodiscard]] std::string Take();
  void Clear() { m_start = kLongNameUnits; }

 private:
  std::array<char16_t, kLongNameUnits> m_units{};
  std::size_t m_start = kLongNameUnits;
};

// A long name's units in UTF-8, up to the first 0 unit (unpaired surrogates become U+FFFD).
[[nodiscard]] std::string NameFromUnits(std::span<const char16_t> units);

}  // namespace palisade::fat
