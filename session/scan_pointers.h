#pragma once
// The "cli-scans" pointer file: which scan folder holds the fast scan of each source, one line per
// source: <source key> TAB <scan folder> TAB <log name> TAB <image size> TAB <image mtime ns>.
// The file is input from outside (another version, a damaged disk, a hand edit): a line that does
// not parse is dropped, the others stay.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisade::session {

struct ScanPointer {
  std::string key;
  std::string folder;  // ends in "/"
  std::string logName;
  std::uint64_t imageSize = 0;
  std::uint64_t imageTime = 0;
  friend bool operator==(const ScanPointer&, const ScanPointer&) = default;
};

[[nodiscard]] std::vector<ScanPointer> ParseScanPointers(std::string_view text);
// The file's text; a pointer whose fields hold a tab or line break is left out (it could not be
// read back as it was).
[[nodiscard]] std::string EncodeScanPointers(const std::vector<ScanPointer>& pointers);
// True when the pointer can be written and read back unchanged.
[[nodiscard]] bool Writable(const ScanPointer& pointer);

}  // namespace palisade::session
