#pragma once
// The small files kept beside an image (its map, its digest) are replaced whole: written to a
// temporary file, flushed, and renamed over the old one, so that a crash leaves the old file or
// the new one, never half of one.

#include <cstdint>
#include <string>

namespace palisade {

// 0 or a code. A link at the temporary name is never followed.
[[nodiscard]] std::int32_t ReplaceSideFile(const std::string& path, const std::string& text);

}  // namespace palisade
