#pragma once
// Text out of OOXML (docx, xlsx, pptx) and ODF (odt, ods, odp) files: ZIP archives of XML parts.
// Every function reads the archive from memory, inflating and parsing each part as a stream, and
// stops as soon as it has what the preview shows; a crafted part that inflates to gigabytes, or a
// sheet whose 100,000 cells all name one long string, is read in bounded memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace palisade::document {

using Bytes = std::span<const std::uint8_t>;

enum class OfficeRead {
  kRead,           // the text (or cells) found
  kNotThisFormat,  // none of the parts the format needs (the caller then tries the next way)
  kTooLarge,       // the reader would have needed more than kOfficeMemoryBudget
};

// The most one reading may hold at once (beyond the archive itself): the XML being parsed, the
// text and the cells kept.
inline constexpr std::size_t kOfficeMemoryBudget = 64u << 20;
// The most of one cell's text kept.
inline constexpr std::size_t kCellTextBytes = 1024;

// The body text of a word-processing document, paragraphs ended by "\n": at least its first
// maxCharacters characters (more when the text is shorter), the reading ends there.
[[nodiscard]] OfficeRead WordprocessingText(Bytes zip, std::size_t maxCharacters, std::string& text);

// The cells of the first sheet of a workbook, at most maxRows x maxColumns of the used range
// (counted from its first used row and column), as displayed text (each at most kCellTextBytes);
// missing cells are "".
using CellGrid = std::vector<std::vector<std::string>>;
[[nodiscard]] OfficeRead SpreadsheetCells(Bytes zip, std::size_t maxRows, std::size_t maxColumns, CellGrid& cells);

// The text of each text frame of the first maxSlides slides, in slide order, each frame's text
// followed by "\n"; the reading ends once maxCharacters characters are out.
[[nodiscard]] OfficeRead PresentationText(Bytes zip, std::size_t maxSlides, std::size_t maxCharacters,
                                          std::string& text);

}  // namespace palisade::document
