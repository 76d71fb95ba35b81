#pragma once
// Windows only: UTF-8 paths and texts of the core as the UTF-16 the wide Win32 calls take, and back.

#if defined(_WIN32)

#include <string>
#include <string_view>

#include "platform/utf16_text.h"

namespace palisade {

[[nodiscard]] inline std::wstring Wide(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

[[nodiscard]] inline std::string Narrow(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// "C:\Users\a" -> "C:/Users/a": the core splits paths at "/", which Windows takes as well.
[[nodiscard]] inline std::string WithForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace palisade

#endif
