#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <random>

#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Folders held during a walk cannot be renamed or removed meanwhile (no FILE_SHARE_DELETE).
constexpr DWORD kSharePinned = FILE_SHARE_READ | FILE_SHARE_WRITE;
// One call reads or writes at most this much; the callers continue.
constexpr DWORD kLargestTransfer = 1u << 30;
constexpr std::uint64_t kFileTimeFrom1601To1970 = 116444736000000000ull;
// The classes of Windows 10 1709 on, which the headers declare only for later targets.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

HANDLE H(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle N(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// The system's code as the codes of platform/error_codes.h (which are Windows codes), with the
// few that say "missing" or "not a folder" in other words folded into the ones POSIX gives.
std::int32_t CodeOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return kErrorIoDevice;  // a failure that set no code
    case ERROR_PATH_NOT_FOUND: return kErrorFileNotFound;
    case ERROR_DIRECTORY: return kErrorPathNotFound;
    case ERROR_HANDLE_DISK_FULL: return kErrorDiskFull;
    case ERROR_LOCK_VIOLATION: return kErrorBusy;
    case ERROR_NO_UNICODE_TRANSLATION: return kErrorNoUnicodeTranslation;
    default: return static_cast<std::int32_t>(error);
  }
}

std::int32_t LastCode() { return CodeOf(::GetLastError()); }

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::int32_t ToWide(const std::string& text, std::wstring& out) {
  out.clear();
  if (text.empty()) return kErrorSuccess;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return kErrorFilenameTooLong;
  const int size = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (units <= 0) return kErrorNoUnicodeTranslation;
  out.resize(static_cast<std::size_t>(units));
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), units) != units) {
    return kErrorNoUnicodeTranslation;
  }
  return kErrorSuccess;
}

std::string ToUtf8(const wchar_t* text, std::size_t units) {
  if (units == 0 || units > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(units);
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), bytes, nullptr, nullptr);
  return out;
}

// A path as the wide API takes it: UTF-16, and, when it is long, absolute with the \\?\ prefix so
// that MAX_PATH does not cut it off. A trailing separator is dropped (a folder named "dir\" is
// "dir"), except where it is the root itself ("C:\", "\").
std::int32_t ApiPath(const std::string& path, std::wstring& out) {
  if (path.empty()) return kErrorFileNotFound;
  if (const std::int32_t rc = ToWide(path, out); rc != kErrorSuccess) return rc;
  while (out.size() > 1 && IsSeparator(out.back()) && !(out.size() == 3 && out[1] == L':')) out.pop_back();
  const bool prefixed = out.size() >= 4 && IsSeparator(out[0]) && IsSeparator(out[1]) &&
                        (out[2] == L'?' || out[2] == L'.') && IsSeparator(out[3]);
  if (out.size() < 240 || prefixed) return kErrorSuccess;
  const DWORD need = ::GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (need == 0) return LastCode();
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(out.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return LastCode();
  full.resize(got);
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') out = L"\\\\?\\UNC\\" + full.substr(2);
  else out = L"\\\\?\\" + full;
  return kErrorSuccess;
}

// "\\.\X:" and "\\.\PhysicalDriveN": devices, not files.
bool IsDevicePath(const std::wstring& path) {
  return path.size() > 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == L'.' && IsSeparator(path[3]);
}

FileTime TimeOf(const FILETIME& time) {
  const std::uint64_t units = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  const std::int64_t since1970 = static_cast<std::int64_t>(units) - static_cast<std::int64_t>(kFileTimeFrom1601To1970);
  std::int64_t seconds = since1970 / 10000000;
  std::int64_t rest = since1970 % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return {seconds, static_cast<std::uint32_t>(rest * 100)};
}

FILETIME FileTimeOf(const FileTime& time) {
  const std::int64_t units = time.seconds * 10000000 + time.nanoseconds / 100 +
                             static_cast<std::int64_t>(kFileTimeFrom1601To1970);
  const std::uint64_t value = units < 0 ? 0 : static_cast<std::uint64_t>(units);
  FILETIME out{};
  out.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  out.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return out;
}

// Symbolic links and junctions stand for another name; other reparse points (deduplicated or
// cloud files) are the file itself.
bool IsNameSurrogate(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
}

std::int32_t InfoOfHandle(HANDLE file, bool linkItself, FileInfo& info) {
  info = FileInfo{};
  switch (::GetFileType(file)) {
    case FILE_TYPE_CHAR: info.kind = FileKind::kCharDevice; return kErrorSuccess;
    case FILE_TYPE_PIPE: info.kind = FileKind::kFifo; return kErrorSuccess;
    default: break;
  }
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!::GetFileInformationByHandle(file, &facts)) {
    // A drive or volume opened as \\.\...: its size comes from the disk IOCTLs, not from here.
    info.kind = FileKind::kBlockDevice;
    return kErrorSuccess;
  }
  const DWORD attributes = facts.dwFileAttributes;
  if (linkItself && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsNameSurrogate(file)) {
    info.kind = FileKind::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = FileKind::kFolder;
  } else {
    info.kind = FileKind::kRegular;
  }
  info.size = info.kind == FileKind::kFolder ? 0 : (std::uint64_t{facts.nFileSizeHigh} << 32) | facts.nFileSizeLow;
  info.modified = TimeOf(facts.ftLastWriteTime);
  info.accessed = TimeOf(facts.ftLastAccessTime);
  info.id = {facts.dwVolumeSerialNumber, (std::uint64_t{facts.nFileIndexHigh} << 32) | facts.nFileIndexLow};
  const std::uint32_t all = info.kind == FileKind::kFolder ? 0777 : 0666;
  info.permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (all & 0555) : all;
  return kErrorSuccess;
}

// Opens what path names for looking at it only (attributes, times, identity).
std::int32_t OpenForAttributes(const std::wstring& path, bool linkItself, DWORD access, DWORD share, HANDLE& out) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (linkItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  out = ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  return out == INVALID_HANDLE_VALUE ? LastCode() : kErrorSuccess;
}

std::int32_t StatPath(const std::string& path, bool linkItself, FileInfo& info) {
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  if (IsDevicePath(wide)) {
    if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES && ::GetLastError() != ERROR_INVALID_FUNCTION) {
      HANDLE probe = ::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
      if (probe == INVALID_HANDLE_VALUE) return LastCode();
      ::CloseHandle(probe);
    }
    // One identity per device name, never the same as a file's (their volume serials are real).
    info = FileInfo{};
    info.kind = FileKind::kBlockDevice;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const wchar_t c : wide) hash = (hash ^ static_cast<std::uint64_t>(::towupper(c))) * 0x100000001b3ull;
    info.id = {~std::uint64_t{0}, hash};
    return kErrorSuccess;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  if (const std::int32_t rc = OpenForAttributes(wide, linkItself, FILE_READ_ATTRIBUTES, kShareAll, file);
      rc != kErrorSuccess) {
    return rc;
  }
  const std::int32_t rc = InfoOfHandle(file, linkItself, info);
  ::CloseHandle(file);
  return rc;
}

// A name looked up inside an open folder is one component: no separator, no stream (":"), not
// "." or "..".
bool IsOneComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(static_cast<wchar_t>(folder.back())) ? folder + name : folder + "\\" + name;
}

std::int32_t TimesOn(HANDLE file, const FileTimes& times) {
  const FILETIME accessed = FileTimeOf(times.accessed);
  const FILETIME modified = FileTimeOf(times.modified);
  return ::SetFileTime(file, nullptr, times.accessed.keep ? nullptr : &accessed,
                       times.modified.keep ? nullptr : &modified)
             ? kErrorSuccess
             : LastCode();
}

std::int32_t TimesAt(const std::string& path, const FileTimes& times) {
  if (times.accessed.keep && times.modified.keep) return kErrorSuccess;
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (const std::int32_t rc = OpenForAttributes(wide, true, FILE_WRITE_ATTRIBUTES, kShareAll, file);
      rc != kErrorSuccess) {
    return rc;
  }
  const std::int32_t rc = TimesOn(file, times);
  ::CloseHandle(file);
  return rc;
}

std::int32_t Names(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(folder, wide); rc != kErrorSuccess) return rc;
  const std::wstring pattern = wide + (IsSeparator(wide.back()) ? L"*" : L"\\*");
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A drive's root holds no "." and "..": nothing found there is an empty folder.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return kErrorSuccess;
    }
    return CodeOf(error);
  }
  std::int32_t rc = kErrorSuccess;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(ToUtf8(name.data(), name.size()));
  } while (::FindNextFileW(find, &entry));
  if (::GetLastError() != ERROR_NO_MORE_FILES) rc = LastCode();
  ::FindClose(find);
  return rc;
}

// The name as the native API takes it in a rename: \??\C:\... or \??\UNC\server\share\...
std::int32_t NativeName(const std::wstring& path, std::wstring& out) {
  const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return LastCode();
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return LastCode();
  full.resize(got);
  if (full.rfind(L"\\\\?\\", 0) == 0) out = L"\\??\\" + full.substr(4);
  else if (full.rfind(L"\\\\", 0) == 0) out = L"\\??\\UNC\\" + full.substr(2);
  else out = L"\\??\\" + full;
  return kErrorSuccess;
}

// Systems before Windows 10 1709 (and some file systems) know no POSIX semantics: the classic
// calls then do the work.
bool Unsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Deletes the name at once, also while other handles (opened with FILE_SHARE_DELETE) hold the
// file: they keep reading it, as on POSIX. false with the error when that cannot be done so.
bool DeleteNow(const std::wstring& path, DWORD& error) {
  HANDLE file = ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return false;
  }
  FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                       FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  const bool done = ::SetFileInformationByHandle(file, kDispositionInfoEx, &disposition, sizeof disposition);
  error = done ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(file);
  return done;
}

std::int32_t RemoveAt(const std::string& path, bool isFolder) {
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  if (isFolder) {
    DWORD error = ERROR_SUCCESS;
    if (DeleteNow(wide, error)) return kErrorSuccess;
    if (!Unsupported(error)) return CodeOf(error);
    return ::RemoveDirectoryW(wide.c_str()) ? kErrorSuccess : LastCode();
  }
  // Where POSIX semantics are missing (older systems, FAT, Wine), a file still open elsewhere
  // would keep its name until its last handle closes: it first steps aside under a name of its
  // own (an open file can be renamed), so the name is free at once.
  static std::atomic<unsigned> s_aside{0};
  std::wstring target = wide;
  const std::wstring aside = wide + L".~removed-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                             std::to_wstring(++s_aside);
  if (::MoveFileExW(wide.c_str(), aside.c_str(), 0)) {
    target = aside;
  } else if (const DWORD error = ::GetLastError(); error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return kErrorFileNotFound;
  }
  DWORD error = ERROR_SUCCESS;
  if (DeleteNow(target, error)) return kErrorSuccess;
  if (Unsupported(error) && ::DeleteFileW(target.c_str())) return kErrorSuccess;
  std::int32_t rc = Unsupported(error) ? LastCode() : CodeOf(error);
  // A link to a folder (or a junction) is removed as the folder entry it is, never what it names.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (::RemoveDirectoryW(target.c_str())) return kErrorSuccess;
    rc = LastCode();
  }
  // Nothing was removed: the file keeps the name it had.
  if (target != wide) (void)::MoveFileExW(target.c_str(), wide.c_str(), 0);
  return rc;
}

// Renames from over to in one step, also while other handles hold the old file at `to` (POSIX
// semantics). false with the error when that cannot be done so.
bool RenameNow(const std::wstring& from, const std::wstring& to, DWORD& error) {
  std::wstring target;
  if (NativeName(to, target) != kErrorSuccess) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  HANDLE file = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return false;
  }
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.data(), nameBytes);
  const bool done =
      ::SetFileInformationByHandle(file, kRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  error = done ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(file);
  return done;
}

}  // namespace

void FileHandle::Reset(NativeHandle handle) {
  if (m_handle >= 0) ::CloseHandle(H(m_handle));
  m_handle = handle;
}

std::int32_t FileHandle::Close() {
  if (m_handle < 0) return kErrorSuccess;
  return ::CloseHandle(H(Release())) ? kErrorSuccess : LastCode();
}

std::int32_t OpenFile(const std::string& path, const OpenOptions& options, FileHandle& out) {
  out.Reset();
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  DWORD access = 0;
  switch (options.access) {
    case FileAccess::kRead: access = GENERIC_READ; break;
    case FileAccess::kWrite: access = GENERIC_WRITE; break;
    case FileAccess::kReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
  }
  DWORD disposition = OPEN_EXISTING;
  if (options.create && options.exclusive) disposition = CREATE_NEW;
  else if (options.create && options.truncate) disposition = CREATE_ALWAYS;
  else if (options.create) disposition = OPEN_ALWAYS;
  else if (options.truncate) disposition = TRUNCATE_EXISTING;
  // Backup semantics let a folder be opened too (it is then refused by what the caller checks),
  // as open() opens one on POSIX.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
  if (options.noFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  if (options.unbuffered) flags |= FILE_FLAG_NO_BUFFERING;
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};  // not inherited
  HANDLE file = ::CreateFileW(wide.c_str(), access, kShareAll, &security, disposition, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastCode();
  if (options.noFollow && !(options.create && options.exclusive)) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      const bool surrogate = IsReparseTagNameSurrogate(tag.ReparseTag);
      ::CloseHandle(file);
      // As O_NOFOLLOW refuses a link (ELOOP); any other reparse point is opened as the file it is.
      if (surrogate) return kErrorInvalidName;
      file = ::CreateFileW(wide.c_str(), access, kShareAll, &security, disposition,
                           flags & ~static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
      if (file == INVALID_HANDLE_VALUE) return LastCode();
    }
  }
  out.Reset(N(file));
  return kErrorSuccess;
}

std::int32_t ReadAt(NativeHandle file, void* buffer, std::size_t count, std::uint64_t offset, std::size_t& got) {
  got = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, kLargestTransfer));
  if (!::ReadFile(H(file), buffer, want, &n, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return kErrorSuccess;
    return CodeOf(error);
  }
  got = n;
  return kErrorSuccess;
}

std::int32_t ReadSome(NativeHandle file, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, kLargestTransfer));
  if (!::ReadFile(H(file), buffer, want, &n, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return kErrorSuccess;
    return CodeOf(error);
  }
  got = n;
  return kErrorSuccess;
}

std::int32_t WriteAll(NativeHandle file, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, kLargestTransfer));
    if (!::WriteFile(H(file), bytes, want, &n, nullptr)) return LastCode();
    if (n == 0) return kErrorWriteFault;
    bytes += n;
    count -= n;
  }
  return kErrorSuccess;
}

std::int32_t WriteAllAt(NativeHandle file, const void* data, std::size_t count, std::uint64_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, kLargestTransfer));
    if (!::WriteFile(H(file), bytes, want, &n, &at)) return LastCode();
    if (n == 0) return kErrorWriteFault;
    bytes += n;
    count -= n;
    offset += n;
  }
  return kErrorSuccess;
}

std::int32_t FileSize(NativeHandle file, std::uint64_t& bytes) {
  bytes = 0;
  // Files only: a drive's or volume's length comes from IOCTL_DISK_GET_LENGTH_INFO (storage/).
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(H(file), &size)) return LastCode();
  bytes = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  return kErrorSuccess;
}

std::int32_t SetFileSize(NativeHandle file, std::uint64_t bytes) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  return ::SetFileInformationByHandle(H(file), FileEndOfFileInfo, &end, sizeof end) ? kErrorSuccess : LastCode();
}

std::int32_t FlushData(NativeHandle file) { return ::FlushFileBuffers(H(file)) ? kErrorSuccess : LastCode(); }

std::int32_t FlushAll(NativeHandle file) { return FlushData(file); }

void FlushFolder(const std::string& /*path*/) {}

std::int32_t LockExclusive(NativeHandle file, bool wait) {
  // One byte far past any end, so the lock is advisory as flock's is: reads and writes of the
  // file's data are never refused by it.
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFFu;
  at.OffsetHigh = 0x7FFFFFFFu;
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (::LockFileEx(H(file), flags, 0, 1, 0, &at)) return kErrorSuccess;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? kErrorBusy : CodeOf(error);
}

std::int32_t StatNoFollow(const std::string& path, FileInfo& info) { return StatPath(path, true, info); }

std::int32_t StatFollow(const std::string& path, FileInfo& info) { return StatPath(path, false, info); }

std::int32_t StatHandle(NativeHandle file, FileInfo& info) { return InfoOfHandle(H(file), false, info); }

bool PathExists(const std::string& path) {
  std::wstring wide;
  return ApiPath(path, wide) == kErrorSuccess && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::int32_t RenameReplacing(const std::string& from, const std::string& to) {
  std::wstring source, target;
  if (const std::int32_t rc = ApiPath(from, source); rc != kErrorSuccess) return rc;
  if (const std::int32_t rc = ApiPath(to, target); rc != kErrorSuccess) return rc;
  DWORD error = ERROR_SUCCESS;
  if (RenameNow(source, target, error)) return kErrorSuccess;
  if (!Unsupported(error)) return CodeOf(error);
  if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return kErrorSuccess;
  }
  error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return CodeOf(error);
  // The old file is open elsewhere. An open file can still be renamed (its openers share delete):
  // it steps aside under a name of its own, the new one takes its place, and the old one goes
  // once its last reader closes it.
  const std::wstring aside = target + L".old-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                             std::to_wstring(::GetTickCount64());
  if (!::MoveFileExW(target.c_str(), aside.c_str(), 0)) return CodeOf(error);
  if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const std::int32_t rc = LastCode();
    (void)::MoveFileExW(aside.c_str(), target.c_str(), 0);
    return rc;
  }
  (void)::DeleteFileW(aside.c_str());
  return kErrorSuccess;
}

std::int32_t RemoveFile(const std::string& path) { return RemoveAt(path, false); }

std::int32_t RemoveFolder(const std::string& path) { return RemoveAt(path, true); }

std::int32_t MakeFolder(const std::string& path, std::uint32_t /*mode*/) {
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  return ::CreateDirectoryW(wide.c_str(), nullptr) ? kErrorSuccess : LastCode();
}

std::int32_t ListFolder(const std::string& path, std::vector<std::string>& names) { return Names(path, names); }

std::int32_t ResolvePath(const std::string& path, std::string& resolved) {
  resolved.clear();
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (const std::int32_t rc = OpenForAttributes(wide, false, FILE_READ_ATTRIBUTES, kShareAll, file);
      rc != kErrorSuccess) {
    return rc;
  }
  std::wstring name(MAX_PATH, L'\0');
  DWORD got = ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  if (got >= name.size()) {
    name.resize(got + 1);
    got = ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  }
  const std::int32_t rc = got == 0 || got >= name.size() ? LastCode() : kErrorSuccess;
  ::CloseHandle(file);
  if (rc != kErrorSuccess) return rc;
  name.resize(got);
  // The answer carries the \\?\ prefix; without it the path reads as a user writes it.
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) name = L"\\\\" + name.substr(8);
  else if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() < 260) name = name.substr(4);
  resolved = ToUtf8(name.data(), name.size());
  return kErrorSuccess;
}

std::int32_t CreateUniqueFile(const std::string& prefix, FileHandle& out, std::string& path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::int32_t rc = kErrorFileExists;
  for (int attempt = 0; attempt < 100 && (rc == kErrorFileExists || rc == kErrorAlreadyExists); ++attempt) {
    path = prefix;
    for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
    rc = CreateNewFile(path, out, 0600);
  }
  if (rc != kErrorSuccess) path.clear();
  return rc;
}

std::int32_t SetPermissions(NativeHandle /*file*/, std::uint32_t /*mode*/) { return kErrorSuccess; }

std::int32_t CheckWritableFolder(const std::string& path) {
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastCode();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kErrorSuccess : kErrorPathNotFound;
}

std::int32_t SetFileTimes(const std::string& path, const FileTimes& times) { return TimesAt(path, times); }

std::int32_t OpenFolder(const std::string& path, FolderHandle& out) {
  out.Reset();
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  HANDLE folder = INVALID_HANDLE_VALUE;
  if (const std::int32_t rc = OpenForAttributes(wide, false, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kSharePinned,
                                                folder);
      rc != kErrorSuccess) {
    return rc;
  }
  FileInfo info;
  if (InfoOfHandle(folder, false, info) != kErrorSuccess || info.kind != FileKind::kFolder) {
    ::CloseHandle(folder);
    return kErrorPathNotFound;
  }
  out.handle.Reset(N(folder));
  out.path = path;
  return kErrorSuccess;
}

std::int32_t OpenFolderIn(const FolderHandle& parent, const std::string& name, bool create, std::uint32_t /*mode*/,
                          FolderHandle& out) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  const std::string path = Join(parent.path, name);
  std::wstring wide;
  if (const std::int32_t rc = ApiPath(path, wide); rc != kErrorSuccess) return rc;
  // The reparse point itself is opened, never what it leads to, and refused below.
  HANDLE folder = INVALID_HANDLE_VALUE;
  std::int32_t rc = OpenForAttributes(wide, true, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kSharePinned, folder);
  if (rc == kErrorFileNotFound && create) {
    if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return LastCode();
    rc = OpenForAttributes(wide, true, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kSharePinned, folder);
  }
  if (rc != kErrorSuccess) return rc;
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!::GetFileInformationByHandle(folder, &facts)) {
    rc = LastCode();
    ::CloseHandle(folder);
    return rc;
  }
  if ((facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) rc = kErrorStoppedOnSymlink;
  else if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) rc = kErrorAlreadyExists;
  if (rc != kErrorSuccess) {
    ::CloseHandle(folder);
    return rc;
  }
  // The parent stays pinned with this folder (through a handle of its own), and so on upwards.
  auto above = std::make_shared<FolderHandle>();
  HANDLE pin = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), H(parent.handle.Get()), ::GetCurrentProcess(), &pin, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    rc = LastCode();
    ::CloseHandle(folder);
    return rc;
  }
  above->handle.Reset(N(pin));
  above->path = parent.path;
  above->above = parent.above;
  out.Reset();
  out.handle.Reset(N(folder));
  out.path = path;
  out.above = std::move(above);
  return kErrorSuccess;
}

std::int32_t CreateNewFileIn(const FolderHandle& folder, const std::string& name, std::uint32_t mode,
                             FileHandle& out) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  // CREATE_NEW fails on any name that is taken, a link's too: nothing existing is opened.
  return CreateNewFile(Join(folder.path, name), out, mode);
}

std::int32_t StatIn(const FolderHandle& folder, const std::string& name, FileInfo& info) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  return StatPath(Join(folder.path, name), true, info);
}

std::int32_t RemoveIn(const FolderHandle& folder, const std::string& name, bool isFolder) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  return RemoveAt(Join(folder.path, name), isFolder);
}

std::int32_t SetFileTimesIn(const FolderHandle& folder, const std::string& name, const FileTimes& times) {
  if (!IsOneComponent(name)) return kErrorInvalidName;
  return TimesAt(Join(folder.path, name), times);
}

std::int32_t ListFolderIn(const FolderHandle& folder, std::vector<std::string>& names) {
  return Names(folder.path, names);
}

}  // namespace palisade

#endif  // _WIN32
