#pragma once
// Bounds-checked little-endian access to on-disk bytes. Every field of a boot sector, directory
// entry, file record or carved header is read through these: a read past the end returns 0 and
// latches failure, so a parser decodes all fields and checks ok() once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace palisade {

class LeReader {
 public:
  LeReader() = default;
  explicit LeReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  LeReader(const void* data, std::size_t size)
      : m_bytes(static_cast<const std::uint8_t*>(data), size) {}

  [[nodiscard]] bool ok() const { return m_ok; }
  [[nodiscard]] std::size_t size() const { return m_bytes.size(); }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return m_bytes; }
  [[nodiscard]] bool Has(std::size_t offset, std::size_t count) const {
    return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
  }

  std::uint8_t U8(std::size_t offset) { return static_cast<std::uint8_t>(Load(offset, 1)); }
  std::uint16_t U16(std::size_t offset) { return static_cast<std::uint16_t>(Load(offset, 2)); }
  std::uint32_t U32(std::size_t offset) { return static_cast<std::uint32_t>(Load(offset, 4)); }
  std::uint64_t U64(std::size_t offset) { return Load(offset, 8); }
  // Unsigned value of 1 to 8 bytes.
  std::uint64_t Uint(std::size_t offset, std::size_t width) { return Load(offset, width); }

  // The bytes at offset, or an empty span (and failure) when they are not all there.
  std::span<const std::uint8_t> Bytes(std::size_t offset, std::size_t count) {
    if (!Has(offset, count)) {
      m_ok = false;
      return {};
    }
    return m_bytes.subspan(offset, count);
  }

  // True when the bytes at offset equal text exactly (no failure latched when out of range).
  [[nodiscard]] bool Matches(std::size_t offset, std::string_view text) const {
    return Has(offset, text.size()) && std::memcmp(m_bytes.data() + offset, text.data(), text.size()) == 0;
  }

 private:
  std::uint64_t Load(std::size_t offset, std::size_t width) {
    if (width == 0 || width > 8 || !Has(offset, width)) {
      m_ok = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | m_bytes[offset + i];
    return value;
  }

  std::span<const std::uint8_t> m_bytes;
  bool m_ok = true;
};

// Unchecked helpers for buffers whose size the caller has already proven.
inline std::uint16_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t LoadLe64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(LoadLe32(p)) | (static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32);
}
inline void StoreLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void StoreLe64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace palisade
