#pragma once
// A bare JPEG XL codestream's headers and frames, as far as a carver needs them: the signature
// FF 0A, the size header, the image metadata and the default transform data (every enumerated
// value in range, the padding to the first frame zero), then each frame's header and table of
// contents, whose section sizes give where the frame ends. Nothing entropy coded is decoded: a
// codestream with an ICC profile, a preview, extra channels, extensions or a permuted table of
// contents is not followed.

#include <cstddef>
#include <cstdint>
#include <span>

namespace palisade::carving {

struct JxlImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool xyb = true;         // the samples are XYB encoded (the default)
  bool animation = false;  // frames carry durations
  bool timecodes = false;
  std::size_t firstFrame = 0;  // byte offset of the first frame from the signature
};

enum class JxlRead : std::uint8_t {
  kOk,
  kNotFollowed,  // a feature this reader does not follow: no judgement
  kInvalid,      // a field out of its range or padding bits set: no codestream of ours
  kShort,        // the bytes given end first
};

// The headers of the codestream that starts (FF 0A) at bytes[0].
[[nodiscard]] JxlRead ReadJxlHeaders(std::span<const std::uint8_t> bytes, JxlImage& image);

// The frame whose header starts at bytes[0]: its length (header, table of contents and
// sections) and whether it is the codestream's last.
[[nodiscard]] JxlRead ReadJxlFrame(std::span<const std::uint8_t> bytes, const JxlImage& image, std::uint64_t& length,
                                   bool& last);

}  // namespace palisade::carving
