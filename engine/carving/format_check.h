#pragma once
// Whether a file's bytes hold together as the format its extension names, judged by the same
// structure walks the carver uses for lengths. Meant for files copied through file-system records:
// a deleted file whose clusters after the first run were taken by another file (a fragmented
// file copied as if contiguous) breaks its format's structure, and should be reported damaged
// rather than recovered.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace palisade::carving {

enum class FormatVerdict : std::uint8_t {
  kSound,      // the structure is whole from the first byte to its end (zeros may follow)
  kDamaged,    // the file starts as its format but the structure breaks, or ends too soon, or
               // foreign bytes follow its end
  kNotJudged,  // no structure walk for this extension, a variant that is not walked, or bytes
               // that are not this format at all (a misnamed file is not a damaged one)
};

// The verdict on the whole content of a file named with `extension` (without dot, any case).
// firstRunBytes: how much of the file is known to lie together on the medium (a deleted file's
// first cluster); a structure that breaks inside it is not judged (the file was never whole
// there, or its start was overwritten: the file system engines' own start check says so), so
// damage is told only where the copy ran on into clusters that hold other data.
[[nodiscard]] FormatVerdict CheckFormat(std::string_view extension, std::span<const std::uint8_t> bytes,
                                        std::uint64_t firstRunBytes = 0);

// The same for a file on disk, read in 128 KiB pieces (never whole into memory). A file that
// cannot be opened or read is kNotJudged.
[[nodiscard]] FormatVerdict CheckFormatOfFile(std::string_view extension, const std::string& path,
                                              std::uint64_t firstRunBytes = 0);

}  // namespace palisade::carving
