// A camera's thumbnail beside a video (THM): an Exif JPEG whose directory names the camera's make
// and whose frame is the camera file system's thumbnail size, 160 by 120.
#include <vector>

#include "engine/carving/recognisers.h"

namespace palisade::carving {

namespace {

constexpr std::uint32_t kThumbnailWidth = 160;
constexpr std::uint32_t kThumbnailHeight = 120;
// A thumbnail's Exif segment is small; the frame header of a JPEG whose metadata runs further
// is not looked for.
constexpr std::size_t kMostHeadBytes = 16384;

std::uint32_t Load16(const std::uint8_t* p, bool big) {
  return big ? (std::uint32_t{p[0]} << 8) | p[1] : (std::uint32_t{p[1]} << 8) | p[0];
}
std::uint32_t Load32(const std::uint8_t* p, bool big) {
  return big ? (Load16(p, true) << 16) | Load16(p + 2, true) : (Load16(p + 2, false) << 16) | Load16(p, false);
}

// Whether the TIFF structure tiff[0, size) has a Make entry (ASCII, not empty) in its first directory.
bool NamesMake(const std::uint8_t* tiff, std::size_t size) {
  if (size < 8) return false;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return false;
  if (Load16(tiff + 2, big) != 42) return false;
  const std::uint32_t ifd = Load32(tiff + 4, big);
  if (ifd < 8 || ifd > size - 2) return false;
  const std::uint32_t entries = Load16(tiff + ifd, big);
  for (std::uint32_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= size; ++i) {
    const std::uint8_t* e = tiff + ifd + 2 + 12 * i;
    if (Load16(e, big) == 0x010F) return Load16(e + 2, big) == 2 && Load32(e + 4, big) > 1;
  }
  return false;
}

}  // namespace

// bytes start FF D8 FF E1 with an Exif segment.
FileTypeId ClassifyExifJpeg(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  // Where the header of the file after another is looked for, that one starts here is enough.
  if (ctx.seekingEnd || count < 12) return kTypeJpg;
  const std::size_t app1 = (std::size_t{bytes[4]} << 8) | bytes[5];
  const std::size_t next = 4 + app1;  // the marker after the Exif segment
  if (app1 < 16 || next + 16 > kMostHeadBytes) return kTypeJpg;
  const std::uint8_t* head = bytes;
  std::size_t have = count;
  std::vector<std::uint8_t> more;
  if (next + 16 > count) {
    if (ctx.reader == nullptr || ctx.unitSize == 0) return kTypeJpg;
    const std::uint32_t units = static_cast<std::uint32_t>((kMostHeadBytes + ctx.unitSize - 1) / ctx.unitSize);
    more.resize(std::size_t{units} * ctx.unitSize);
    std::uint32_t got = 0;
    for (std::uint32_t n = units; n > 0 && got == 0; n /= 2)
      if (ReadUnits(ctx, ctx.cursor, n, more.data())) got = n;
    if (got == 0 || std::size_t{got} * ctx.unitSize < next + 16) return kTypeJpg;
    head = more.data();
    have = std::size_t{got} * ctx.unitSize;
  }
  if (!NamesMake(head + 12, app1 - 8)) return kTypeJpg;
  // The segments after it, to the frame header.
  for (std::size_t pos = next; pos + 9 <= have && head[pos] == 0xFF;) {
    const std::uint8_t marker = head[pos + 1];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      const std::uint32_t height = Load16(head + pos + 5, true);
      const std::uint32_t width = Load16(head + pos + 7, true);
      return width == kThumbnailWidth && height == kThumbnailHeight ? kTypeThm : kTypeJpg;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    pos += 2 + Load16(head + pos + 2, true);
  }
  return kTypeJpg;
}

}  // namespace palisade::carving
