#pragma once
// Where recovered files go: the rules every front end shares. Names come from the scanned medium
// and are untrusted: whatever a damaged or crafted volume holds, a copy lands inside the
// destination the user chose, and never replaces a file that is already there.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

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
// a partition of it, or, for an image file `source`, inside a mount of that image (FUSE, a loop
// device, or a mount made from a loop device backed by it), or inside any FUSE mount whose daemon
// holds the source open: copying there could overwrite what is being recovered. Paths that cannot
// be looked at give false.
[[nodiscard]] bool DestinationOnSource(const std::string& source, const std::string& destination);

// Creating what a recovery writes. Every recovered file and folder is made through these, which
// walk a target path one folder at a time through descriptors, from "/" (from the working folder
// for a relative path): each folder is made with mkdirat where it is missing and opened with
// O_NOFOLLOW, and the file is created with O_CREAT|O_EXCL|O_NOFOLLOW. A symbolic link met on the
// way is an error for that one file (kErrorStoppedOnSymlink), never followed, so a link planted in
// the destination cannot send a copy elsewhere, and no existing file is ever opened for writing.
// Because no link is followed at all, a target must start with the destination in its resolved
// form: PrepareDestination gives it, once, before the first copy.

// One mode for every recovered file and folder; the umask applies, as for any new file.
inline constexpr mode_t kRecoveredFileMode = 0666;
inline constexpr mode_t kRecoveredFolderMode = 0777;

// Creates the destination the user chose, with its missing parents (links in the path given are
// followed: they are the user's own choice), and gives its absolute path with no link left in it.
// Build every target from `resolved`. 0 or a code (kErrorAlreadyExists when a file is in the way).
[[nodiscard]] std::int32_t PrepareDestination(const std::string& destination, std::string& resolved);

// Opens the folder `path` (kept open as an O_PATH descriptor), making it and its missing parents
// on the way. An existing folder is used as it is: a folder recovered twice merges. 0, or
// kErrorStoppedOnSymlink, kErrorAlreadyExists (a non-folder in the way), or the system's code.
[[nodiscard]] std::int32_t OpenRecoveryFolder(const std::string& path, UniqueFd& folder);

// One recovered file, created new: never a file that was already there.
class RecoveredFile {
 public:
  // Creates `target` (missing folders on the way are made as OpenRecoveryFolder does), or, when
  // that name is taken by anything, the first free "name(1).ext", "name(2).ext" ... beside it, the
  // extension being the text from the name's last "."; a link that holds the name is passed over,
  // not followed. Open for reading and writing. 0 or a code; on failure nothing was created.
  [[nodiscard]] std::int32_t Create(const std::string& target);

  [[nodiscard]] int Fd() const { return m_file.Get(); }
  // Where the file was created: the target, or the counted name beside it.
  [[nodiscard]] const std::string& Path() const { return m_path; }
  // Closes the file; 0 or the close's code (a full destination may show only here).
  [[nodiscard]] std::int32_t Close();
  // Closes and deletes the file: a copy that failed or was stopped leaves nothing half-written.
  // Removes exactly the file Create made, through its folder's descriptor.
  void Remove();

 private:
  UniqueFd m_folder;
  UniqueFd m_file;
  std::string m_name;
  std::string m_path;
};

// Which extensions a preview copies into a named file: the preview document list (the file-system
// engines), or the document and archive categories (the carver).
enum class PreviewDocuments { kPreviewList, kCategoryLists };

// Where the preview of a found file named `name` is written, inside `folder` (the ScanLog folder,
// with or without its final "/"): audio and video to "tmp.avi", else pictures to "tmp.jpg", else
// documents under their own name made safe; "" when the data goes to the caller's memory instead,
// also when the path would reach kPreviewPathLimit bytes.
inline constexpr std::size_t kPreviewPathLimit = 260;
[[nodiscard]] std::string PreviewFilePath(std::string_view folder, std::string_view name, PreviewDocuments documents);

// Replaces the preview file `path`: whatever is there is removed, then the file is created anew
// with O_CREAT|O_EXCL|O_NOFOLLOW, readable by the user alone (the folder is made if missing).
[[nodiscard]] std::int32_t CreatePreviewFile(const std::string& path, UniqueFd& file);

}  // namespace palisade
