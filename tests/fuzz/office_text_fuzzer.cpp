// Documents and archives found on a damaged card are previewed by reading their ZIP members and
// XML directly: any bytes must give some text or none, never a fault or a read out of bounds.

#include <cstdint>
#include <string>
#include <string_view>

#include "document/archive_reader.h"
#include "document/office_text.h"
#include "document/xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::string text;
  (void)palisade::document::WordprocessingText(bytes, 2048, text);
  palisade::document::CellGrid cells;
  (void)palisade::document::SpreadsheetCells(bytes, 10, 10, cells);
  (void)palisade::document::PresentationText(bytes, 20, 65536, text);
  std::string listing;
  palisade::document::ListingLimits limits;
  limits.maxEntries = 1000;
  limits.maxMilliseconds = 2000;
  (void)palisade::document::ListArchive(bytes, listing, limits);

  // The XML reader on the raw bytes, as a damaged member would reach it.
  palisade::document::XmlReader xml(std::string_view(reinterpret_cast<const char*>(data), size));
  for (int i = 0; i < 100000; ++i) {
    const auto token = xml.Next();
    if (token == palisade::document::XmlReader::Token::kEndOfInput) break;
    if (token == palisade::document::XmlReader::Token::kStart) (void)xml.Attribute("r");
  }
  return 0;
}
