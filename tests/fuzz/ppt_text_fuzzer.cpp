// An old PowerPoint file from a damaged card is searched for its text records: any bytes must give
// some text or none, never a fault, a read out of bounds or more characters than asked for.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "document/ppt_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  (void)palisade::document::PowerPointRecordsText(std::span<const std::uint8_t>(data, size), 300, text);
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 300) std::abort();
  return 0;
}
