/*
 * Turns bytes into displayable text and holds the small file and string helpers that go with it.
 * RawText and HexView work on bytes already in memory, which ReadFilePrefix can supply from disk
 * up to a limit; FirstCharacters shortens UTF-8 text. They share no state.
 */
#include "document/raw_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/utf8.h"

namespace palisade::document {

std::string RawText(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Bytes from 0x80 up take two bytes in UTF-8, so half as much again is set aside; the string
  // still grows if that is too little.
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
  // Ends a partial last line only: 1024 bytes give one break, 1025 give two, and empty input gives
  // one.
  if (column != 0 || bytes.empty()) text += "\r\n";
  return text;
}

std::string HexView(std::span<const std::uint8_t> bytes, std::size_t maxBytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t shown = std::min(bytes.size(), maxBytes);
  std::string text;
  // A full line takes 77 characters: 10 for the offset, 48 for hex, 2 spaces, 16 printable and the
  // line feed.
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
        // Blanks in place of missing bytes keep the printable column aligned on a short last line.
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return data;
  data.resize(limit);
  std::size_t filled = 0;
  // One read may return less than asked, so it repeats until the limit, end of file or an error;
  // bytes read before an error are kept.
  while (filled < limit) {
    const ssize_t n = ::read(fd, data.data() + filled, limit - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(filled);
  return data;
}

std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character, so only the others count. With "aéb" and
    // count 2, the cut falls at index 3, where "b" starts.
    if ((c & 0xC0) != 0x80) {
      if (chars == count) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace palisade::document
