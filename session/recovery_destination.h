#pragma once
// Where recovered files go: the rules every front end shares, and the only code that makes them. Names come from the scanned medium
// and are untrusted: whatever a damaged or crafted volume holds, a copy lands inside the
// destination the user chose, and never replaces a file that is already there.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/found_name.h"
#include "platform/file.h"

namespace palisade {

// path itself when nothing exists there, else the first free "base(1).ext", "base(2).ext" ... in
// the same folder (the extension is the text from the name's last ".").
[[nodiscard]] std::string UniquePath(const std::string& path);

// The destination folder without its trailing "/" (one is removed; "/" itself stays).
[[nodiscard]] std::string TrimDestination(std::string_view destination);

// The name rules of the file system the destination folder is on (Windows rules on a FAT, exFAT
// or NTFS folder, and always on Windows).
[[nodiscard]] NameRules DestinationNameRules(std::string_view destination);

// destination / category folder of the name ("photo" ... "others") / name, made unique.
[[nodiscard]] std::string CategoryDestination(std::string_view destination, std::string_view name);

// destination / folder path / name (the record's folders on the medium), made unique.
[[nodiscard]] std::string FolderDestination(std::string_view destination, std::string_view folderPath,
                                            std::string_view name);

// Creates a folder and its missing parents with the usual permissions; an existing folder is fine.
// 0 or a code.
[[nodiscard]] std::int32_t CreateDestinationFolders(const std::string& path);

// True when destination (or its nearest existing parent) lies on the block device `source`, or on
// a partition of it, or, for an image file `source`, inside a mount of that image (FUSE, a loop
// device, or a mount made from a loop device backed by it), or inside any FUSE mount whose daemon
// holds the source open: copying there could overwrite what is being recovered. Paths that cannot
// be looked at give false.
[[nodiscard]] bool DestinationOnSource(const std::string& source, const std::string& destination);

// Creating what a recovery writes. Every recovered file and folder is made through these, which
// walk a target path one folder at a time through open folders (platform/file.h), from the root
// (from the working folder for a relative path): each folder is made where it is missing and
// opened without following a link, and the file is created new, never through a link. A symbolic
// link (on Windows any reparse point: a junction too) met on the way is an error for that one file
// (kErrorStoppedOnSymlink), never followed, so a link planted in the destination cannot send a copy
// elsewhere, and no existing file is ever opened for writing.
// Because no link is followed at all, a target must start with the destination in its resolved
// form: PrepareDestination gives it, once, before the first copy.

// One mode for every recovered file and folder; the umask applies, as for any new file.
inline constexpr std::uint32_t kRecoveredFileMode = 0666;
inline constexpr std::uint32_t kRecoveredFolderMode = 0777;

// Creates the destination the user chose, with its missing parents (links in the path given are
// followed: they are the user's own choice), and gives its absolute path with no link left in it.
// Build every target from `resolved`. 0 or a code (kErrorAlreadyExists when a file is in the way).
[[nodiscard]] std::int32_t PrepareDestination(const std::string& destination, std::string& resolved);

// Opens the folder `path` (kept open), making it and its missing parents on the way. An existing
// folder is used as it is: a folder recovered twice merges. 0, or kErrorStoppedOnSymlink,
// kErrorAlreadyExists (a non-folder in the way), or the system's code.
[[nodiscard]] std::int32_t OpenRecoveryFolder(const std::string& path, FolderHandle& folder);

// One recovered file, created new: never a file that was already there.
class RecoveredFile {
 public:
  // Creates `target` (missing folders on the way are made as OpenRecoveryFolder does), or, when
  // that name is taken by anything, the first free "name(1).ext", "name(2).ext" ... beside it, the
  // extension being the text from the name's last "."; a link that holds the name is passed over,
  // not followed. Open for reading and writing. 0 or a code; on failure nothing was created.
  [[nodiscard]] std::int32_t Create(const std::string& target);

  [[nodiscard]] NativeHandle Fd() const { return m_file.Get(); }
  // Where the file was created: the target, or the counted name beside it.
  [[nodiscard]] const std::string& Path() const { return m_path; }
  // Takes the open file over (Remove and SetTimes still work by name).
  [[nodiscard]] FileHandle TakeFile() { return std::move(m_file); }
  // Closes the file; 0 or the close's code (a full destination may show only here).
  [[nodiscard]] std::int32_t Close();
  // Closes and deletes the file: a copy that failed or was stopped leaves nothing half-written.
  // Removes exactly the file Create made, through its open folder.
  void Remove();
  // Sets the file's access and modification times (kKeepTime leaves one), through its open
  // folder, also once closed; 0 or a code.
  [[nodiscard]] std::int32_t SetTimes(const FileTimes& times) const;

 private:
  FolderHandle m_folder;
  FileHandle m_file;
  std::string m_name;
  std::string m_path;
};

}  // namespace palisade
