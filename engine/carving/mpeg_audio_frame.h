#pragma once
// One MPEG audio frame header (layers I to III; MPEG 1, 2 and 2.5), as the recogniser and the
// frame walk read it.

#include <cstdint>
#include <span>

namespace palisade::carving {

// Consecutive frames that make a song without a tag in front: the recogniser asks for those
// the unit shows, the structure walk for all of them.
inline constexpr std::uint64_t kBareFrameRun = 4;

struct MpegAudioFrame {
  std::uint32_t length = 0;   // the frame's bytes, header included
  std::uint32_t version = 0;  // bits of the header that stay the same from frame to frame
  std::uint32_t layer = 0;    // 1, 2 or 3
};

// The frame whose header starts h, or false when these four bytes are no frame header.
inline bool ParseMpegAudioFrame(std::span<const std::uint8_t> h, MpegAudioFrame& out) {
  if (h.size() < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  const std::uint32_t version = (h[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const std::uint32_t layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const std::uint32_t bitrateIndex = h[2] >> 4;
  const std::uint32_t rateIndex = (h[2] >> 2) & 3;
  const std::uint32_t padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  static constexpr std::uint32_t kV1[3][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};     // layer III
  static constexpr std::uint32_t kV2[2][15] = {
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};      // layers II and III
  static constexpr std::uint32_t kRates[3] = {44100, 48000, 32000};
  const std::uint32_t layerRow = 3 - layer;  // 0: I, 1: II, 2: III
  const std::uint32_t kbps = version == 3 ? kV1[layerRow][bitrateIndex] : kV2[layerRow == 0 ? 0 : 1][bitrateIndex];
  const std::uint32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  if (layerRow == 0) {
    out.length = (12 * kbps * 1000 / rate + padding) * 4;
  } else {
    const std::uint32_t factor = (layerRow == 2 && version != 3) ? 72 : 144;
    out.length = factor * kbps * 1000 / rate + padding;
  }
  out.version = (std::uint32_t{h[1]} << 8 | (h[2] & 0x0C)) & 0xFFFE;
  out.layer = layerRow + 1;
  return out.length >= 4;
}

}  // namespace palisade::carving
