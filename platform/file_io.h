#pragma once
// Writing whole buffers to a descriptor: short writes are continued, interrupted ones retried.

#include <cstddef>
#include <cstdint>

namespace palisade {

// 0 when every byte was written; the errno's code, or 29 when the system wrote nothing.
[[nodiscard]] std::int32_t WriteAll(int fd, const void* data, std::size_t count);
// The same at a byte offset, leaving the descriptor's position alone.
[[nodiscard]] std::int32_t WriteAllAt(int fd, const void* data, std::size_t count, std::uint64_t offset);

}  // namespace palisade
