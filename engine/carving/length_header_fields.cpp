// Lengths that the format writes in its header. These types advance one unit after a carve, so
// a wrong field costs nothing but the one file.
#include <algorithm>

#include "platform/byte_order.h"
#include "engine/carving/length_finders.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

std::uint32_t LoadBe16(const std::uint8_t* p) { return (static_cast<std::uint32_t>(p[0]) << 8) | p[1]; }
std::uint32_t LoadBe32(const std::uint8_t* p) { return (LoadBe16(p) << 16) | LoadBe16(p + 2); }

// The table at hand: in the first unit, or else in 64 KiB read from the start unit into the
// scratch buffer. Null when neither holds `needed` bytes.
const std::uint8_t* DirectoryBytes(CarveContext& ctx, const std::uint8_t* first, std::size_t count,
                                   std::uint64_t needed) {
  if (needed <= count) return first;
  if (needed > kScratchBytes || ctx.scratch == nullptr || ctx.unitSize == 0 || ctx.unitSize > kScratchBytes)
    return nullptr;
  if (!ReadUnits(ctx, ctx.startUnit, kScratchBytes / ctx.unitSize, ctx.scratch)) return nullptr;
  return needed <= (kScratchBytes / ctx.unitSize) * ctx.unitSize ? ctx.scratch : nullptr;
}

}  // namespace

std::uint64_t FindBmpLength(CarveContext&, const std::uint8_t* first, std::size_t count) {
  if (first == nullptr || count < 6) return 0;
  return std::min<std::uint64_t>(LoadLe32(first + 2), 128 * kMiB);
}

std::uint64_t FindRiffAviLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  if (first == nullptr || count < 16) return ctx.unitSize;
  return static_cast<std::uint32_t>(LoadLe32(first + 4) + 8);
}

std::uint64_t FindRiffWaveLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  if (first == nullptr || count < 8) return ctx.unitSize;
  return static_cast<std::uint32_t>(LoadLe32(first + 4) + 8);
}

// Only an uncompressed file states its true length; a compressed one gives the inflated size.
std::uint64_t FindSwfLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  if (first == nullptr || count < 8 || first[0] != 'F') return ctx.unitSize;
  return std::min<std::uint64_t>(LoadLe32(first + 4), 256 * kMiB);
}

// The file properties object; a broadcast file's size field is not valid.
std::uint64_t FindAsfLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  constexpr std::string_view kFileProperties = "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65"sv;
  if (first == nullptr || count <= 30) return ctx.unitSize;
  const std::size_t at = FindBytes(first, count, kFileProperties, 30);
  if (at == kNotFound || at + 92 > count) return ctx.unitSize;
  if ((LoadLe32(first + at + 88) & 1) != 0) return ctx.unitSize;
  const std::uint64_t size = LoadLe64(first + at + 40);
  return (size >> 32) != 0 ? 256 * kMiB : std::min(size, 256 * kMiB);
}

std::uint64_t FindCabinetLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  if (first == nullptr || count < 36) return ctx.unitSize;
  return std::min<std::uint64_t>(LoadLe32(first + 8), kGiB);
}

// The last image of the directory ends the file (the images lie back to back).
std::uint64_t FindIconLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  if (first == nullptr || count < 6) return ctx.unitSize;
  const std::uint64_t images = LoadLe16(first + 4);
  if (images == 0) return ctx.unitSize;
  const std::uint8_t* dir = DirectoryBytes(ctx, first, count, 16 * images + 6);
  if (dir == nullptr) return ctx.unitSize;
  const std::uint8_t* last = dir + 6 + 16 * (images - 1);
  return std::uint64_t{LoadLe32(last + 12)} + LoadLe32(last + 8);
}

// The table that reaches furthest ends the font, with its padding to a 4-byte boundary.
std::uint64_t FindTrueTypeLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  if (first == nullptr || count < 6) return ctx.unitSize;
  const std::uint64_t tables = LoadBe16(first + 4);
  const std::uint8_t* dir = DirectoryBytes(ctx, first, count, 16 * tables + 12);
  if (dir == nullptr) return ctx.unitSize;
  std::uint32_t end = 0;
  for (std::uint64_t i = 0; i < tables; ++i) {
    const std::uint8_t* record = dir + 12 + 16 * i;
    end = std::max(end, static_cast<std::uint32_t>(LoadBe32(record + 8) + LoadBe32(record + 12)));
  }
  // Tables start on 4-byte boundaries: the last one's padding is part of the font.
  return end > 0xFFFFFFFCu ? end : (end + 3) / 4 * 4;
}

}  // namespace palisade::carving
