#include "document/ppt_text.h"

#include <string_view>

#include "platform/utf8.h"

namespace palisade::document {

namespace {

constexpr std::uint16_t kTextCharsAtom = 0x0FA0;
constexpr std::uint16_t kTextBytesAtom = 0x0FA8;
// Longer than any paragraph run a slide holds; a length past it is not a record.
constexpr std::uint32_t kMaxRecordBytes = 1u << 16;

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A character a slide's text holds: printable, a tab, or a paragraph or line break (0x0B).
bool IsTextCharacter(char32_t c) { return c == '\t' || c == '\r' || c == 0x0B || (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0)); }

// The record's characters, or nothing when any is not text (the bytes only looked like a record).
bool DecodeRecord(std::span<const std::uint8_t> body, bool wide, std::u32string& chars) {
  chars.clear();
  if (wide) {
    for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
      char32_t c = Le16(body, i);
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < body.size()) {
        const char32_t low = Le16(body, i + 2);
        if (low < 0xDC00 || low >= 0xE000) return false;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else if (c >= 0xD800 && c < 0xE000) {
        return false;
      }
      if (!IsTextCharacter(c)) return false;
      chars += c;
    }
  } else {
    for (const std::uint8_t byte : body) {
      if (!IsTextCharacter(byte)) return false;
      chars += static_cast<char32_t>(byte);
    }
  }
  return true;
}

}  // namespace

bool PowerPointRecordsText(std::span<const std::uint8_t> file, std::size_t maxCharacters, std::string& out) {
  bool found = false;
  std::size_t characters = 0;
  std::u32string chars;
  for (std::size_t at = 0; at + 8 <= file.size() && characters < maxCharacters; ++at) {
    if (file[at] != 0 || file[at + 1] != 0) continue;
    const std::uint16_t type = Le16(file, at + 2);
    if (type != kTextCharsAtom && type != kTextBytesAtom) continue;
    const std::uint32_t length = Le32(file, at + 4);
    const bool wide = type == kTextCharsAtom;
    if (length == 0 || length > kMaxRecordBytes || length > file.size() - at - 8 || (wide && length % 2 != 0)) continue;
    if (!DecodeRecord(file.subspan(at + 8, length), wide, chars)) continue;
    // A lone "*" stands for the slide number in a footer, not for text.
    if (chars == U"*") continue;
    found = true;
    for (const char32_t c : chars) {
      if (characters >= maxCharacters) break;
      AppendUtf8(out, c == '\r' || c == 0x0B ? U'\n' : c);
      ++characters;
    }
    if (characters < maxCharacters) {
      out += '\n';
      ++characters;
    }
    at += 7 + length;
  }
  return found;
}

}  // namespace palisade::document
