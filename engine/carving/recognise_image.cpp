// Picture headers.
#include <algorithm>
#include <array>

#include "platform/byte_order.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

// The version is matched by shape, two digits and a lower-case letter, so GIF87a and GIF89a both
// pass without being listed.
FileTypeId RecogniseGif(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 8 || !MagicAt(bytes, count, 0, "GIF")) return NoType;
  const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
  return digit(bytes[3]) && digit(bytes[4]) && bytes[5] >= 'a' && bytes[5] <= 'z' ? kTypeGif : NoType;
}

// Reserved fields zero and an information header of one of the sizes writers use (the core
// header of 12 bytes, the OS/2 ones of 16 and 64, version 3 of 40 with its bit-mask extensions of
// 52 and 56, versions 4 and 5 of 108 and 124), the pixels after it.
FileTypeId RecogniseBmp(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 40 || !(MagicAt(bytes, count, 0, "BM") || MagicAt(bytes, count, 0, "BA"))) return NoType;
  static constexpr std::array<std::uint32_t, 8> kHeaderSizes{12, 16, 40, 52, 56, 64, 108, 124};
  const std::uint32_t header = LoadLe32(bytes + 14);
  if (LoadLe16(bytes + 6) != 0 || LoadLe16(bytes + 8) != 0 ||
      std::find(kHeaderSizes.begin(), kHeaderSizes.end(), header) == kHeaderSizes.end())
    return NoType;
  return header == 40 || LoadLe32(bytes + 10) >= 14 + header ? kTypeBmp : NoType;
}

namespace {

// Whether one marker segment that lies in the unit holds together: the tables of a quantisation,
// Huffman or arithmetic-conditioning segment fill it exactly, a frame or scan header is as long
// as its component count says, a restart interval is two bytes, an application segment opens
// with its identifier text. Bytes past the unit are not judged.
bool SoundJpegSegment(std::uint8_t marker, const std::uint8_t* body, std::size_t length, std::size_t have) {
  const auto at = [&](std::size_t i, std::uint8_t& v) {
    if (i >= have) return false;
    v = body[i];
    return true;
  };
  std::uint8_t v = 0;
  if (marker == 0xDB) {  // quantisation tables: precision 0 or 1, table 0 to 3, 64 entries of 1 or 2 bytes
    std::size_t pos = 0;
    while (pos < length) {
      if (!at(pos, v)) return true;
      if ((v >> 4) > 1 || (v & 0x0F) > 3) return false;
      pos += 1 + 64 * ((v >> 4) + 1u);
    }
    return pos == length;
  }
  if (marker == 0xC4) {  // Huffman tables: class 0 or 1, table 0 to 3, 16 counts, then the values
    std::size_t pos = 0;
    while (pos < length) {
      if (!at(pos, v)) return true;
      if ((v >> 4) > 1 || (v & 0x0F) > 3) return false;
      std::size_t values = 0;
      for (std::size_t i = 1; i <= 16; ++i) {
        if (!at(pos + i, v)) return true;
        values += v;
      }
      if (values == 0 || values > 256) return false;
      pos += 17 + values;
    }
    return pos == length;
  }
  if (marker == 0xCC) return length % 2 == 0;  // arithmetic conditioning: two bytes a table
  if (marker >= 0xC0 && marker <= 0xCF) {  // frame header: precision, size, components
    std::uint8_t precision = 0, components = 0;
    if (!at(0, precision) || !at(5, components)) return length >= 6;
    if (precision < 2 || precision > 16 || components == 0 || components > 4) return false;
    return length == 6 + 3u * components;
  }
  if (marker == 0xDA) {  // scan header
    std::uint8_t components = 0;
    if (!at(0, components)) return true;
    return components >= 1 && components <= 4 && length == 4 + 2u * components;
  }
  if (marker == 0xDD) return length == 2;
  if (marker >= 0xE0 && marker <= 0xEF) return length == 0 || !at(0, v) || (v >= 0x20 && v <= 0x7E);
  return true;  // comment
}

}  // namespace

// The JFIF (APP0) or Exif (APP1) segment a camera or an editor writes first; else SOI and marker
// segments (tables, frame, restart interval, application data, comments) as far as the unit
// shows them, each with a sound length and content, up to the first scan: the files of encoders
// that write no metadata (FF D8 FF DB), or another segment first.
FileTypeId RecogniseJpeg(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16 || !MagicAt(bytes, count, 0, "\xFF\xD8\xFF"sv)) return NoType;
  if (MagicAt(bytes, count, 3, "\xE0"sv) && MagicAt(bytes, count, 6, "JFIF")) return kTypeJpg;
  if (MagicAt(bytes, count, 3, "\xE1"sv) && MagicAt(bytes, count, 6, "Exif")) return ClassifyExifJpeg(ctx, bytes, count);
  std::size_t pos = 2;
  for (int segment = 0;; ++segment) {
    if (pos + 4 > count) return segment > 0 ? kTypeJpg : NoType;
    if (bytes[pos] != 0xFF) return NoType;
    while (pos + 4 < count && bytes[pos + 1] == 0xFF) ++pos;  // fill bytes
    const std::uint8_t marker = bytes[pos + 1];
    const bool application = marker >= 0xE0 && marker <= 0xEF;
    const bool table =
        application || marker == 0xDB || marker == 0xC4 || marker == 0xCC || marker == 0xDD || marker == 0xFE;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    const bool scan = marker == 0xDA && segment > 0;
    if (!table && !frame && !scan) return NoType;
    const std::size_t length = std::size_t{bytes[pos + 2]} << 8 | bytes[pos + 3];
    if (length < 2) return NoType;
    const std::size_t body = pos + 4;
    if (!SoundJpegSegment(marker, bytes + body, length - 2, count - std::min(count, body))) return NoType;
    if (scan) return kTypeJpg;
    pos += 2 + length;
  }
}

FileTypeId RecognisePng(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "\x89PNG\r\n\x1A\n"sv) ? kTypePng : NoType;
}

FileTypeId RecognisePhotoshop(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 40 || !MagicAt(bytes, count, 0, "8BPS")) return NoType;
  return MagicAt(bytes, count, 4, "\x00\x02"sv) ? kTypePsb : kTypePsd;  // version 2: a large document
}

// The directory must describe images lying back to back right after it.
FileTypeId RecogniseIcon(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16 || !MagicAt(bytes, count, 0, "\x00\x00\x01\x00"sv)) return NoType;
  const std::size_t images = LoadLe16(bytes + 4);
  // The whole directory must lie in the bytes given: with 512 bytes, 31 images need 502 and pass,
  // 32 need 518 and fail.
  if (images == 0 || 16 * images + 6 > count) return NoType;
  std::uint64_t expected = 16 * images + 6;
  for (std::size_t i = 0; i < images; ++i) {
    const std::uint8_t* entry = bytes + 6 + 16 * i;
    // With two images the first must start at 16 * 2 + 6 = 38; if it is 744 bytes long, the second
    // must start at 782.
    if (entry[3] != 0 || LoadLe32(entry + 12) != expected) return NoType;
    expected += LoadLe32(entry + 8);
  }
  return kTypeIco;
}

}  // namespace palisade::carving
