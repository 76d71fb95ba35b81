#pragma once
// UTF-8 <-> UTF-16 for the wide text fields of stored files. Linux paths are bytes and need not be
// valid UTF-8: a byte that starts no valid sequence is kept as the lone surrogate U+DC00 + byte,
// and turns back into that byte, so every path survives the round trip unchanged.

#include <string>
#include <string_view>

namespace palisade {

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
// Pairs become their character, U+DC80..U+DCFF their byte, other lone surrogates U+FFFD.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace palisade
