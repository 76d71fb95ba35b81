/*
 * Reads a small file in chunks up to a cap, and saves one by completing a temporary file beside
 * the target before renaming it into place.
 */
#include "session/data_file.h"

#include <unistd.h>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"

namespace palisade::session {

std::string ReadDataFile(const std::string& path, std::size_t maxBytes) {
  FileHandle fd;
  FileInfo info;
  if (OpenForReading(path, fd, true) != kErrorSuccess || StatHandle(fd.Get(), info) != kErrorSuccess ||
      info.kind != FileKind::kRegular) {
    return {};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    if (ReadSome(fd.Get(), buffer, sizeof buffer, got) != kErrorSuccess) break;
    // A chunk that would pass the cap is dropped whole: with maxBytes 100000 and full 65536-byte
    // reads, a larger file yields its first 65536 bytes.
    if (got == 0 || text.size() + got > maxBytes) break;
    text.append(buffer, got);
  }
  return text;
}

std::int32_t ReplaceDataFile(const std::string& path, std::string_view text) {
  const std::string folder = ApplicationDataFolder();
  if (std::int32_t rc = CreateFolderTree(folder.substr(0, folder.size() - 1)); rc != kErrorSuccess) return rc;
  // The process id keeps two running processes from writing the same temporary file.
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  FileHandle fd;
  const OpenOptions options{.access = FileAccess::kWrite, .create = true, .truncate = true, .noFollow = true, .mode = 0600};
  if (std::int32_t rc = OpenFile(temp, options, fd); rc != kErrorSuccess) return rc;
  std::int32_t rc = WriteAll(fd.Get(), text.data(), text.size());
  // Closing comes before the rename, so an error reported only at close still leaves the old file
  // in place.
  if (rc == kErrorSuccess) rc = fd.Close();
  if (rc == kErrorSuccess) rc = RenameReplacing(temp, path);
  if (rc != kErrorSuccess) {
    fd.Reset();
    (void)RemoveFile(temp);
  }
  return rc;
}

}  // namespace palisade::session
