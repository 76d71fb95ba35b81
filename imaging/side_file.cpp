/*
 * Writes the text to path + ".tmp" and renames it over path only after writing and flushing
 * succeeded.
 */
#include "imaging/side_file.h"

#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/file.h"

namespace palisade {

std::int32_t ReplaceSideFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  FileHandle fd;
  const OpenOptions options{.access = FileAccess::kWrite, .create = true, .truncate = true, .noFollow = true};
  if (const std::int32_t rc = OpenFile(temp, options, fd); rc != kErrorSuccess) return rc;
  std::int32_t rc = WriteAll(fd.Get(), text.data(), text.size());
  if (rc == kErrorSuccess) rc = FlushData(fd.Get());
  fd.Reset();
  if (rc == kErrorSuccess) rc = RenameReplacing(temp, path);
  // Covers a failed rename too; rc keeps the code of the step that failed, whatever the removal
  // returns.
  if (rc != kErrorSuccess) (void)RemoveFile(temp);
  return rc;
}

}  // namespace palisade
