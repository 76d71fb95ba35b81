/*
 * Turns bytes into displayable text, and reads or cuts the data such views need. RawText and
 * HexView work on bytes already in memory, ReadFilePrefix supplies them from a file, and
 * FirstCharacters shortens finished UTF-8 text.
 */
#include "document/raw_text.h"

#include <cstdio>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/utf8.h"

namespace palisade::document {

std::string RawText(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Bytes from 0x80 up take two bytes in UTF-8, so half as much again is reserved as an estimate;
  // the string still grows when more is needed.
  text.reserve(bytes.size() + bytes.size() / 2 + 2);
  std::size_t column = 0;
  for (const std::uint8_t b : bytes) {
    if (b == 0) {
      text.push_back('.');
    } else {
      AppendUtf8(text, static_cast<char32_t>(b));
    }
    if (++column == kRawLineBytes) {
      text += "\r\n";
      column = 0;
    }
  }
  // Exactly 1024 bytes already got their break in the loop and get no second one; 1025 bytes get
  // two breaks, and empty input gets one.
  if (column != 0 || bytes.empty()) text += "\r\n";
  return text;
}

std::string HexView(std::span<const std::uint8_t> bytes, std::size_t maxBytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t shown = std::min(bytes.size(), maxBytes);
  std::string text;
  // A full line takes 77 characters: 10 for the offset, 48 for the hex, 2 spacers, 16 printable
  // and the newline.
  text.reserve((shown / 16 + 2) * 78);
  for (std::size_t offset = 0; offset < shown; offset += 16) {
    char head[32];
    std::snprintf(head, sizeof head, "%08zx  ", offset);
    text += head;
    std::string printable;
    for (std::size_t i = 0; i < 16; ++i) {
      if (offset + i < shown) {
        const std::uint8_t b = bytes[offset + i];
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
        text.push_back(' ');
        printable.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
      } else {
        // Blanks keep the printable column aligned on a short last line: 20 bytes leave 12 such
        // gaps on the second.
        text += "   ";
      }
      if (i == 7) text.push_back(' ');
    }
    text += ' ';
    text += printable;
    text += '\n';
  }
  if (shown < bytes.size()) {
    text += "... " + std::to_string(bytes.size() - shown) + " more bytes not shown\n";
  }
  return text;
}

std::string ReadFilePrefix(const std::string& path, std::size_t limit) {
  std::string data;
  FileHandle fd;
  if (OpenForReading(path, fd, true) != kErrorSuccess) return data;
  data.resize(limit);
  std::size_t filled = 0;
  // A read may deliver less than asked, so it repeats until the limit, the end or an error; what
  // came before an error is kept.
  while (filled < limit) {
    std::size_t n = 0;
    if (ReadSome(fd.Get(), data.data() + filled, limit - filled, n) != kErrorSuccess || n == 0) break;
    filled += n;
  }
  data.resize(filled);
  return data;
}

std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls at the
    // next lead byte, so "aéb" with a count of 2 keeps three bytes.
    if ((c & 0xC0) != 0x80) {
      if (chars == count) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace palisade::document
