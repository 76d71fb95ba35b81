#pragma once
// The icons of the result views, from the skin's FileIcon/ folder: a folder, a program, or the
// category of the name's extension, each with a red mark ("_error") for a file whose content
// check failed. Decoded once and shared by every row.

#include <QIcon>

#include "engine/found_file_record.h"
#include "session/scan_result.h"

namespace palisade::ui::results {

// The skin's picture for a category: "image", "music", "video", "doc", "zip" or "default".
[[nodiscard]] const QIcon& CategoryIcon(session::Category category);
// The icon of a list row: "folder" for a folder, "exe" for a program, else by category; the
// "_error" picture when the record's content check failed.
[[nodiscard]] const QIcon& RecordIcon(const FoundFileRecord& record);
// The drive picture of the folder view's volume row.
[[nodiscard]] const QIcon& VolumeIcon();
// The skin path of that icon ("FileIcon/image_error.png"), for tests and the markup.
[[nodiscard]] QString RecordIconPath(const FoundFileRecord& record);

}  // namespace palisade::ui::results
