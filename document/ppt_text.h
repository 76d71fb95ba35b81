#pragma once
// The slide text of an old binary PowerPoint file when no converter reads it (a damaged compound
// file, or catppt gives up): its text records found where they lie in the file. A record starts
// with version/instance 0, its type (0x0FA0 text in UTF-16LE, 0x0FA8 text in 8-bit characters)
// and its length; each is one paragraph run, "\r" between paragraphs. A file whose streams are
// not stored in order may give a text cut at a sector's end, never bytes that are not text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace palisade::document {

// Appends the text records' text, a record a line, as UTF-8, up to maxCharacters characters;
// false when the bytes hold no text record.
[[nodiscard]] bool PowerPointRecordsText(std::span<const std::uint8_t> file, std::size_t maxCharacters, std::string& out);

}  // namespace palisade::document
