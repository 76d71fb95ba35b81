#pragma once
// Where recovered files go: the rules every front end shares. Names come from the scanned medium
// and are untrusted: whatever a damaged or crafted volume holds, a copy lands inside the
// destination the user chose, and never replaces a file that is already there.

#include <cstdint>
#include <string>
#include <string_view>

namespace palisade {

// Longest name one path component may have here.
inline constexpr std::size_t kMaxComponentBytes = 255;

// A found name made safe as one path component: "/" and NUL become "_", "." and ".." become "_"
// and "__", an empty name "_"; a name longer than kMaxComponentBytes is shortened in front of its
// extension, at a UTF-8 character boundary.
[[nodiscard]] std::string SafeFileName(std::string_view name);

// A folder path as GetFolderPath gives it ("DCIM/100CANON/"), each folder name made safe and
// empty ones dropped; "" or a text ending in "/".
[[nodiscard]] std::string SafeFolderPath(std::string_view folderPath);

// path itself when nothing exists there, else the first free "base(1).ext", "base(2).ext" ... in
// the same folder (the extension is the text from the name's last ".").
[[nodiscard]] std::string UniquePath(const std::string& path);

// The number of "/" in the destination, a "/" in its last position not counted.
[[nodiscard]] std::int32_t BaseDepth(std::string_view destination);

// The base depth to pass to Recover with target, for a record whose folder path (GetFolderPath) is
// folderPath: an engine that counts the "/" of each folder's path then lists a recovered folder's
// children at that folder's own depth on the volume, whatever the destination's shape.
[[nodiscard]] std::int32_t RecoverBaseDepth(std::string_view target, std::string_view folderPath);

// The destination folder without its trailing "/" (one is removed; "/" itself stays).
[[nodiscard]] std::string TrimDestination(std::string_view destination);

// destination / category folder of the name ("photo" ... "others") / name, made unique.
[[nodiscard]] std::string CategoryDestination(std::string_view destination, std::string_view name);

// destination / folder path / name (the record's folders on the medium), made unique.
[[nodiscard]] std::string FolderDestination(std::string_view destination, std::string_view folderPath,
                                            std::string_view name);

// Creates a folder and its missing parents with the usual permissions; an existing folder is fine.
// 0 or a code.
[[nodiscard]] std::int32_t CreateDestinationFolders(const std::string& path);

// True when destination (or its nearest existing parent) lies on the block device `source`, or on
// a partition of it, or, for an image file `source`, inside a mount of that image (FUSE or loop
// device): copying there could overwrite what is being recovered. Paths that cannot be looked at
// give false.
[[nodiscard]] bool DestinationOnSource(const std::string& source, const std::string& destination);

}  // namespace palisade
