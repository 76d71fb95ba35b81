#pragma once
// The preview file of a found file: one at a time, in the scan folders' base, the program's own.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace palisade {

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
// new (never through a link), readable by the user alone (the folder is made if missing).
[[nodiscard]] std::int32_t CreatePreviewFile(const std::string& path, FileHandle& file);

}  // namespace palisade
