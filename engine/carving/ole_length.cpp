// The length of an OLE2 compound file, estimated from its allocation table: every FAT sector maps
// 128 sectors, and the free entries at the end of the last one are sectors the file does not have.
#include <algorithm>

#include "platform/byte_order.h"
#include "engine/carving/forward_scan.h"
#include "engine/carving/length_finders.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kDifatEntriesPerSector = 127;  // the 128th names the next DIFAT sector
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;

struct OleHeader {
  std::uint32_t shift = 0;
  std::uint32_t fatSectors = 0;
  std::uint32_t firstDifatSector = 0;
  std::uint32_t difatSectors = 0;
};

bool ReadHeader(const std::uint8_t* header, std::size_t count, OleHeader& h) {
  LeReader r(header, count);
  h.shift = r.U16(0x1E);
  h.fatSectors = r.U32(0x2C);
  const std::uint32_t miniFatSectors = r.U32(0x40);
  h.firstDifatSector = r.U32(0x44);
  h.difatSectors = r.U32(0x48);
  if (!r.ok() || (h.shift != 9 && h.shift != 12)) return false;
  const std::uint64_t most = (std::uint64_t{0xFFFFFFFA} >> (h.shift - 2)) + 1;
  if (h.fatSectors > most || miniFatSectors > most) return false;
  if (h.difatSectors > most / ((std::uint64_t{1} << (h.shift - 2)) - 1) + 1) return false;
  if (h.difatSectors != 0 && h.fatSectors < kHeaderDifatEntries) return false;
  // The header's own table names the first 109 FAT sectors; a file has at least one.
  if (h.fatSectors == 0 || (h.difatSectors == 0 && h.fatSectors > kHeaderDifatEntries)) return false;
  return true;
}

// The number of the last FAT sector: in the header's table, or at the end of the DIFAT chain.
std::uint32_t LastFatSector(CarveContext& ctx, const std::uint8_t* header, const OleHeader& h) {
  if (h.difatSectors == 0) return LoadLe32(header + 0x4C + 4 * (h.fatSectors - 1));
  std::uint32_t sector = h.firstDifatSector;
  if (ctx.unitSize < 4 * (kDifatEntriesPerSector + 1) || ctx.unitSize > kScratchBytes || ctx.scratch == nullptr)
    return sector;
  for (std::uint32_t k = 0; k < h.difatSectors; ++k) {
    if (!ReadUnits(ctx, ctx.cursor + 1 + sector, 1, ctx.scratch)) return sector;
    if (k + 1 == h.difatSectors) {
      const std::uint32_t rest = (h.fatSectors - kHeaderDifatEntries) % kDifatEntriesPerSector;
      const std::uint32_t entry = rest == 0 ? kDifatEntriesPerSector - 1 : rest - 1;
      return LoadLe32(ctx.scratch + 4 * entry);
    }
    const std::uint32_t next = LoadLe32(ctx.scratch + 4 * kDifatEntriesPerSector);
    if (next >= 0xFFFFFFFC) return sector;
    sector = next;
  }
  return sector;
}

std::uint32_t TrailingFreeEntries(CarveContext& ctx, std::uint32_t fatSector) {
  if (ctx.scratch == nullptr || ctx.unitSize < 4 || ctx.unitSize > kScratchBytes) return 0;
  if (!ReadUnits(ctx, ctx.cursor + 1 + fatSector, 1, ctx.scratch)) return 0;
  std::uint32_t free = 0;
  for (std::uint32_t i = ctx.unitSize / 4; i-- > 0 && free < 128;) {
    if (LoadLe32(ctx.scratch + 4 * i) != kFreeSector) break;
    ++free;
  }
  return free;
}

}  // namespace

std::uint64_t EstimateOleLength(CarveContext& ctx, const std::uint8_t* header, std::size_t count) {
  OleHeader h;
  if (header == nullptr || count < 0x200 || !ReadHeader(header, count, h)) return 0;
  const std::uint64_t sectors = std::uint64_t{h.fatSectors} * 128 + 1;
  const std::uint32_t free = TrailingFreeEntries(ctx, LastFatSector(ctx, header, h));
  return std::min<std::uint64_t>((sectors - free) * ctx.unitSize, kOfficeLimit);
}

// Without a usable header: a Word document saved by the GBK-language editions ends after the
// text that names it in its compound object stream.
std::uint64_t FindOle2Length(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  if (const std::uint64_t estimate = EstimateOleLength(ctx, first, count); estimate != 0) return estimate;
  constexpr std::string_view kObjectStream = "\x01\x00\xFE\xFF\x03\x0A"sv;
  constexpr std::string_view kWordName = "Microsoft Office Word \xCE\xC4\xB5\xB5"sv;
  ForwardScan scan(ctx, kOfficeLimit);
  while (scan.NextBlock()) {
    if (FindBytes(scan.Block(), scan.BlockBytes(), kObjectStream) == kNotFound) continue;
    const std::size_t name = FindBytes(scan.Block(), scan.BlockBytes(), kWordName);
    if (name == kNotFound) continue;
    const std::uint64_t after = name + kWordName.size();
    return scan.BytesBeforeBlock() + (after + ctx.unitSize - 1) / ctx.unitSize * ctx.unitSize;
  }
  return scan.Length();
}

}  // namespace palisade::carving
