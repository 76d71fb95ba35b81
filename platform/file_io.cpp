/*
 * Loads small files through one bounded read loop, which the first-line helper builds on, and
 * creates folder chains one prefix at a time.
 */
#include "platform/file_io.h"

#include <new>

#include "platform/error_codes.h"

namespace palisade {

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::int32_t ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  out.clear();
  FileHandle fd;
  if (const std::int32_t rc = OpenFile(path, {.nonBlocking = true}, fd); rc != kErrorSuccess) return rc;
  FileInfo info;
  if (const std::int32_t rc = StatHandle(fd.Get(), info); rc != kErrorSuccess) return rc;
  // The kind is asked of the open handle, not of the path, so it describes the very file that is
  // read below.
  if (info.kind != FileKind::kRegular) return kErrorAccessDenied;
  // /proc and /sys files give a size of 0 or a page: read to the end whatever the size says.
  char chunk[65536];
  try {
    for (;;) {
      std::size_t n = 0;
      if (const std::int32_t rc = ReadSome(fd.Get(), chunk, sizeof chunk, n); rc != kErrorSuccess) {
        out.clear();
        return rc;
      }
      if (n == 0) return kErrorSuccess;
      // Checked before the append, so out never grows past maxBytes; a file of exactly maxBytes is
      // still accepted.
      if (out.size() + n > maxBytes) {
        out.clear();
        return kErrorNotEnoughMemory;
      }
      out.append(chunk, n);
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return kErrorNotEnoughMemory;
  }
}

std::string ReadFirstLine(const std::string& path) {
  constexpr std::size_t kLongestLineFile = 1 << 20;
  std::string text;
  // The limit is on the whole file: above 1 MiB the result is empty, however short the first line
  // is.
  if (ReadWholeFile(path, text, kLongestLineFile) != kErrorSuccess) return {};
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::int32_t MakeFolders(const std::string& path) {
  if (path.empty()) return kErrorInvalidParameter;
  // For "/a/b" this makes "/a" at pos 2 and "/a/b" at pos 4. Starting at 1 keeps a leading
  // separator from giving an empty prefix.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && !IsSeparator(path[pos])) continue;
    const std::string prefix = path.substr(0, pos);
    const std::int32_t rc = MakeFolder(prefix);
    if (rc == kErrorSuccess || rc == kErrorFileExists || rc == kErrorAlreadyExists) continue;
    // A drive ("C:") or a share's root refuses to be made although it is there.
    FileInfo there;
    if (StatFollow(prefix, there) == kErrorSuccess && there.kind == FileKind::kFolder) continue;
    return rc;
  }
  // The loop also passes over a taken name that is no folder, so the last component is checked
  // here.
  FileInfo info;
  if (const std::int32_t rc = StatFollow(path, info); rc != kErrorSuccess) return rc;
  return info.kind == FileKind::kFolder ? kErrorSuccess : kErrorAlreadyExists;
}

}  // namespace palisade
