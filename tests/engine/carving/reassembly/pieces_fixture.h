#pragma once
// Byte helpers of the reassembly tests: a cut of a file, and the bytes a list of pieces reads off a
// medium held in memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/carving/reassembly/pieces.h"

namespace palisade::carving::reassembly::test {

inline std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  count = std::min(count, bytes.size() - from);
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

inline std::vector<std::uint8_t> BytesOf(const std::vector<std::uint8_t>& medium, const Pieces& pieces) {
  std::vector<std::uint8_t> out;
  for (const Piece& p : pieces) {
    const auto from = medium.begin() + static_cast<std::ptrdiff_t>(p.offset);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(p.length));
  }
  return out;
}

}  // namespace palisade::carving::reassembly::test
