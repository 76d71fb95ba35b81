// Still pictures beyond the first types: JPEG XL, as a bare codestream or in its box container,
// and DjVu documents.
#include <array>
#include <string_view>

#include "engine/carving/jxl_codestream.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;


// The box container's signature box and file type box, or a bare codestream: its signature
// FF 0A is a weak mark (sensor data and compressed streams hold it now and then), so its headers
// must hold to the byte where its first frame starts (every enumerated value in range, the
// padding bits zero), and the first frame's header and table of contents as far as the unit
// shows them. One whose headers are not followed (extra channels, an ICC profile, extensions, a
// table of contents in another order) is left to its container form. A bare codestream starts a
// file only where no other is being sized, and ends none.
FileTypeId RecogniseJxl(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (MagicAt(bytes, count, 0, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv))
    return MagicAt(bytes, count, 16, "ftypjxl "sv) ? kTypeJxl : NoType;
  if (ctx.seekingEnd || count < 16 || !MagicAt(bytes, count, 0, "\xFF\x0A"sv)) return NoType;
  JxlImage image;
  if (ReadJxlHeaders({bytes, count}, image) != JxlRead::kOk) return NoType;
  std::uint64_t length = 0;
  bool last = false;
  const std::span<const std::uint8_t> frame(bytes + image.firstFrame, count - image.firstFrame);
  const JxlRead first = ReadJxlFrame(frame, image, length, last);
  return first == JxlRead::kOk || first == JxlRead::kShort ? kTypeJxl : NoType;
}

// An IFF form behind the "AT&T" magic: a single page, a bundled document, shared data or
// thumbnails.
FileTypeId RecogniseDjvu(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 24 || !MagicAt(bytes, count, 0, "AT&TFORM")) return NoType;
  static constexpr std::array<std::string_view, 4> kForms{"DJVU"sv, "DJVM"sv, "DJVI"sv, "THUM"sv};
  const std::string_view form(reinterpret_cast<const char*>(bytes) + 12, 4);
  for (const std::string_view f : kForms)
    if (form == f) return kTypeDjvu;
  return NoType;
}

}  // namespace palisade::carving
