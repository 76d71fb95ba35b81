#pragma once
// Whether a destination folder takes Windows file names: always on Windows; on Linux when the
// folder is on a FAT, exFAT or NTFS file system, through the kernel's drivers or a FUSE daemon
// (fusefat, exfat-fuse, ntfs-3g): a card or a stick mounted here refuses ":", "?" ... or, for
// NTFS, would take names Windows cannot open.

#include <string>

namespace palisade {

// False when the folder cannot be looked at (then the system's own rules hold).
[[nodiscard]] bool FolderTakesWindowsNames(const std::string& folder);

}  // namespace palisade
