// Structure walkers of the camera raw formats that are not TIFF files (and of the Phase One
// directory an IIQ file carries beside its TIFF one).
#include <algorithm>
#include <array>

#include "engine/carving/structure_walk.h"

namespace palisade::carving {

namespace {

// Files larger than this are taken for chance matches (the largest sensors write a few hundred MiB).
constexpr std::uint64_t kLargestRaw = std::uint64_t{2} << 30;

// The Phase One directory at the offset stated at byte 16, counted from byte 8: entries of tag,
// type, size and value, where a value longer than four bytes is an offset. The furthest byte it
// names, or 0 when it does not hold together.
std::uint64_t PhaseOneEnd(WalkSource& src) {
  constexpr std::uint64_t kBase = 8;
  std::uint32_t dir = 0, entries = 0;
  if (!src.Le32(16, dir) || !src.Le32(kBase + dir, entries) || entries == 0 || entries > 4096) return 0;
  const std::uint64_t at = kBase + dir;
  std::uint64_t furthest = at + 8 + 16 * std::uint64_t{entries};
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint32_t size = 0, value = 0;
    if (!src.Le32(at + 8 + 16 * std::uint64_t{i} + 8, size) || !src.Le32(at + 8 + 16 * std::uint64_t{i} + 12, value))
      return 0;
    if (size > 4) furthest = std::max(furthest, kBase + value + size);
  }
  return furthest <= src.Limit() ? furthest : 0;
}

}  // namespace

// TIFF-based raw: the TIFF walk, and for an IIQ file the Phase One directory too.
Walk WalkCameraTiff(WalkSource& src) {
  const Walk tiff = WalkTiff(src);
  const auto head = src.Get(8, 4);
  if (tiff.outcome != Walk::Outcome::kEnd || src.StartOnly() || head.empty() ||
      std::string_view(reinterpret_cast<const char*>(head.data()), 4) != "IIII")
    return tiff;
  const std::uint64_t own = PhaseOneEnd(src);
  if (own == 0) return WalkBroken();
  return WalkEnd(std::max(tiff.length, own));
}

// Fujifilm: the header names the embedded JPEG, the sensor header and the sensor data by offset
// and length (a second sensor header and data after them in files of two sensors).
Walk WalkRaf(WalkSource& src) {
  static constexpr std::array<std::uint64_t, 3> kPairs{84, 92, 100};
  std::uint64_t furthest = 0;
  for (const std::uint64_t at : kPairs) {
    std::uint32_t offset = 0, length = 0;
    if (!src.Be32(at, offset) || !src.Be32(at + 4, length)) return WalkBroken();
    if (offset < 108 || length == 0) return WalkJunk();
    furthest = std::max(furthest, std::uint64_t{offset} + length);
  }
  if (furthest > kLargestRaw) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  // The embedded JPEG must be one.
  std::uint32_t jpeg = 0, soi = 0, sensorHeader = 0;
  if (!src.Be32(84, jpeg) || !src.Be16(jpeg, soi) || !src.Be32(92, sensorHeader)) return WalkBroken();
  if (soi != 0xFFD8) return WalkJunk();
  // A second sensor's header and data, named after the first's.
  std::uint32_t header2 = 0, header2Bytes = 0, data2 = 0, data2Bytes = 0;
  if (src.Be32(120, header2) && src.Be32(124, header2Bytes) && src.Be32(128, data2) && src.Be32(132, data2Bytes) &&
      header2 > sensorHeader && data2 > header2 && header2Bytes != 0 && data2Bytes != 0 &&
      std::uint64_t{data2} + data2Bytes <= src.Limit())
    furthest = std::max({furthest, std::uint64_t{header2} + header2Bytes, std::uint64_t{data2} + data2Bytes});
  return furthest <= src.Limit() ? WalkEnd(furthest) : WalkBroken();
}

// Minolta: a block of blocks (picture parameters, TIFF tags, white balance ...), then the sensor
// data, as many bytes as the picture parameters' sensor size and sample packing say.
Walk WalkMrw(WalkSource& src) {
  std::uint32_t header = 0;
  if (!src.Be32(4, header) || header < 8) return WalkJunk();
  const std::uint64_t data = 8 + std::uint64_t{header};
  std::uint64_t raw = 0;
  for (std::uint64_t pos = 8; pos < data;) {
    const auto tag = src.Get(pos, 4);
    std::uint32_t length = 0;
    if (tag.empty() || !src.Be32(pos + 4, length)) return pos == 8 ? WalkJunk() : WalkBroken();
    if (tag[0] != 0 || pos + 8 + length > data) return pos == 8 ? WalkJunk() : WalkBroken();
    if (std::string_view(reinterpret_cast<const char*>(tag.data()), 4) == std::string_view("\0PRD", 4)) {
      // Sensor height and width, then (after the image size and two sample sizes) the packing.
      std::uint32_t height = 0, width = 0, packing = 0;
      if (!src.Be16(pos + 16, height) || !src.Be16(pos + 18, width) || !src.U8(pos + 26, packing)) return WalkBroken();
      const std::uint64_t perSample = packing == 0x59 ? 12 : 16;
      raw = std::uint64_t{height} * width * perSample / 8;
    }
    pos += 8 + std::uint64_t{length};
    if (src.StartOnly()) return WalkStartHolds();
  }
  if (raw == 0 || data + raw > kLargestRaw) return WalkJunk();
  return data + raw <= src.Limit() ? WalkEnd(data + raw) : WalkBroken();
}

// Sigma/Foveon: the sections lie between the header and the section directory ("SECd"), which
// ends the file with a pointer to itself.
Walk WalkX3f(WalkSource& src) {
  std::uint32_t version = 0;
  if (!src.Le32(4, version) || (version >> 16) < 2 || (version >> 16) > 4) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  for (std::uint64_t from = 40; from < src.Limit();) {
    const std::uint64_t dir = src.Find(from, src.Limit(), "SECd");
    if (dir == kNotFound) return WalkBroken();
    from = dir + 1;
    std::uint32_t entries = 0, pointer = 0;
    if (!src.Le32(dir + 8, entries) || entries == 0 || entries > 1000) continue;
    const std::uint64_t end = dir + 12 + 12 * std::uint64_t{entries} + 4;
    if (!src.Le32(end - 4, pointer) || pointer != dir) continue;
    bool sound = true;
    for (std::uint32_t i = 0; sound && i < entries; ++i) {
      std::uint32_t offset = 0, length = 0;
      sound = src.Le32(dir + 12 + 12 * std::uint64_t{i}, offset) && src.Le32(dir + 16 + 12 * std::uint64_t{i}, length) &&
              std::uint64_t{offset} + length <= dir;
    }
    if (sound) return WalkEnd(end);
  }
  return WalkBroken();
}

// Canon CIFF: after the header, the root heap runs to the file's end, and its last four bytes
// give the offset of its table of records (written after the records' data). The table is found
// as the place where a record count, records that lie before it, and that closing offset agree.
Walk WalkCrw(WalkSource& src) {
  std::uint32_t header = 0;
  if (!src.Le32(2, header) || header < 14 || header > 256) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  const std::uint64_t heap = header;
  for (std::uint64_t pos = heap; pos < src.Limit();) {
    const auto chunk = src.GetUpTo(pos, WalkSource::kMaxSpan);
    if (chunk.size() < 2) return WalkBroken();
    for (std::size_t i = 0; i + 1 < chunk.size(); ++i) {
      const std::uint32_t records = chunk[i] | std::uint32_t{chunk[i + 1]} << 8;
      if (records == 0 || records > 512) continue;
      const std::uint64_t table = pos + i;
      const std::uint64_t close = table + 2 + 10 * std::uint64_t{records};
      std::uint32_t pointer = 0;
      if (!src.Le32(close, pointer) || pointer != table - heap) continue;
      bool sound = true;
      for (std::uint32_t r = 0; sound && r < records; ++r) {
        std::uint32_t type = 0, size = 0, offset = 0;
        const std::uint64_t at = table + 2 + 10 * std::uint64_t{r};
        sound = src.Le16(at, type) && src.Le32(at + 2, size) && src.Le32(at + 6, offset) && (type & 0x8000) == 0 &&
                ((type & 0x4000) != 0 || std::uint64_t{offset} + size <= table - heap);
      }
      if (sound) return WalkEnd(close + 4);
    }
    pos += chunk.size() - 1;
  }
  return WalkBroken();
}

}  // namespace palisade::carving
