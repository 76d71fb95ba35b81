// The movie follower over arbitrary bytes: the sample table read from them and followed as a file
// in memory, and searched for as a file in pieces on a medium of 512-byte clusters (the bytes
// themselves), with small limits. Pieces never leave the medium and add up to the length found.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/carving/reassembly/fragment_search.h"
#include "engine/carving/reassembly/mp4_follower.h"

using namespace palisade::carving::reassembly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  MemoryBytes medium(bytes);
  Mp4Follower follower(medium);
  follower.SetSpacing(512);
  const Pieces whole{{0, kOpen}};
  if (!follower.Start(whole)) return 0;
  const Followed read = follower.Run(whole, kOpen);
  if (read.step == Followed::Step::kEnd && read.at > size) __builtin_trap();

  SearchLimits limits;
  limits.mostPieces = 4;
  limits.candidatesPerBreak = 64;
  limits.workBytes = 1 << 20;
  SearchCounts counts;
  Reassembly found;
  if (Reassemble(medium, follower, 0, 512, limits, counts, found)) {
    std::uint64_t total = 0;
    for (const Piece& piece : found.pieces) {
      if (piece.length == 0 || piece.offset > size || piece.length > size - piece.offset) __builtin_trap();
      total += piece.length;
    }
    if (total != found.length || found.pieces.size() > limits.mostPieces) __builtin_trap();
  }
  return 0;
}
