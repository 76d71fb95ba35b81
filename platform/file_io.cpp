#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/error_codes.h"
#include "platform/unique_fd.h"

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

std::int32_t ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  out.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return LastErrorCode();
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return LastErrorCode();
  if (!S_ISREG(st.st_mode)) return kErrorAccessDenied;
  // /proc and /sys files give a size of 0 or a page: read to the end whatever the size says.
  char chunk[65536];
  try {
    for (;;) {
      const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const std::int32_t rc = LastErrorCode();
        out.clear();
        return rc;
      }
      if (n == 0) return kErrorSuccess;
      if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
        out.clear();
        return kErrorNotEnoughMemory;
      }
      out.append(chunk, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return kErrorNotEnoughMemory;
  }
}

std::string ReadFirstLine(const std::string& path) {
  constexpr std::size_t kLongestLineFile = 1 << 20;
  std::string text;
  if (ReadWholeFile(path, text, kLongestLineFile) != kErrorSuccess) return {};
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::int32_t MakeFolders(const std::string& path) {
  if (path.empty()) return kErrorInvalidParameter;
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return LastErrorCode();
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastErrorCode();
  return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorAlreadyExists;
}

}  // namespace palisade
