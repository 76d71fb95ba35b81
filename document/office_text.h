#pragma once
// Text out of OOXML (docx, xlsx, pptx) and ODF (odt, ods, odp) files: ZIP archives of XML parts.
// Every function reads the archive from memory and gives what it found; false when the data holds
// none of the parts the format needs (the caller then tries the next way, or shows raw bytes).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace palisade::document {

using Bytes = std::span<const std::uint8_t>;

// The body text of a word-processing document, paragraphs ended by "\n".
[[nodiscard]] bool WordprocessingText(Bytes zip, std::string& text);

// The cells of the first sheet of a workbook, at most maxRows x maxColumns of the used range
// (counted from its first used row and column), as displayed text; missing cells are "".
using CellGrid = std::vector<std::vector<std::string>>;
[[nodiscard]] bool SpreadsheetCells(Bytes zip, std::size_t maxRows, std::size_t maxColumns, CellGrid& cells);

// The text of each text frame of the first maxSlides slides, in slide order, each frame's text
// followed by "\n".
[[nodiscard]] bool PresentationText(Bytes zip, std::size_t maxSlides, std::string& text);

}  // namespace palisade::document
