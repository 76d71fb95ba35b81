// The structure walks of RAR archives, of format 1.5 to 4 and of format 5: block after block, each
// header's checksum checked, to the end-of-archive block.
#include <zlib.h>

#include <algorithm>

#include "platform/byte_order.h"
#include "engine/carving/rar5_block.h"
#include "engine/carving/structure_walk.h"

namespace palisade::carving {

namespace {

// The CRC32 of bytes [at, end) of the file; false when they cannot all be read.
bool Crc32Of(WalkSource& src, std::uint64_t at, std::uint64_t end, uLong& crc) {
  crc = crc32(0, nullptr, 0);
  while (at < end) {
    const auto piece = src.Get(at, static_cast<std::size_t>(std::min<std::uint64_t>(end - at, WalkSource::kMaxSpan)));
    if (piece.empty()) return false;
    crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
    at += piece.size();
  }
  return true;
}

// Whether the RAR5 header at `pos` (its CRC field) checks against its stored CRC32.
bool HeaderChecks(WalkSource& src, std::uint64_t pos, const Rar5Block& block) {
  uLong crc = 0;
  return Crc32Of(src, pos + 4, pos + 4 + block.sizeField + block.headerSize, crc) && crc == block.crc;
}

// Format 1.5 to 4 after its 7-byte marker: blocks of u16 CRC (the low half of the CRC32 of the
// rest of the header), u8 type, u16 flags, u16 header size, then for file and service blocks a
// packed size (its high half further on when flagged 0x100), for others an added size when
// flagged 0x8000. The main header comes first; headers enciphered after it are not followed.
Walk WalkRar4(WalkSource& src) {
  constexpr std::uint32_t kMain = 0x73, kFile = 0x74, kService = 0x7A, kEnd = 0x7B;
  std::uint64_t pos = 7;
  for (int index = 0;; ++index) {
    const auto fail = [&] { return index == 0 ? WalkJunk() : WalkBroken(); };
    const auto head = src.GetUpTo(pos, 11);  // the end block of 7 bytes may close the file
    if (head.size() < 7) return fail();
    const std::uint32_t type = head[2];
    const std::uint32_t flags = LoadLe16(head.data() + 3);
    const std::uint32_t size = LoadLe16(head.data() + 5);
    uLong crc = 0;
    if (size < 7 || !Crc32Of(src, pos + 2, pos + size, crc) || (crc & 0xFFFF) != LoadLe16(head.data())) return fail();
    if (index == 0) {
      if (type != kMain) return WalkJunk();
      if ((flags & 0x0080) != 0) return WalkUnknown();
      if (src.StartOnly()) return WalkStartHolds();
    } else if (type < kMain || type > kEnd) {
      return WalkBroken();
    }
    std::uint64_t data = 0;
    if (type == kFile || type == kService) {
      std::uint32_t high = 0;
      if (size < 32 || head.size() < 11 || ((flags & 0x100) != 0 && (size < 36 || !src.Le32(pos + 32, high)))) {
        return fail();
      }
      data = std::uint64_t{high} << 32 | LoadLe32(head.data() + 7);
    } else if ((flags & 0x8000) != 0) {
      if (head.size() < 11) return fail();
      data = LoadLe32(head.data() + 7);
    }
    if (data > src.Limit() || size + data > src.Limit() - std::min(pos, src.Limit())) return WalkBroken();
    pos += size + data;
    if (type == kEnd) return WalkEnd(pos);
  }
}

}  // namespace

Walk WalkRar(WalkSource& src) {
  const auto signature = src.Get(0, 8);
  if (signature.empty()) return WalkBroken();
  if (signature[6] == 0) return WalkRar4(src);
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
