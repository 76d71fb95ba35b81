// Lengths that follow a file's own structure through the units: MIDI track chunks and the chain
// of 188-byte transport-stream packets.
#include <algorithm>

#include "engine/carving/forward_scan.h"
#include "engine/carving/length_finders.h"

namespace palisade::carving {

namespace {

std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Counts the track chunks that start in range; false once the last announced track was met.
bool CountTracks(const std::uint8_t* range, std::size_t size, std::int64_t& tracksLeft, std::uint64_t& total) {
  constexpr std::string_view kTrack = "MTrk";
  for (std::size_t at = FindBytes(range, size, kTrack); at != kNotFound; at = FindBytes(range, size, kTrack, at)) {
    --tracksLeft;
    at += kTrack.size();
    if (size - at < 4) {
      at = size;
    } else {
      total += 8 + std::uint64_t{LoadBe32(range + at)};
    }
    if (tracksLeft <= 0) return false;
  }
  return true;
}

constexpr std::uint64_t kPacket = 188;

}  // namespace

std::uint64_t FindMidiLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  if (first == nullptr || count < 12) return ctx.unitSize;
  std::int64_t tracksLeft = (static_cast<std::int64_t>(first[10]) << 8) | first[11];
  std::uint64_t total = 14;
  if (!CountTracks(first, count, tracksLeft, total)) return std::min<std::uint64_t>(ctx.unitSize, total);
  ForwardScan scan(ctx, 8 * kMiB);
  while (scan.NextBlock())
    if (!CountTracks(scan.Block(), scan.BlockBytes(), tracksLeft, total))
      return std::min(scan.BytesBeforeBlock() + scan.BlockBytes(), total);
  return scan.Length();
}

// Packets follow each other every 188 bytes across unit and block borders; the first packet
// without its sync byte breaks the chain. The extent carved is remembered so that a later unit
// inside it does not start another file.
std::uint64_t FindTransportStreamLength(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  const std::uint64_t unit = ctx.unitSize;
  if (unit == 0) return 0;
  std::uint64_t chain = unit / kPacket * kPacket;
  std::uint64_t carried = unit % kPacket;  // bytes of the packet that crosses into the next unit
  ForwardScan scan(ctx, 64 * kGiB);
  std::uint64_t length = 0;
  bool broken = false;
  while (!broken && scan.NextBlock()) {
    const std::uint64_t bytes = scan.BlockBytes();
    const std::uint64_t firstPacket = kPacket - carried;
    chain += kPacket;  // the packet begun in the previous block, counted without a check
    for (std::uint64_t at = firstPacket; at + kPacket <= bytes; at += kPacket) {
      if (scan.Block()[at] != 0x47) {
        broken = true;
        break;
      }
      chain += kPacket;
    }
    carried = bytes >= firstPacket ? (bytes - firstPacket) % kPacket : carried + bytes;
    // Once broken the chain cannot grow: reading on up to the limit would not change the length.
    if (broken) length = scan.BytesBeforeBlock() + bytes;
  }
  if (!broken) length = scan.Length();
  if (chain != 0 && chain < length) length = chain;
  if (ctx.tsExtents != nullptr && length != 0)
    ctx.tsExtents->push_back({ctx.startUnit, ctx.startUnit + (length + unit - 1) / unit - 1});
  return length;
}

void ClearTsExtents(CarveContext& ctx) {
  if (ctx.tsExtents != nullptr) ctx.tsExtents->clear();
}

}  // namespace palisade::carving
