#pragma once
// A found name as one path component: names come from the scanned medium and are untrusted, so
// whatever a damaged or crafted volume holds, a file named after it lands in the folder meant.

#include <cstddef>
#include <string>
#include <string_view>

namespace palisade {

// Longest name one path component may have here.
inline constexpr std::size_t kMaxComponentBytes = 255;

// A found name made safe as one path component: "/", NUL and the other control characters (below
// 0x20, and 0x7F) become "_", "." and ".." become "_" and "__", an empty name "_"; a name longer than kMaxComponentBytes is shortened in front of its
// extension, at a UTF-8 character boundary.
[[nodiscard]] std::string SafeFileName(std::string_view name);

// A folder path as GetFolderPath gives it ("DCIM/100CANON/"), each folder name made safe and
// empty ones dropped; "" or a text ending in "/".
[[nodiscard]] std::string SafeFolderPath(std::string_view folderPath);

}  // namespace palisade
