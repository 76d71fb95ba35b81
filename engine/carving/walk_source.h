#pragma once
// The bytes of one file as its structure walker sees them: offsets from the file's first byte,
// read on demand from the disk (from a carve's start unit on) or from a buffer the caller holds,
// through a 64 KiB window. Every access is bounds-checked; bytes that cannot be read (past the
// device's end, a read failure, past the walk's limit) come back as "not there".

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/carving/carve_types.h"
#include "platform/file.h"

namespace palisade::carving {

class WalkSource {
 public:
  // The file that starts at unit `firstUnit`; at most `limit` bytes of it are looked at. Long
  // walks report progress through the context's callback; a stop ends the walk.
  WalkSource(CarveContext& ctx, std::uint64_t firstUnit, std::uint64_t limit);
  // A file held whole in memory.
  explicit WalkSource(std::span<const std::uint8_t> bytes);
  // A file open for reading (the descriptor stays the caller's), `size` bytes long.
  WalkSource(NativeHandle fd, std::uint64_t size);

  // How far a walk may go: the limit, the device's end or the buffer's size.
  [[nodiscard]] std::uint64_t Limit() const { return m_limit; }
  // Whether the walk only has to show the file's start is sound (the carver's junk check).
  [[nodiscard]] bool StartOnly() const { return m_startOnly; }
  void SetStartOnly(bool startOnly) { m_startOnly = startOnly; }

  // Bytes [offset, offset + count) of the file, or an empty span when not all of them can be
  // had. count is at most kMaxSpan.
  static constexpr std::size_t kMaxSpan = 16384;
  [[nodiscard]] std::span<const std::uint8_t> Get(std::uint64_t offset, std::size_t count);
  // As many of those bytes as can be had (fewer at the end), up to kMaxSpan.
  [[nodiscard]] std::span<const std::uint8_t> GetUpTo(std::uint64_t offset, std::size_t count);
  [[nodiscard]] bool Has(std::uint64_t offset, std::size_t count) { return !Get(offset, count).empty(); }

  // Fixed-width values; false when the bytes are not there.
  [[nodiscard]] bool U8(std::uint64_t offset, std::uint32_t& value);
  [[nodiscard]] bool Be16(std::uint64_t offset, std::uint32_t& value);
  [[nodiscard]] bool Be32(std::uint64_t offset, std::uint32_t& value);
  [[nodiscard]] bool Be64(std::uint64_t offset, std::uint64_t& value);
  [[nodiscard]] bool Le16(std::uint64_t offset, std::uint32_t& value);
  [[nodiscard]] bool Le32(std::uint64_t offset, std::uint32_t& value);
  [[nodiscard]] bool Le64(std::uint64_t offset, std::uint64_t& value);

  // How far into the file the walk has read: the end of the furthest bytes it was given.
  [[nodiscard]] std::uint64_t Reached() const { return m_reached; }

  // Offsets where the walk found blocks of the file's own that may begin like another file (a
  // raw photo's preview JPEG, an embedded TIFF): a header there is the file's, not another's.
  void MarkOwnStart(std::uint64_t offset) {
    if (m_ownStarts.size() < kMostOwnStarts) m_ownStarts.push_back(offset);
  }
  [[nodiscard]] const std::vector<std::uint64_t>& OwnStarts() const { return m_ownStarts; }

  // Offset of the first byte `value` at or after `from` and before `to`, or kNotFound.
  [[nodiscard]] std::uint64_t FindByte(std::uint64_t from, std::uint64_t to, std::uint8_t value);
  // Offset of the first occurrence of `pattern` (at most 64 bytes) starting in [from, to), or
  // kNotFound. Led by a memchr for its first byte.
  [[nodiscard]] std::uint64_t Find(std::uint64_t from, std::uint64_t to, std::string_view pattern);

 private:
  // Makes a window that holds at least bytes [offset, offset + count) where they can be had.
  [[nodiscard]] bool Load(std::uint64_t offset, std::size_t count);
  [[nodiscard]] bool LoadFromFile(std::uint64_t offset);

  CarveContext* m_ctx = nullptr;
  std::uint64_t m_firstUnit = 0;
  std::uint64_t m_unitsRead = 0;  // for the progress reports
  std::span<const std::uint8_t> m_memory;
  NativeHandle m_fd = kNoHandle;
  std::vector<std::uint8_t> m_ownWindow;  // the window of a file source
  std::uint64_t m_limit = 0;
  std::uint64_t m_reached = 0;
  bool m_startOnly = false;
  static constexpr std::size_t kMostOwnStarts = 4096;
  std::vector<std::uint64_t> m_ownStarts;
  // The window: file bytes [m_windowStart, m_windowStart + m_windowBytes), in the reader's memory
  // where it holds them, else in the context's (or the file source's own) buffer.
  const std::uint8_t* m_window = nullptr;
  std::uint64_t m_windowStart = 0;
  std::size_t m_windowBytes = 0;
};

}  // namespace palisade::carving
