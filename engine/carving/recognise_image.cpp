// Picture headers.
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

// Reserved fields zero and a 40-byte information header.
FileTypeId RecogniseBmp(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 40 || !(MagicAt(bytes, count, 0, "BM") || MagicAt(bytes, count, 0, "BA"))) return NoType;
  // Offset 14 holds the size of the information header. Demanding 40 turns down bitmaps with the
  // 12-byte core header or the longer 108- and 124-byte headers, in exchange for fewer chance
  // matches on a two-letter magic.
  return LoadLe16(bytes + 6) == 0 && LoadLe16(bytes + 8) == 0 && LoadLe32(bytes + 14) == 40 ? kTypeBmp : NoType;
}

// Only the two application segments a camera or an editor writes first: JFIF (APP0), Exif (APP1).
FileTypeId RecogniseJpeg(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16) return NoType;
  // Bytes 4 and 5 hold the segment length, which varies, so the identifier is compared separately
  // at offset 6.
  if (MagicAt(bytes, count, 0, "\xFF\xD8\xFF\xE0"sv) && MagicAt(bytes, count, 6, "JFIF")) return kTypeJpg;
  if (MagicAt(bytes, count, 0, "\xFF\xD8\xFF\xE1"sv) && MagicAt(bytes, count, 6, "Exif")) return kTypeJpg;
  return NoType;
}

FileTypeId RecognisePng(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "\x89PNG\r\n\x1A\n"sv) ? kTypePng : NoType;
}

FileTypeId RecognisePhotoshop(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 40 && MagicAt(bytes, count, 0, "8BPS") ? kTypePsd : NoType;
}

FileTypeId RecogniseTiff(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  // Big-endian and little-endian byte order marks, each followed by 42 in that order. The sv
  // suffix keeps the zero byte in the comparison; a plain literal would end at it.
  return MagicAt(bytes, count, 0, "MM\x00\x2A"sv) || MagicAt(bytes, count, 0, "II\x2A\x00"sv) ? kTypeTif : NoType;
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
