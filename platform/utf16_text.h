#pragma once
// UTF-8 <-> UTF-16, the one codec for every UTF-16 text the system meets: long names of FAT and
// exFAT entries, NTFS file names, and the wide text fields of stored files.
//
// Linux paths are bytes and need not be valid UTF-8: Utf8ToUtf16 keeps a byte that starts no valid
// sequence as the lone surrogate U+DC00 + byte, and Utf16ToUtf8 turns that back into the byte
// (LoneSurrogate::kByte), so every path survives the round trip unchanged. Names read off a volume
// hold no such bytes: their lone surrogates all become U+FFFD (LoneSurrogate::kReplace).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace palisade {

enum class LoneSurrogate {
  kByte,     // U+DC80..U+DCFF give back their byte, other lone surrogates U+FFFD
  kReplace,  // every lone surrogate U+FFFD
};

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
// Pairs become their character, lone surrogates as `lone` says. The text stops before the first
// character that would take it past maxBytes.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text, LoneSurrogate lone = LoneSurrogate::kByte,
                                      std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
// The units of UTF-16LE bytes (an odd last byte is left out).
[[nodiscard]] std::u16string Utf16LeUnits(std::span<const std::uint8_t> bytes);

}  // namespace palisade
