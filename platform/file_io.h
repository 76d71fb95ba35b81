#pragma once
// Writing whole buffers to a descriptor: short writes are continued, interrupted ones retried.
// Reading small files whole (settings, saved state, /proc and /sys entries) without streams, so a
// folder, a FIFO or a read error where a file was expected is a failed read, never an exception.

#include <cstddef>
#include <cstdint>
#include <string>

namespace palisade {

// 0 when every byte was written; the errno's code, or 29 when the system wrote nothing.
[[nodiscard]] std::int32_t WriteAll(int fd, const void* data, std::size_t count);
// The same at a byte offset, leaving the descriptor's position alone.
[[nodiscard]] std::int32_t WriteAllAt(int fd, const void* data, std::size_t count, std::uint64_t offset);

// The whole content of the regular file at path (opened read-only, non-blocking, so a FIFO or a
// device there never waits). 0, kErrorAccessDenied for a folder or anything but a regular file,
// kErrorNotEnoughMemory when it holds more than maxBytes, or the read's code; out is then empty.
[[nodiscard]] std::int32_t ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes);

// Makes a folder and its missing parents with the usual permissions (links on the way are
// followed); an existing folder is fine. 0, kErrorAlreadyExists for a non-folder in the way, or
// the system's code.
[[nodiscard]] std::int32_t MakeFolders(const std::string& path);

// The first line of a small text file without its line end; "" when it cannot be read.
[[nodiscard]] std::string ReadFirstLine(const std::string& path);

}  // namespace palisade
