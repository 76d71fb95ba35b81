#pragma once
// Reading small files whole (settings, saved state, /proc and /sys entries) without streams, so a
// folder, a FIFO or a read error where a file was expected is a failed read, never an exception.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"  // WriteAll, WriteAllAt

namespace palisade {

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
