#include "engine/carving/carve_types.h"

namespace palisade::carving {

bool ReadUnits(CarveContext& ctx, std::uint64_t first, std::uint32_t count, std::uint8_t* buffer) {
  if (ctx.reader == nullptr || count == 0) return false;
  std::uint32_t got = 0;
  return ReadSectors(*ctx.reader, first, count, ctx.unitSize, buffer, got) == kErrorSuccess && got == count;
}

std::uint8_t* ProbeBuffer(CarveContext& ctx, std::size_t bytes) {
  if (ctx.probe.size() < bytes) ctx.probe.resize(bytes);
  return ctx.probe.data();
}

}  // namespace palisade::carving
