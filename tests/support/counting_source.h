#pragma once
// A medium held in memory that counts the bytes read from it: tests of what a command reads of the
// medium (a listing that should leave the volume's layout unread, say) look at `read`.

#include <cstdint>
#include <utility>
#include <vector>

#include "storage/disk_reader.h"

namespace palisade::test {

class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    const std::int32_t rc = MemoryByteSource(m_bytes).ReadAt(offset, buffer, count, got);
    read += got;
    return rc;
  }
  std::int32_t Size(std::uint64_t& bytes) override {
    bytes = m_bytes.size();
    return 0;
  }
  std::uint64_t read = 0;

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace palisade::test
