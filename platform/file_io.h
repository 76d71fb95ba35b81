#pragma once
// Writing whole buffers to a descriptor: short writes are continued, interrupted ones retried.

#include <cstddef>
#include <cstdint>

namespace palisade {

// 0 when every byte was written; the errno's code, or 29 when the system wrote nothing.
[[nodiscard]] std::int32_t WriteAll(int fd, const void* data, std::size_t count);

}  // namespace palisade
