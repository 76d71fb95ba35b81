#pragma once
// The checksum of SQLite's write-ahead log: two 32-bit sums over pairs of 32-bit words, in the
// byte order the log's magic names, carried on from the header through every frame.

#include <cstddef>
#include <cstdint>

namespace palisade::carving {

inline constexpr std::size_t kWalHeaderBytes = 32;
inline constexpr std::size_t kWalFrameHeaderBytes = 24;

inline std::uint32_t WalBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct WalChecksum {
  explicit WalChecksum(bool bigEndian) : bigEndian(bigEndian) {}
  // bytes: a multiple of 8.
  void Add(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
      first += Word(bytes + i) + second;
      second += Word(bytes + i + 4) + first;
    }
  }
  [[nodiscard]] std::uint32_t Word(const std::uint8_t* p) const {
    return bigEndian ? WalBe32(p)
                     : std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                           (std::uint32_t{p[3]} << 24);
  }
  bool bigEndian;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

}  // namespace palisade::carving
