#pragma once
// The small files of the program's data folder that the session keeps beside the scans (the scan
// pointers, the images' volume positions): read whole up to a cap, written whole through a
// temporary file that replaces the old one, so a crash leaves the old file or the new, never half.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace palisade::session {

// The file's text, at most maxBytes of it (reading stops before the read that would pass it);
// empty when it is missing, unreadable or no regular file. Links are not followed.
[[nodiscard]] std::string ReadDataFile(const std::string& path, std::size_t maxBytes);

// Makes the data folder when missing, writes text to a temporary file beside path (owner only)
// and renames it over path. 0 or the failing step's code; the temporary file is then removed.
[[nodiscard]] std::int32_t ReplaceDataFile(const std::string& path, std::string_view text);

}  // namespace palisade::session
