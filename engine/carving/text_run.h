#pragma once
// Text told from other bytes as it is read: UTF-8, an 8-bit code page (Latin-1, Windows-1252) or
// UTF-16 after its byte order mark. A run of text ends at a NUL, at a control character no text
// holds, or at a byte sequence its encoding does not allow; where it ends inside a character, the
// run ends before that character.

#include <cstddef>
#include <cstdint>

namespace palisade::carving {

enum class TextEncoding : std::uint8_t { kUtf8, kEightBit, kUtf16Le, kUtf16Be };

class TextRun {
 public:
  explicit TextRun(TextEncoding encoding) : m_encoding(encoding) {}

  // Reads on with the next bytes; false once the text has ended (in these bytes or before).
  bool Feed(const std::uint8_t* bytes, std::size_t count);
  // The run's length in bytes: up to the end of its last whole character.
  [[nodiscard]] std::uint64_t End() const { return m_end; }
  // Bytes read so far (whether text or not).
  [[nodiscard]] std::uint64_t Fed() const { return m_fed; }
  [[nodiscard]] bool Ended() const { return m_ended; }
  [[nodiscard]] TextEncoding Encoding() const { return m_encoding; }

  // Control characters text holds: tab, line feed, vertical tab, form feed, carriage return, escape.
  static constexpr bool AllowedControl(std::uint32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1B; }

 private:
  bool FeedUtf8(std::uint8_t b);
  bool FeedUtf16(std::uint8_t b);

  TextEncoding m_encoding;
  std::uint64_t m_fed = 0;
  std::uint64_t m_end = 0;
  bool m_ended = false;
  // A character not yet complete: UTF-8 continuation bytes still due and the lowest value the
  // character may have (no overlong forms), or UTF-16's first byte and a high surrogate seen.
  std::uint32_t m_pending = 0;
  std::uint32_t m_value = 0;
  std::uint32_t m_lowest = 0;
  bool m_haveByte = false;
  std::uint32_t m_firstByte = 0;
  bool m_highSurrogate = false;
};

// What the first unit of a text file tells: its encoding, where its text begins (after a byte
// order mark) and what kind of text it is. NoType-like answer: ok false.
struct TextStart {
  bool ok = false;
  TextEncoding encoding = TextEncoding::kUtf8;
  std::size_t bomBytes = 0;
};

// Whether a file of text starts in this unit: a byte order mark or enough text that reads as
// words and lines, and either the whole unit text or its text ended by zeros to the unit's end.
[[nodiscard]] TextStart StartOfText(const std::uint8_t* bytes, std::size_t count);

}  // namespace palisade::carving
