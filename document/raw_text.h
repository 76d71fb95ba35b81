#pragma once
// How bytes that no converter can show are put into the preview panel: as text, one character per
// byte, or as a hex listing the user can switch to.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace palisade::document {

// The most a document whose conversion failed contributes to its raw text.
inline constexpr std::size_t kRawDocumentBytes = 8192;
// A line break after this many bytes.
inline constexpr std::size_t kRawLineBytes = 1024;

// Each byte becomes the character of the same code (0-255, so Latin-1, written as UTF-8), a zero
// byte ".", with "\r\n" after every 1024th byte; the text always ends with a line break.
[[nodiscard]] std::string RawText(std::span<const std::uint8_t> bytes);

// One line per 16 bytes: the offset (8 hex digits), the bytes in hex, and the printable ones as
// characters ("." for the rest). At most maxBytes are listed (a 20 MiB buffer would be 80 MB of
// text); the listing then ends with a line saying how many bytes were left out.
[[nodiscard]] std::string HexView(std::span<const std::uint8_t> bytes, std::size_t maxBytes = 1u << 20);

// The first `limit` bytes of the file at `path` (fewer when it is shorter; none when it cannot be
// read).
[[nodiscard]] std::string ReadFilePrefix(const std::string& path, std::size_t limit);

// The first `count` characters of UTF-8 text (a character never cut in two).
[[nodiscard]] std::string FirstCharacters(const std::string& text, std::size_t count);

}  // namespace palisade::document
