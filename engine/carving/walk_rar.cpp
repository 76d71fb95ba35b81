// The structure walk of RAR archives of format 5: block after block, each header's checksum
// checked, to the end-of-archive block.
#include <zlib.h>

#include <algorithm>

#include "engine/carving/rar5_block.h"
#include "engine/carving/structure_walk.h"

namespace palisade::carving {

namespace {

// Whether the header at `pos` (its CRC field) checks against its stored CRC32.
bool HeaderChecks(WalkSource& src, std::uint64_t pos, const Rar5Block& block) {
  std::uint64_t at = pos + 4;
  const std::uint64_t end = at + block.sizeField + block.headerSize;
  uLong crc = crc32(0, nullptr, 0);
  while (at < end) {
    const auto piece = src.Get(at, static_cast<std::size_t>(std::min<std::uint64_t>(end - at, WalkSource::kMaxSpan)));
    if (piece.empty()) return false;
    crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
    at += piece.size();
  }
  return crc == block.crc;
}

}  // namespace

// RAR 1.5 to 4.x are left to the end-block rule (a variant not walked).
Walk WalkRar(WalkSource& src) {
  const auto signature = src.Get(0, 8);
  if (signature.empty()) return WalkBroken();
  if (signature[6] != 1 || signature[7] != 0) return WalkUnknown();
  std::uint64_t pos = 8;
  for (int index = 0;; ++index) {
    const auto fail = [&] { return index == 0 ? WalkJunk() : WalkBroken(); };
    Rar5Block block;
    if (!ParseRar5Block(src.GetUpTo(pos, 64), block) || !HeaderChecks(src, pos, block)) return fail();
    if (index == 0) {
      // Headers after an encryption header are enciphered: nothing more can be followed.
      if (block.type == kRar5Encryption) return WalkUnknown();
      if (block.type != kRar5Main) return WalkJunk();
      if (src.StartOnly()) return WalkStartHolds();
    } else if (block.type == kRar5Main || block.type == kRar5Encryption ||
               (block.type > kRar5End && (block.flags & 0x04) == 0)) {
      return WalkBroken();
    }
    if (block.dataSize > src.Limit() || block.Bytes() > src.Limit() - std::min(pos, src.Limit())) return WalkBroken();
    pos += block.Bytes();
    if (block.type == kRar5End) return WalkEnd(pos);
  }
}

}  // namespace palisade::carving
