/*
 * Converts between UTF-8 and UTF-16 without ever rejecting the input. A strict decoder checks each
 * UTF-8 sequence, and a byte it refuses is carried as a lone surrogate that the way back can turn
 * into the same byte. A separate helper assembles 16-bit units from little-endian bytes.
 */
#include "platform/utf16_text.h"

#include <algorithm>
#include <cstdint>

#include "platform/byte_order.h"
#include "platform/utf8.h"

namespace palisade {

namespace {

// Length of the valid UTF-8 sequence at text[at] and its code point, or 0 when it is not one.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // min is the smallest code point that needs this length; anything below it is an overlong
    // form.
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // C0 AF would decode to 0x2F, below 0x80, and is refused. Encoded surrogates must be refused
  // too, or they could not be told from the ones that stand for stray bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, at, cp);
    if (length == 0) {
      // A stray 0xE9 becomes U+DCE9. Only this one byte is used up, so decoding resumes at the
      // next.
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D, the lower ten 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    at += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text, LoneSurrogate lone, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes));
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    std::size_t units = 1;
    char32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
      cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
      units = 2;
    } else if (lone == LoneSurrogate::kByte && unit >= 0xDC80 && unit <= 0xDCFF) {
      // Units below U+DC80 do not come here, as ASCII bytes always decode and are never stored
      // this way.
      if (out.size() + 1 > maxBytes) break;
      out += static_cast<char>(unit - 0xDC00);
      continue;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      cp = 0xFFFD;
    }
    const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    // Stops before a character that would not fit whole, so none is cut in the middle.
    if (out.size() + length > maxBytes) break;
    AppendUtf8(out, cp);
    // Steps over the low half of a pair; the loop itself adds the other one.
    at += units - 1;
  }
  return out;
}

std::u16string Utf16LeUnits(std::span<const std::uint8_t> bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(LoadLe16(bytes.data() + 2 * i));
  return units;
}

}  // namespace palisade
