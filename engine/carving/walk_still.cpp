// Structure walkers of the still pictures beyond the first types: JPEG XL (a bare codestream's
// frames, the container's boxes) and the DjVu form's chunks.
#include <algorithm>
#include <array>
#include <string_view>

#include "engine/carving/jxl_codestream.h"
#include "engine/carving/structure_walk.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

bool KnownJxlBox(std::string_view type) {
  static constexpr std::array<std::string_view, 11> kBoxes{"jxlc"sv, "jxlp"sv, "jxll"sv, "jxli"sv, "jbrd"sv, "Exif"sv,
                                                           "xml "sv, "jumb"sv, "brob"sv, "free"sv, "skip"sv};
  return std::find(kBoxes.begin(), kBoxes.end(), type) != kBoxes.end();
}

// A bare codestream: its headers, then frame after frame by their headers and tables of
// contents (the sizes of their sections) to the one flagged last. A feature the frame reader
// does not follow leaves the length to the next header.
Walk WalkJxlCodestream(WalkSource& src) {
  constexpr std::uint64_t kMostFrames = 1u << 20;
  JxlImage image;
  switch (ReadJxlHeaders(src.GetUpTo(0, WalkSource::kMaxSpan), image)) {
    case JxlRead::kOk: break;
    case JxlRead::kNotFollowed: return WalkUnknown();
    case JxlRead::kInvalid: return WalkJunk();
    case JxlRead::kShort: return WalkBroken();
  }
  std::uint64_t pos = image.firstFrame;
  for (std::uint64_t frame = 0; frame < kMostFrames; ++frame) {
    const auto bytes = src.GetUpTo(pos, WalkSource::kMaxSpan);
    std::uint64_t length = 0;
    bool last = false;
    switch (ReadJxlFrame(bytes, image, length, last)) {
      case JxlRead::kOk: break;
      case JxlRead::kNotFollowed: return WalkUnknown();
      case JxlRead::kInvalid: return frame == 0 ? WalkJunk() : WalkBroken();
      case JxlRead::kShort: return bytes.size() == WalkSource::kMaxSpan ? WalkUnknown() : WalkBroken();
    }
    if (src.StartOnly()) return WalkStartHolds();
    if (length > src.Limit() - pos) return WalkBroken();
    pos += length;
    if (last) return WalkEnd(pos);
  }
  return WalkUnknown();
}

}  // namespace

// A bare codestream, or the container: the signature box, the file type box, then boxes of known
// types; the file ends where no box follows its codestream (its one box, or its parts: the last
// is flagged so, but a writer that stops without the flag leaves the parts it wrote).
Walk WalkJxl(WalkSource& src) {
  const auto head = src.Get(0, 2);
  if (head.empty()) return WalkBroken();
  if (head[0] == 0xFF && head[1] == 0x0A) return WalkJxlCodestream(src);
  if (src.Find(0, 1, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv) != 0) return WalkJunk();
  std::uint32_t typeSize = 0;
  if (!src.Be32(12, typeSize) || typeSize < 16 || typeSize > 4096 || src.Find(16, 17, "ftypjxl "sv) != 16)
    return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  std::uint64_t pos = 12 + std::uint64_t{typeSize};
  bool codestream = false;  // a box of the codestream was met
  for (int box = 0;; ++box) {
    std::uint32_t size32 = 0;
    const auto typeBytes = src.Get(pos + 4, 4);
    if (!src.Be32(pos, size32) || typeBytes.empty()) return codestream ? WalkEnd(pos) : WalkBroken();
    const std::string_view type(reinterpret_cast<const char*>(typeBytes.data()), 4);
    if (!KnownJxlBox(type)) return codestream ? WalkEnd(pos) : WalkBroken();
    std::uint64_t size = size32;
    if (size32 == 1 && !src.Be64(pos + 8, size)) return WalkBroken();
    if (size32 == 0) return WalkUnknown();  // the last box runs to the end of the file
    const std::uint64_t header = size32 == 1 ? 16 : 8;
    if (size < header || size > src.Limit() - pos) return WalkBroken();
    if (type == "jxlp"sv && size < header + 4) return WalkBroken();  // a part starts with its index
    if (type == "jxlc"sv || type == "jxlp"sv) codestream = true;
    pos += size;
  }
}

// "AT&T", then an IFF form (big-endian size, the form's type) whose chunks, each padded to an
// even length, fill it exactly.
Walk WalkDjvu(WalkSource& src) {
  std::uint32_t size = 0;
  if (!src.Be32(8, size)) return WalkBroken();
  const std::uint64_t end = 12 + std::uint64_t{size};
  if (size < 12) return WalkJunk();
  std::uint64_t pos = 16;
  for (int chunk = 0; pos < end; ++chunk) {
    const auto id = src.Get(pos, 4);
    std::uint32_t length = 0;
    if (end - pos < 8 || id.empty() || !src.Be32(pos + 4, length)) return WalkBroken();
    const bool printable = std::all_of(id.begin(), id.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (!printable || length > end - pos - 8) return chunk == 0 ? WalkJunk() : WalkBroken();
    if (src.StartOnly()) return WalkStartHolds();
    pos += 8 + std::uint64_t{length} + (length & 1);
  }
  // The last chunk's pad byte may lie outside the form.
  if (pos > end + 1 || end > src.Limit()) return WalkBroken();
  return WalkEnd(end);
}

}  // namespace palisade::carving
