// Names and paths in report.xml come from damaged file systems: whatever their bytes, the escaped
// text must hold only what XML 1.0 allows as character data, and must give the bytes back exactly
// when its entities and marks are undone (nothing dropped, no two names written alike).

#include <cstdint>
#include <string>
#include <string_view>

#include "session/dfxml_report.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// The code point of the UTF-8 sequence at text[i] (well-formed: the output must be), its length.
std::size_t Decode(std::string_view text, std::size_t i, char32_t& code) {
  const auto c = static_cast<unsigned char>(text[i]);
  const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) Fail();
  code = length == 1 ? c : c & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) Fail();
    code = (code << 6) | (next & 0x3F);
  }
  return length;
}

bool XmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

unsigned Hex(std::string_view digits) {
  unsigned value = 0;
  for (const char d : digits) {
    const int v = d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
    if (v < 0) Fail();
    value = value * 16 + static_cast<unsigned>(v);
  }
  return value;
}

// A code point as UTF-8, surrogates too (the way a name holding one reached the writer).
void Encode(std::string& out, unsigned c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = palisade::session::DfxmlText(input);
  std::string back;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Decode(text, i, code);
    if (!XmlChar(code) || code == '<' || code == '>' || code == '"' || code == '\r') Fail();
    const std::string_view rest = std::string_view(text).substr(i);
    if (code == '&') {
      const std::size_t semi = rest.find(';');
      if (semi == std::string_view::npos) Fail();
      const std::string_view entity = rest.substr(0, semi + 1);
      if (entity == "&amp;") back += '&';
      else if (entity == "&lt;") back += '<';
      else if (entity == "&gt;") back += '>';
      else if (entity == "&quot;") back += '"';
      else if (entity == "&#13;") back += '\r';
      else Fail();
      i += entity.size();
    } else if (rest.starts_with("\\u{") || rest.starts_with("\\x{")) {
      const std::size_t close = rest.find('}');
      if (close == std::string_view::npos) Fail();
      const unsigned value = Hex(rest.substr(3, close - 3));
      if (rest[1] == 'x') back.push_back(static_cast<char>(value));
      else Encode(back, value);
      i += close + 1;
    } else {
      back.append(rest.substr(0, length));
      i += length;
    }
  }
  if (back != input) Fail();
  return 0;
}
