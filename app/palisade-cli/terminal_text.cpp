/*
 * Works in one pass over the bytes: those of 0x80 and above are copied as they are, so UTF-8 names
 * survive, except a two-byte C1 control, which shrinks to one "?".
 */
#include "app/palisade-cli/terminal_text.h"

namespace palisade::cli {

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C2 85 matches; C2 A9 and a C2 that ends the text do not.
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      out += '?';
      if (c1) ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace palisade::cli
