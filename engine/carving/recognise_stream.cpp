// MPEG transport streams: plain 188-byte packets (ts) and the 192-byte packets with a time code
// that AVCHD cameras write (mts).
#include <algorithm>

#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

constexpr std::size_t kPacket = 188;
constexpr std::size_t kProbeBytes = 4096;
constexpr std::size_t kProbePackets = 22;  // packets 0 .. 21 begin at offsets up to 3948

bool InsideCarvedExtent(const CarveContext& ctx) {
  if (ctx.tsExtents == nullptr) return false;
  return std::any_of(ctx.tsExtents->begin(), ctx.tsExtents->end(), [&](const TsExtent& e) {
    return e.first <= ctx.startUnit && ctx.startUnit <= e.last;
  });
}

// True when the unit before the cursor ends with packet sync bytes: the stream goes on across.
// At unit 0 nothing comes before, so nothing can go on.
bool ContinuesEarlierStream(CarveContext& ctx, bool& readFailed) {
  readFailed = false;
  if (ctx.cursor == 0) return false;
  const std::uint32_t unit = ctx.unitSize;
  std::uint8_t* before = ProbeBuffer(ctx, unit);
  if (!ReadUnits(ctx, ctx.cursor - 1, 1, before)) {
    readFailed = true;
    return false;
  }
  for (std::size_t k = 1; k <= unit / kPacket; ++k)
    if (before[unit - kPacket * k] == 0x47) return true;
  return false;
}

}  // namespace

FileTypeId RecogniseTransportStream(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count < kPacket || bytes[0] != 0x47) return NoType;
  if (bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) return NoType;
  for (std::size_t at = 0; at < count; at += kPacket)
    if (bytes[at] != 0x47) return NoType;
  if (ctx.unitSize == 0) return NoType;

  const std::uint32_t units = static_cast<std::uint32_t>((kProbeBytes + ctx.unitSize - 1) / ctx.unitSize);
  std::uint8_t* probe = ProbeBuffer(ctx, static_cast<std::size_t>(units) * ctx.unitSize);
  if (!ReadUnits(ctx, ctx.cursor, units, probe)) return NoType;
  for (std::size_t i = 0; i < kProbePackets; ++i)
    if (probe[i * kPacket] != 0x47) return NoType;

  if (ctx.tsFlag) {
    bool readFailed = false;
    if (ContinuesEarlierStream(ctx, readFailed) || readFailed) return NoType;
    if (InsideCarvedExtent(ctx)) return NoType;
  }
  return kTypeTs;
}

// Bytes 8..15 open the program association section of the first packet. Inside an mts file being
// sized, a packet with a running time code is the same recording, not a new file.
FileTypeId RecogniseAvchdStream(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16 || !MagicAt(bytes, count, 8, "\x00\x00\xB0\x11\x00\x00\xC1\x00"sv)) return NoType;
  const bool zeroTimeCode = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
  return zeroTimeCode || !ctx.mtsFlag ? kTypeMts : NoType;
}

}  // namespace palisade::carving
