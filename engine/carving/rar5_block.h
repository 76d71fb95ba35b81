#pragma once
// The head of one RAR5 block, as the recogniser and the structure walk read it:
//
//   u32 CRC32 of the header (from the size field to the end of the extra area)
//   vint header size (the bytes after this field, to the end of the extra area; at most 3 bytes)
//   vint type (1 main, 2 file, 3 service, 4 encryption, 5 end of archive)
//   vint flags (0x01 extra area size follows, 0x02 data size follows, 0x04 skip when unknown)
//   [vint extra area size] [vint data size] ... then the block's data
//
// A vint holds 7 bits a byte, the lowest first, the top bit set on every byte but the last.

#include <cstddef>
#include <cstdint>
#include <span>

namespace palisade::carving {

inline constexpr std::uint64_t kRar5MostHeaderBytes = 2 * 1024 * 1024;
inline constexpr std::uint64_t kRar5Main = 1;
inline constexpr std::uint64_t kRar5Encryption = 4;
inline constexpr std::uint64_t kRar5End = 5;

// The vint at bytes[pos]; pos moves past it. False when it runs past the bytes or past 10 bytes.
inline bool ReadRar5Vint(std::span<const std::uint8_t> bytes, std::size_t& pos, std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; shift < 70 && pos < bytes.size(); shift += 7) {
    const std::uint8_t b = bytes[pos++];
    value |= std::uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return shift < 63 || (b >> 1) == 0;
  }
  return false;
}

struct Rar5Block {
  std::uint32_t crc = 0;
  std::size_t sizeField = 0;     // the bytes the header size takes
  std::uint64_t headerSize = 0;  // as the field says
  std::uint64_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t dataSize = 0;
  // From the CRC field to the end of the block's data.
  [[nodiscard]] std::uint64_t Bytes() const { return 4 + sizeField + headerSize + dataSize; }
};

// The block whose CRC field starts `head` (its first bytes: at least up to the data size field).
// False when the fields are not there or cannot be a block's.
inline bool ParseRar5Block(std::span<const std::uint8_t> head, Rar5Block& out) {
  if (head.size() < 7) return false;
  out.crc = static_cast<std::uint32_t>(head[0] | head[1] << 8 | head[2] << 16) | std::uint32_t{head[3]} << 24;
  std::size_t pos = 4;
  if (!ReadRar5Vint(head, pos, out.headerSize) || pos - 4 > 3) return false;
  out.sizeField = pos - 4;
  if (out.headerSize < 2 || out.headerSize > kRar5MostHeaderBytes) return false;
  const std::size_t end = pos + out.headerSize;
  const std::span<const std::uint8_t> header = head.first(std::min(head.size(), end));
  std::uint64_t extra = 0;
  out.dataSize = 0;
  if (!ReadRar5Vint(header, pos, out.type) || !ReadRar5Vint(header, pos, out.flags)) return false;
  if ((out.flags & 0x01) != 0 && !ReadRar5Vint(header, pos, extra)) return false;
  if ((out.flags & 0x02) != 0 && !ReadRar5Vint(header, pos, out.dataSize)) return false;
  return extra <= out.headerSize && out.type != 0 && (out.flags & ~std::uint64_t{0x7F}) == 0;
}

}  // namespace palisade::carving
