#pragma once
// A medium whose reads fail over one 512-byte sector, as a card with a bad sector does: any read
// that touches it fails whole and gives nothing.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/error_codes.h"
#include "storage/disk_reader.h"

namespace palisade::test {

class BadSectorSource final : public ByteSource {
 public:
  BadSectorSource(std::vector<std::uint8_t> bytes, std::uint64_t badFrom) : m_bytes(std::move(bytes)), m_badFrom(badFrom) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    if (offset + count > m_badFrom && offset < m_badFrom + 512) return kErrorReadFault;
    return MemoryByteSource(m_bytes).ReadAt(offset, buffer, count, got);
  }
  std::int32_t Size(std::uint64_t& bytes) override {
    bytes = m_bytes.size();
    return 0;
  }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::uint64_t m_badFrom;
};

}  // namespace palisade::test
