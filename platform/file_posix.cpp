/*
 * Implements the file layer with POSIX and Linux calls. Path functions hand the name straight to
 * the system, while the functions ending in In look up a single component relative to an open
 * folder's descriptor, so they keep working on that folder even if its path changes. Stat results
 * pass through one converter and open options through another, and a failed call's errno is
 * translated at once, before a later call can overwrite it. Ownership of descriptors rests with
 * FileHandle, except for the directory streams, which the shared listing helper closes.
 */
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade {

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISLNK(mode)) return FileKind::kLink;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.kind = KindOf(st.st_mode);
  // st_size is signed; a negative value becomes 0 instead of a huge unsigned number.
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.modified = {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  info.accessed = {static_cast<std::int64_t>(st.st_atim.tv_sec), static_cast<std::uint32_t>(st.st_atim.tv_nsec)};
  info.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // The mask keeps the nine rwx bits plus setuid, setgid and sticky, and drops the file type bits.
  info.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  return info;
}

timespec TimespecOf(const FileTime& time) {
  timespec t{};
  if (time.keep) {
    // UTIME_OMIT in the nanoseconds tells utimensat to leave this time unchanged; the seconds are
    // then ignored.
    t.tv_nsec = UTIME_OMIT;
    return t;
  }
  t.tv_sec = static_cast<time_t>(time.seconds);
  t.tv_nsec = static_cast<long>(time.nanoseconds);
  return t;
}

int FlagsOf(const OpenOptions& options) {
  int flags = O_CLOEXEC;
  switch (options.access) {
    case FileAccess::kRead: flags |= O_RDONLY; break;
    case FileAccess::kWrite: flags |= O_WRONLY; break;
    case FileAccess::kReadWrite: flags |= O_RDWR; break;
  }
  if (options.create) flags |= O_CREAT;
  // POSIX leaves O_EXCL without O_CREAT undefined, so exclusive has no effect unless create is set
  // too.
  if (options.create && options.exclusive) flags |= O_EXCL;
  if (options.truncate) flags |= O_TRUNC;
  if (options.noFollow) flags |= O_NOFOLLOW;
  if (options.nonBlocking) flags |= O_NONBLOCK;
  // With O_DIRECT the caller's buffers, lengths and offsets usually have to be aligned; nothing in
  // this layer aligns them.
  if (options.unbuffered) flags |= O_DIRECT;
  return flags;
}

// A name looked up inside an open folder is one component: never a path, "." or "..".
bool IsOneComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Takes over dir and closes it whether the listing succeeds or not. After a read error, names
// keeps the entries found so far.
std::int32_t ReadNames(DIR* dir, std::vector<std::string>& names) {
  names.clear();
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // start at 0.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // The code is taken before closedir, which may change errno.
  const std::int32_t rc = errno == 0 ? kErrorSuccess : LastErrorCode();
  ::closedir(dir);
  return rc;
}

}  // namespace

void FileHandle::Reset(NativeHandle handle) {
  // The result of this close is dropped; a writer that must learn of a late write error calls
  // Close instead.
  if (m_handle >= 0) ::close(m_handle);
  m_handle = handle;
}

std::int32_t FileHandle::Close() {
  if (m_handle < 0) return kErrorSuccess;
  // Release empties the owner before the close, so the destructor can't close the same number
  // again. That matters even after a failed close: Linux has then already freed the descriptor,
  // and another open may have been given its number.
  return ::close(Release()) == 0 ? kErrorSuccess : LastErrorCode();
}

std::int32_t OpenFile(const std::string& path, const OpenOptions& options, FileHandle& out) {
  // out is replaced in either case: a file it held is closed, and after a failed open it holds no
  // handle.
  out.Reset(::open(path.c_str(), FlagsOf(options), static_cast<mode_t>(options.mode)));
  return out.Valid() ? kErrorSuccess : LastErrorCode();
}

std::int32_t ReadAt(NativeHandle file, void* buffer, std::size_t count, std::uint64_t offset, std::size_t& got) {
  got = 0;
  for (;;) {
    // pread takes its own offset and leaves the descriptor's position alone, so users of one
    // handle don't disturb each other's reads.
    const ssize_t n = ::pread(file, buffer, count, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kErrorSuccess;
    }
    if (errno != EINTR) return LastErrorCode();
  }
}

std::int32_t ReadSome(NativeHandle file, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(file, buffer, count);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kErrorSuccess;
    }
    // EINTR means a signal came before any byte was read, so repeating the call loses nothing.
    if (errno != EINTR) return LastErrorCode();
  }
}

std::int32_t WriteAll(NativeHandle file, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // A count of 0 succeeds without calling write at all.
  while (count > 0) {
    const ssize_t n = ::write(file, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastErrorCode();
    }
    // Without this exit a write that makes no progress would loop forever.
    if (n == 0) return kErrorWriteFault;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return kErrorSuccess;
}

std::int32_t WriteAllAt(NativeHandle file, const void* data, std::size_t count, std::uint64_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const ssize_t n = ::pwrite(file, bytes, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastErrorCode();
    }
    if (n == 0) return kErrorWriteFault;
    bytes += n;
    count -= static_cast<std::size_t>(n);
    // The offset moves along with the data: if 4 of 10 bytes at offset 100 are written, the next
    // call writes 6 at 104.
    offset += static_cast<std::uint64_t>(n);
  }
  return kErrorSuccess;
}

std::int32_t FileSize(NativeHandle file, std::uint64_t& bytes) {
  bytes = 0;
  struct stat st {};
  if (::fstat(file, &st) != 0) return LastErrorCode();
  // For a block device Linux reports 0 here, not the device's capacity.
  bytes = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return kErrorSuccess;
}

std::int32_t SetFileSize(NativeHandle file, std::uint64_t bytes) {
  return ::ftruncate(file, static_cast<off_t>(bytes)) == 0 ? kErrorSuccess : LastErrorCode();
}

// fdatasync may skip attributes such as the modification time, but it does write a changed size,
// which is needed to read the data back.
std::int32_t FlushData(NativeHandle file) { return ::fdatasync(file) == 0 ? kErrorSuccess : LastErrorCode(); }

std::int32_t FlushAll(NativeHandle file) { return ::fsync(file) == 0 ? kErrorSuccess : LastErrorCode(); }

void FlushFolder(const std::string& path) {
  FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: a folder that can't be opened or flushed is passed over and the caller isn't
  // told.
  if (folder) (void)::fsync(folder.Get());
}

std::int32_t LockExclusive(NativeHandle file, bool wait) {
  for (;;) {
    // A flock lock belongs to the open file, not the process: duplicated descriptors share it,
    // while a second open of the same file conflicts even within one process. It is advisory, so
    // it holds back only those who also take the lock.
    if (::flock(file, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return kErrorSuccess;
    if (errno == EINTR) continue;
    // EWOULDBLOCK can come only from LOCK_NB, that is when wait is false.
    return errno == EWOULDBLOCK ? kErrorBusy : LastErrorCode();
  }
}

std::int32_t StatNoFollow(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastErrorCode();
  info = InfoOf(st);
  return kErrorSuccess;
}

std::int32_t StatFollow(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastErrorCode();
  info = InfoOf(st);
  return kErrorSuccess;
}

std::int32_t StatHandle(NativeHandle file, FileInfo& info) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return LastErrorCode();
  info = InfoOf(st);
  return kErrorSuccess;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // Every failure reads as false, so a name inside a folder that may not be searched also seems to
  // be missing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::int32_t RenameReplacing(const std::string& from, const std::string& to) {
  // rename works only within one file system; across two it fails and both names stay as they
  // were.
  return ::rename(from.c_str(), to.c_str()) == 0 ? kErrorSuccess : LastErrorCode();
}

std::int32_t RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? kErrorSuccess : LastErrorCode();
}

std::int32_t RemoveFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? kErrorSuccess : LastErrorCode();
}

std::int32_t MakeFolder(const std::string& path, std::uint32_t mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? kErrorSuccess : LastErrorCode();
}

std::int32_t ListFolder(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return LastErrorCode();
  return ReadNames(dir, names);
}

std::int32_t ResolvePath(const std::string& path, std::string& resolved) {
  resolved.clear();
  char buffer[PATH_MAX];
  // realpath needs every component to exist, so a path yet to be created fails here and resolved
  // stays empty.
  if (::realpath(path.c_str(), buffer) == nullptr) return LastErrorCode();
  resolved = buffer;
  return kErrorSuccess;
}

std::int32_t CreateUniqueFile(const std::string& prefix, FileHandle& out, std::string& path) {
  // mkostemp writes the chosen name over the six X characters, so it needs a writable,
  // null-terminated copy: the prefix "/tmp/a" becomes "/tmp/aXXXXXX" and only the last six
  // characters change.
  std::vector<char> name(prefix.begin(), prefix.end());
  for (const char c : std::string_view("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  out.Reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!out.Valid()) {
    path.clear();
    return LastErrorCode();
  }
  path = name.data();
  return kErrorSuccess;
}

std::int32_t SetPermissions(NativeHandle file, std::uint32_t mode) {
  return ::fchmod(file, static_cast<mode_t>(mode)) == 0 ? kErrorSuccess : LastErrorCode();
}

std::int32_t CheckWritableFolder(const std::string& path) {
  // access judges by the real user and group, not the effective ones, which differ in a setuid
  // program.
  return ::access(path.c_str(), W_OK | X_OK) == 0 ? kErrorSuccess : LastErrorCode();
}

std::int32_t SetFileTimes(const std::string& path, const FileTimes& times) {
  // utimensat expects the access time first and the modification time second.
  const timespec pair[2] = {TimespecOf(times.accessed), TimespecOf(times.modified)};
  return ::utimensat(AT_FDCWD, path.c_str(), pair, AT_SYMLINK_NOFOLLOW) == 0 ? kErrorSuccess : LastErrorCode();
}

std::int32_t OpenFolder(const std::string& path, FolderHandle& out) {
  out.Reset();
  // O_PATH gives a descriptor good for lookups without needing read permission on the folder. It
  // can't be used to read entries, which is why ListFolderIn opens another.
  FileHandle fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return LastErrorCode();
  out.handle = std::move(fd);
  out.path = path;
  return kErrorSuccess;
}

std::int32_t OpenFolderIn(const FolderHandle& parent, const std::string& name, bool create, std::uint32_t mode,
                          FolderHandle& out) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  const int dir = parent.handle.Get();
  // O_PATH with O_NOFOLLOW succeeds on a link and yields the link itself, so the fstat below can
  // recognise it and return its own code.
  FileHandle fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid() && errno == ENOENT && create) {
    // EEXIST means someone else made the entry after the first open. That is no failure: the
    // second open takes whatever is there, and the checks below judge it.
    if (::mkdirat(dir, name.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return LastErrorCode();
    fd.Reset(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!fd.Valid()) return LastErrorCode();
  struct stat st {};
  // The type is asked of the descriptor that will be kept, so swapping the name in between can't
  // slip in a different entry.
  if (::fstat(fd.Get(), &st) != 0) return LastErrorCode();
  if (S_ISLNK(st.st_mode)) return kErrorStoppedOnSymlink;
  if (!S_ISDIR(st.st_mode)) return kErrorAlreadyExists;
  // out changes only after all checks have passed; on an error it keeps the folder it had.
  out.handle = std::move(fd);
  // Under the root, "usr" becomes "/usr", not "//usr".
  out.path = parent.path == "/" ? "/" + name : parent.path + "/" + name;
  return kErrorSuccess;
}

std::int32_t CreateNewFileIn(const FolderHandle& folder, const std::string& name, std::uint32_t mode,
                             FileHandle& out) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  // O_EXCL makes the check for a taken name and the creation one step, so no other process can get
  // in between.
  out.Reset(::openat(folder.handle.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode)));
  return out.Valid() ? kErrorSuccess : LastErrorCode();
}

std::int32_t StatIn(const FolderHandle& folder, const std::string& name, FileInfo& info) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  struct stat st {};
  if (::fstatat(folder.handle.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastErrorCode();
  info = InfoOf(st);
  return kErrorSuccess;
}

std::int32_t RemoveIn(const FolderHandle& folder, const std::string& name, bool isFolder) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  // AT_REMOVEDIR makes unlinkat act as rmdir, which wants an empty folder; without the flag a
  // folder is refused.
  return ::unlinkat(folder.handle.Get(), name.c_str(), isFolder ? AT_REMOVEDIR : 0) == 0 ? kErrorSuccess
                                                                                        : LastErrorCode();
}

std::int32_t SetFileTimesIn(const FolderHandle& folder, const std::string& name, const FileTimes& times) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  const timespec pair[2] = {TimespecOf(times.accessed), TimespecOf(times.modified)};
  return ::utimensat(folder.handle.Get(), name.c_str(), pair, AT_SYMLINK_NOFOLLOW) == 0 ? kErrorSuccess
                                                                                        : LastErrorCode();
}

// Opening "." afresh gives each listing its own read position, so repeated listings of one folder
// start from the beginning.
std::int32_t ListFolderIn(const FolderHandle& folder, std::vector<std::string>& names) {
  names.clear();
  // The held handle may be an O_PATH one: a descriptor that can be read comes from it.
  const int fd = ::openat(folder.handle.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastErrorCode();
  // On success the stream owns fd, and ReadNames closes both through closedir. On failure fd still
  // belongs to this function and has to be closed here.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const std::int32_t rc = LastErrorCode();
    ::close(fd);
    return rc;
  }
  return ReadNames(dir, names);
}

}  // namespace palisade

#endif  // _WIN32
