#pragma once
// Whether a destination folder takes Windows file names: always on Windows; on Linux when the
// folder is on a FAT, exFAT or NTFS file system (a card or a stick mounted here refuses ":", "?"
// ... or, for NTFS, would make names Windows cannot open).

#include <string>

namespace palisade {

// False when the folder cannot be looked at (then the system's own rules hold).
[[nodiscard]] bool FolderTakesWindowsNames(const std::string& folder);

}  // namespace palisade
