#pragma once
// The file layer: every file, folder and descriptor call of the core goes through here, so the
// same code runs on POSIX systems and on Windows. Paths are UTF-8 ("/" separates on both; Windows
// also takes "\"). Results are the codes of platform/error_codes.h. Files are always binary, sizes
// and offsets always 64-bit, and every handle is closed on exec on POSIX and not inherited on
// Windows, where files are opened with every share flag (FILE_SHARE_DELETE too, so an open file
// can be removed or renamed over). No name here is one that windows.h makes a macro (ReplaceFile,
// DeleteFile, MoveFile ...).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace palisade {

// What a handle holds: a descriptor on POSIX, a HANDLE's value on Windows. Borrowed handles are
// passed as this type; owned ones live in a FileHandle.
#ifdef _WIN32
using NativeHandle = std::intptr_t;
#else
using NativeHandle = int;
#endif
inline constexpr NativeHandle kNoHandle = -1;

// A move-only owner of one open file, folder or descriptor: closed on every path.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeHandle handle) : m_handle(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, kNoHandle)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_handle, kNoHandle));
    return *this;
  }
  ~FileHandle() { Reset(); }

  [[nodiscard]] NativeHandle Get() const { return m_handle; }
  [[nodiscard]] bool Valid() const { return m_handle >= 0; }
  explicit operator bool() const { return Valid(); }
  NativeHandle Release() { return std::exchange(m_handle, kNoHandle); }
  void Reset(NativeHandle handle = kNoHandle);
  // Closes now; 0 or the close's code (a full disk may show only here).
  [[nodiscard]] std::int32_t Close();

 private:
  NativeHandle m_handle = kNoHandle;
};

enum class FileAccess : std::uint8_t { kRead, kWrite, kReadWrite };

struct OpenOptions {
  FileAccess access = FileAccess::kRead;
  bool create = false;       // make the file when it is missing
  bool exclusive = false;    // with create: kErrorFileExists when anything holds the name
  bool truncate = false;     // cut an existing file to 0 bytes
  bool noFollow = false;     // a link as the last component is refused, never followed
  bool nonBlocking = false;  // a FIFO or a device there never waits (POSIX)
  bool unbuffered = false;   // bypass the system's cache (O_DIRECT, FILE_FLAG_NO_BUFFERING)
  std::uint32_t mode = 0666; // permissions of a created file (POSIX; the umask applies)
};

[[nodiscard]] std::int32_t OpenFile(const std::string& path, const OpenOptions& options, FileHandle& out);

// Read-only, links followed unless noFollow.
[[nodiscard]] std::int32_t OpenForReading(const std::string& path, FileHandle& out, bool noFollow = false);

// A new file for reading and writing; kErrorFileExists when the name is taken (a link included:
// it is never followed).
[[nodiscard]] std::int32_t CreateNewFile(const std::string& path, FileHandle& out, std::uint32_t mode = 0666);

// At most count bytes at offset; got = 0 means the end. An interrupted read is retried. The
// handle's position stays on POSIX; on Windows it moves (do not mix with ReadSome on one handle).
[[nodiscard]] std::int32_t ReadAt(NativeHandle file, void* buffer, std::size_t count, std::uint64_t offset,
                                  std::size_t& got);
// Reads on until count bytes or the end: got < count only at the end.
[[nodiscard]] std::int32_t ReadFullyAt(NativeHandle file, void* buffer, std::size_t count, std::uint64_t offset,
                                       std::size_t& got);
// At most count bytes from the handle's position, which moves on; got = 0 means the end.
[[nodiscard]] std::int32_t ReadSome(NativeHandle file, void* buffer, std::size_t count, std::size_t& got);

// 0 when every byte was written (short writes are continued, interrupted ones retried); the
// system's code, or kErrorWriteFault when it wrote nothing.
[[nodiscard]] std::int32_t WriteAll(NativeHandle file, const void* data, std::size_t count);
// The same at a byte offset, leaving the handle's position alone.
[[nodiscard]] std::int32_t WriteAllAt(NativeHandle file, const void* data, std::size_t count, std::uint64_t offset);

[[nodiscard]] std::int32_t FileSize(NativeHandle file, std::uint64_t& bytes);
// Cuts or extends (with zeros) the file to bytes.
[[nodiscard]] std::int32_t SetFileSize(NativeHandle file, std::uint64_t bytes);

// Puts the file's data on the medium (fdatasync; FlushFileBuffers).
[[nodiscard]] std::int32_t FlushData(NativeHandle file);
// The data and every attribute (fsync; FlushFileBuffers).
[[nodiscard]] std::int32_t FlushAll(NativeHandle file);
// Puts a folder's entries on the medium, so a rename inside it lasts (fsync of the folder; on
// Windows the file system journals them and there is nothing to do).
void FlushFolder(const std::string& path);

// An exclusive lock of the whole file, held until the handle closes. wait = false: kErrorBusy at
// once when another handle holds it.
[[nodiscard]] std::int32_t LockExclusive(NativeHandle file, bool wait);

enum class FileKind : std::uint8_t { kRegular, kFolder, kLink, kBlockDevice, kCharDevice, kFifo, kSocket, kOther };

// Which file a name leads to: equal for two names of one file, different for different files
// (device and inode; volume serial number and file index on Windows).
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// A time in seconds and nanoseconds since 1970-01-01 UTC.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool keep = false;  // in SetFileTimes: leave this time as it is
  bool operator==(const FileTime&) const = default;
};
inline constexpr FileTime kKeepTime{0, 0, true};

struct FileTimes {
  FileTime accessed = kKeepTime;
  FileTime modified = kKeepTime;
};

struct FileInfo {
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;
  FileTime modified;
  FileTime accessed;
  FileId id;
  std::uint32_t permissions = 0;  // the mode's low 12 bits (POSIX); 0666 or 0444 on Windows
};

// Of the path itself: a link is reported as a link (lstat). A trailing separator is allowed.
[[nodiscard]] std::int32_t StatNoFollow(const std::string& path, FileInfo& info);
// Of what the path leads to, links followed (stat).
[[nodiscard]] std::int32_t StatFollow(const std::string& path, FileInfo& info);
[[nodiscard]] std::int32_t StatHandle(NativeHandle file, FileInfo& info);
// True when something (a dangling link too) holds the name.
[[nodiscard]] bool PathExists(const std::string& path);

// Renames from over to, replacing a file there in one step.
[[nodiscard]] std::int32_t RenameReplacing(const std::string& from, const std::string& to);
// Removes a file (or a link, never what it leads to); an open file can be removed on every system.
[[nodiscard]] std::int32_t RemoveFile(const std::string& path);
// Removes an empty folder.
[[nodiscard]] std::int32_t RemoveFolder(const std::string& path);
// Removes what is at path, a folder with everything in it; a link is removed, never followed.
// For the program's own work folders: what cannot be removed is left.
void RemoveTree(const std::string& path);
// Makes one folder; kErrorFileExists (or kErrorAlreadyExists on Windows) when the name is taken.
[[nodiscard]] std::int32_t MakeFolder(const std::string& path, std::uint32_t mode = 0777);
// The names in a folder without "." and "..", in the system's order.
[[nodiscard]] std::int32_t ListFolder(const std::string& path, std::vector<std::string>& names);
// The absolute path with no link and no "." or ".." left in it (realpath).
[[nodiscard]] std::int32_t ResolvePath(const std::string& path, std::string& resolved);
// A new file named prefix + six random characters, made as CreateNewFile makes one but readable by
// the user alone (mkstemp); path is its name.
[[nodiscard]] std::int32_t CreateUniqueFile(const std::string& prefix, FileHandle& out, std::string& path);
// Sets an open file's permissions (fchmod; on Windows nothing to do: 0).
[[nodiscard]] std::int32_t SetPermissions(NativeHandle file, std::uint32_t mode);
// 0 when files can be made in the folder at path (access W_OK|X_OK on POSIX; on Windows its
// existence as a folder: rights show only when a file is made), else the code of why not.
[[nodiscard]] std::int32_t CheckWritableFolder(const std::string& path);
// Sets the times of the file at path; a link there is changed itself, never what it leads to.
[[nodiscard]] std::int32_t SetFileTimes(const std::string& path, const FileTimes& times);

// Walking a folder tree without following links. A FolderHandle is an open folder that names are
// looked up in: through the descriptor on POSIX (the openat family), so a folder renamed or
// replaced by a link meanwhile changes nothing; on Windows the handle pins the folder (it cannot be
// renamed or removed while open) and names are joined to its path.
struct FolderHandle {
  FileHandle handle;
  std::string path;
  // Windows: the folders above, held open as long as this one is, so that none of them can be
  // renamed or replaced by a junction while names are joined to the path (unused on POSIX).
  std::shared_ptr<const FolderHandle> above;
  [[nodiscard]] bool Valid() const { return handle.Valid(); }
  void Reset() {
    handle.Reset();
    path.clear();
    above.reset();
  }
};

// Every name given with a folder is one component: a path, "." or ".." (on Windows also a name
// with "\" or ":", which would name a stream) is kErrorInvalidName.

// The folder at path; links on the way are followed (the caller's own choice of place).
[[nodiscard]] std::int32_t OpenFolder(const std::string& path, FolderHandle& out);
// The folder `name` inside parent, made first (with mode) when it is missing and create is set.
// A link or a reparse point there is kErrorStoppedOnSymlink, never followed; anything else that is
// not a folder kErrorAlreadyExists.
[[nodiscard]] std::int32_t OpenFolderIn(const FolderHandle& parent, const std::string& name, bool create,
                                        std::uint32_t mode, FolderHandle& out);
// A new file `name` inside folder for reading and writing; kErrorFileExists when anything (a link
// included) holds the name.
[[nodiscard]] std::int32_t CreateNewFileIn(const FolderHandle& folder, const std::string& name, std::uint32_t mode,
                                           FileHandle& out);
// Of the entry itself, never followed; kErrorFileNotFound when nothing holds the name.
[[nodiscard]] std::int32_t StatIn(const FolderHandle& folder, const std::string& name, FileInfo& info);
// Removes the entry (isFolder: an empty folder), never what a link leads to.
[[nodiscard]] std::int32_t RemoveIn(const FolderHandle& folder, const std::string& name, bool isFolder);
[[nodiscard]] std::int32_t SetFileTimesIn(const FolderHandle& folder, const std::string& name, const FileTimes& times);
[[nodiscard]] std::int32_t ListFolderIn(const FolderHandle& folder, std::vector<std::string>& names);

}  // namespace palisade
