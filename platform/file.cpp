/*
 * Everything here is composed from the file layer's other calls: two functions only pick the
 * options of an open, one repeats single reads until a buffer is full, and one deletes a tree by
 * path.
 */
#include "platform/file.h"

#include "platform/error_codes.h"

// What the file layer builds from its own calls, the same on every system.

namespace palisade {

std::int32_t OpenForReading(const std::string& path, FileHandle& out, bool noFollow) {
  return OpenFile(path, {.noFollow = noFollow}, out);
}

std::int32_t CreateNewFile(const std::string& path, FileHandle& out, std::uint32_t mode) {
  return OpenFile(path,
                  {.access = FileAccess::kReadWrite, .create = true, .exclusive = true, .noFollow = true, .mode = mode},
                  out);
}

std::int32_t ReadFullyAt(NativeHandle file, void* buffer, std::size_t count, std::uint64_t offset, std::size_t& got) {
  got = 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (got < count) {
    std::size_t n = 0;
    // A read may return less than asked: with count 100 and 60 bytes read, the next call asks for
    // 40 at offset + 60. On a failure got still tells how many bytes arrived before it.
    if (const std::int32_t rc = ReadAt(file, bytes + got, count - got, offset + got, n); rc != kErrorSuccess) return rc;
    if (n == 0) break;
    got += n;
  }
  return kErrorSuccess;
}

void RemoveTree(const std::string& path) {
  FileInfo info;
  // A link counts as a link here, so it goes to RemoveFile below and its target is left alone.
  if (StatNoFollow(path, info) != kErrorSuccess) return;
  if (info.kind == FileKind::kFolder) {
    std::vector<std::string> names;
    (void)ListFolder(path, names);
    // Children go first because RemoveFolder takes only an empty folder.
    for (const std::string& name : names) RemoveTree(path + "/" + name);
    (void)RemoveFolder(path);
  } else {
    (void)RemoveFile(path);
  }
}

}  // namespace palisade
