// Documents and archives found on a damaged card are previewed by reading their ZIP members and
// XML directly: any bytes must give some text or none, never a fault or a read out of bounds.

#include <algorithm>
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

  // The XML reader on the raw bytes, as a damaged member would reach it: read whole, and read as a
  // stream in pieces of every size (the first byte says how large), it gives the same tokens.
  using palisade::document::XmlReader;
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 17;
  std::size_t offset = 0;
  XmlReader xml(whole);
  XmlReader stream([&](char* buffer, std::size_t room) {
    const std::size_t n = std::min({room, piece, whole.size() - offset});
    std::copy_n(whole.data() + offset, n, buffer);
    offset += n;
    return n;
  });
  for (int i = 0; i < 100000; ++i) {
    const auto token = xml.Next();
    if (stream.Next() != token) __builtin_trap();
    if (token == XmlReader::Token::kEndOfInput) break;
    if (token == XmlReader::Token::kText && xml.Text() != stream.Text()) __builtin_trap();
    if (token != XmlReader::Token::kText && xml.Name() != stream.Name()) __builtin_trap();
    if (token == XmlReader::Token::kStart && xml.Attribute("r") != stream.Attribute("r")) __builtin_trap();
  }
  return 0;
}
