#pragma once
// The ADTS frame header of AAC audio, shared by its recogniser and its structure walk.

#include <cstddef>
#include <cstdint>

namespace palisade::carving {

// One ADTS frame header: its length (header included) and the fields every frame of a stream
// shares. False when the bytes are no frame header.
struct AdtsFrame {
  std::uint32_t length = 0;
  std::uint32_t stream = 0;
};
inline bool ParseAdtsFrame(const std::uint8_t* b, std::size_t count, AdtsFrame& frame) {
  if (b == nullptr || count < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return false;  // sync word, layer 0
  const std::uint32_t rate = (b[2] >> 2) & 0x0F;
  const std::uint32_t channels = ((b[2] & 1) << 2) | (b[3] >> 6);
  if (rate > 11 || channels == 0 || (b[2] >> 6) == 3) return false;  // the fourth profile is reserved
  frame.length = ((std::uint32_t{b[3]} & 3) << 11) | (std::uint32_t{b[4]} << 3) | (b[5] >> 5);
  frame.stream = std::uint32_t{b[1]} << 16 | (std::uint32_t{b[2]} & 0xFD) << 8 | (b[3] & 0xC0);
  const std::uint32_t header = (b[1] & 1) != 0 ? 7 : 9;  // without or with a checksum
  return frame.length > header;
}

}  // namespace palisade::carving
