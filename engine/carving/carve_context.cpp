#include "engine/carving/carve_types.h"

#include <cstring>

namespace palisade::carving {

bool ReadUnits(CarveContext& ctx, std::uint64_t first, std::uint32_t count, std::uint8_t* buffer) {
  if (ctx.reader == nullptr || count == 0) return false;
  std::uint32_t got = 0;
  return ReadSectors(*ctx.reader, first, count, ctx.unitSize, buffer, got) == kErrorSuccess && got == count;
}

std::size_t FindBytes(const std::uint8_t* data, std::size_t size, std::string_view what, std::size_t from) {
  if (data == nullptr || what.empty() || from > size || what.size() > size - from) return kNotFound;
  const void* hit = ::memmem(data + from, size - from, what.data(), what.size());
  return hit == nullptr ? kNotFound : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
}

std::size_t FindLastBytes(const std::uint8_t* data, std::size_t size, std::string_view what) {
  std::size_t last = kNotFound;
  for (std::size_t at = FindBytes(data, size, what); at != kNotFound; at = FindBytes(data, size, what, at + 1))
    last = at;
  return last;
}

std::uint8_t* ProbeBuffer(CarveContext& ctx, std::size_t bytes) {
  if (ctx.probe.size() < bytes) ctx.probe.resize(bytes);
  return ctx.probe.data();
}

}  // namespace palisade::carving
