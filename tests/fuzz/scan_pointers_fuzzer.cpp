// The "cli-scans" pointer file as a damaged or hand-edited one may hold it: whatever parses is
// written back and read again unchanged, and nothing with a tab or line break inside a field gets
// through. Seed corpus/scan_pointers_fuzzer/two_sources: an image and a drive line, one line cut
// short and one with a size that is not a number, written by hand.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/scan_pointers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade::session;
  const std::vector<ScanPointer> pointers = ParseScanPointers(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const ScanPointer& p : pointers) {
    if (!Writable(p)) std::abort();
  }
  if (ParseScanPointers(EncodeScanPointers(pointers)) != pointers) std::abort();
  return 0;
}
