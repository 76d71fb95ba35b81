// The pointer file of the fast scans (one line per source: key, scan folder, log name, image size
// and time, tab-separated), as a damaged or hand-edited file may hold it: every line parses or is
// dropped, and what parsed is written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/scan_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade::session;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<ScanPointer> pointers = ParseScanPointers(text);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (pointers.size() > lines + 1) std::abort();
  if (ParseScanPointers(FormatScanPointers(pointers)) != pointers) std::abort();
  return 0;
}
