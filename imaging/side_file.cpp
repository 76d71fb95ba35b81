/*
 * Replaces a file by writing a temporary one beside it and renaming that into place, removing it
 * if a step fails.
 */
#include "imaging/side_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace palisade {

std::int32_t ReplaceSideFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.Valid()) return LastErrorCode();
  std::int32_t rc = WriteAll(fd.Get(), text.data(), text.size());
  // Flushed before the rename, so that the new name does not come to stand for data not yet on
  // disk.
  if (rc == kErrorSuccess && ::fdatasync(fd.Get()) != 0) rc = LastErrorCode();
  fd.Reset();
  if (rc == kErrorSuccess && ::rename(temp.c_str(), path.c_str()) != 0) rc = LastErrorCode();
  if (rc != kErrorSuccess) ::unlink(temp.c_str());
  return rc;
}

}  // namespace palisade
