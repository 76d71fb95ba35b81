#include "engine/carving/carve_types.h"

#include <cstring>

namespace palisade::carving {

bool ReadUnits(CarveContext& ctx, std::uint64_t first, std::uint32_t count, std::uint8_t* buffer) {
  if (ctx.reader == nullptr || count == 0) return false;
  std::uint32_t got = 0;
  return ReadSectors(*ctx.reader, first, count, ctx.unitSize, buffer, got) == kErrorSuccess && got == count;
}

std::span<const std::uint8_t> ViewUnits(CarveContext& ctx, std::uint64_t first, std::uint32_t count) {
  if (ctx.reader == nullptr) return {};
  return ViewSectors(*ctx.reader, first, count, ctx.unitSize);
}

namespace {

// The byte of a marker to look for first: the last one that is neither 00 nor FF (the values
// that fill most sectors of pictures, media and free space), else its first.
std::size_t LeadIndex(std::string_view what) {
  for (std::size_t i = what.size(); i-- > 0;) {
    const auto b = static_cast<std::uint8_t>(what[i]);
    if (b != 0x00 && b != 0xFF) return i;
  }
  return 0;
}

}  // namespace

// A memchr for the marker's rarest byte (vectorised in the C library) leads; the rest of the
// marker is compared only at its hits.
std::size_t FindBytes(const std::uint8_t* data, std::size_t size, std::string_view what, std::size_t from) {
  if (data == nullptr || what.empty() || from > size || what.size() > size - from) return kNotFound;
  const std::size_t lead = LeadIndex(what);
  const auto leadByte = static_cast<std::uint8_t>(what[lead]);
  const std::uint8_t* const last = data + size - what.size();  // the last place the marker can start
  for (const std::uint8_t* at = data + from + lead; at <= last + lead;) {
    const void* hit = std::memchr(at, leadByte, static_cast<std::size_t>(last + lead - at) + 1);
    if (hit == nullptr) return kNotFound;
    const std::uint8_t* start = static_cast<const std::uint8_t*>(hit) - lead;
    if (std::memcmp(start, what.data(), what.size()) == 0) return static_cast<std::size_t>(start - data);
    at = static_cast<const std::uint8_t*>(hit) + 1;
  }
  return kNotFound;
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
