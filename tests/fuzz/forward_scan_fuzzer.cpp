// The forward scan that sizes files without a structure: arbitrary bytes as a small disk, read on
// from a start unit block by block, offered unit by unit to every header test, with the marker
// searches over each block. The first byte picks the unit size, the start unit and the variant.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/carving/forward_scan.h"
#include "engine/carving/length_finders.h"
#include "storage/disk_reader.h"

using namespace palisade;
using namespace palisade::carving;
using namespace std::string_view_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t unit = (data[0] & 0x80) != 0 ? 4096 : 512;
  const std::vector<std::uint8_t> disk(data + 1, data + size);
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(disk), unit) != 0) return 0;
  const std::uint64_t units = (disk.size() + unit - 1) / unit;
  std::vector<std::uint8_t> scratch(kScratchBytes);
  TsExtentList extents;
  CarveContext ctx;
  ctx.unitSize = unit;
  ctx.reader = &reader;
  ctx.scratch = scratch.data();
  ctx.tsExtents = &extents;
  ctx.startUnit = ctx.cursor = units == 0 ? 0 : (data[0] & 0x3F) % units;
  ctx.tsFlag = (data[0] & 0x40) != 0;

  ForwardScan scan(ctx, 4 * kMiB, (data[0] & 1) != 0);
  std::uint64_t previous = scan.Length();
  while (scan.NextBlock()) {
    const std::span<const std::uint8_t> block{scan.Block(), scan.BlockBytes()};
    if (block.size() > kScratchBytes || scan.Length() < previous) __builtin_trap();
    previous = scan.Length();
    for (const std::string_view marker : {"\xFF\xD9"sv, "\x00\x3B"sv, "IEND\xAE\x42\x60\x82"sv, "\x00\x00\x01\xB9"sv}) {
      for (const bool retry : {false, true})
        if (const auto end = FindMarkerEnd(block, marker, retry, unit); end && *end > block.size()) __builtin_trap();
    }
  }
  if (scan.Length() > 4 * kMiB + unit) __builtin_trap();  // the limit and the first unit
  std::uint64_t length = 0;
  ctx.cursor = ctx.startUnit;
  (void)ScanForNextHeader(ctx, disk.size(), disk.data(), length, (data[0] & 2) != 0);
  if (length > disk.size()) __builtin_trap();
  return 0;
}
