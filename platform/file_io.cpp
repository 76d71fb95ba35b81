#include "platform/file_io.h"

#include <unistd.h>

#include <cerrno>

#include "platform/error_codes.h"

namespace palisade {

std::int32_t WriteAll(int fd, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastErrorCode();
    }
    if (n == 0) return kErrorWriteFault;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return kErrorSuccess;
}

std::int32_t WriteAllAt(int fd, const void* data, std::size_t count, std::uint64_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastErrorCode();
    }
    if (n == 0) return kErrorWriteFault;
    bytes += n;
    count -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return kErrorSuccess;
}

}  // namespace palisade
