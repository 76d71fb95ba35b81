/*
 * Serves byte ranges of one file to the structure walkers, from memory, an open file or the units
 * of a carve. The fixed-width readers go through Get and the searches through FindByte, and both
 * end in GetUpTo, which clips a request to the limit and has Load move the window when the request
 * is not wholly inside it. For carves and open files the returned span points into that window, so
 * it holds only until a later read moves it.
 */
#include "engine/carving/walk_source.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace palisade::carving {

namespace {
constexpr std::size_t kWindowBytes = 2 * kScratchBytes;
}  // namespace

WalkSource::WalkSource(CarveContext& ctx, std::uint64_t firstUnit, std::uint64_t limit)
    : m_ctx(&ctx), m_firstUnit(firstUnit) {
  const std::uint64_t unit = ctx.unitSize;
  std::uint64_t onDevice = 0;
  // If any of these tests fails the limit stays 0, so GetUpTo turns every request away before Load
  // can divide by the unit size. The kScratchBytes bound lets a window hold at least two units.
  if (ctx.reader != nullptr && unit != 0 && unit <= kScratchBytes && ctx.reader->totalSectors > firstUnit)
    onDevice = (ctx.reader->totalSectors - firstUnit) * unit;
  m_limit = std::min(limit, onDevice);
  // The buffer belongs to the context and only grows, so walks on the same context reuse it and
  // overwrite each other's bytes.
  if (ctx.walkWindow.size() < kWindowBytes) ctx.walkWindow.resize(kWindowBytes);
}

WalkSource::WalkSource(std::span<const std::uint8_t> bytes) : m_memory(bytes), m_limit(bytes.size()) {}

WalkSource::WalkSource(NativeHandle fd, std::uint64_t size) : m_fd(fd), m_ownWindow(kWindowBytes), m_limit(size) {}

bool WalkSource::LoadFromFile(std::uint64_t offset) {
  m_window = m_ownWindow.data();
  // Rounds down to a 4096 boundary: offset 10000 loads from 8192. GetUpTo has checked that offset
  // is below the limit, so the subtraction below cannot wrap.
  const std::uint64_t start = offset / 4096 * 4096;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, m_limit - start));
  // Emptied before the read overwrites the buffer, so a failure cannot leave the old range looking
  // valid.
  m_windowBytes = 0;
  std::size_t got = 0;
  (void)ReadFullyAt(m_fd, m_ownWindow.data(), want, start, got);  // a failed read keeps what came
  if (got == 0) return false;
  m_windowStart = start;
  m_windowBytes = got;
  // A short read may stop before offset; reporting success then would make GetUpTo's remaining
  // size wrap below zero.
  return offset < start + got;
}

bool WalkSource::Load(std::uint64_t offset, std::size_t count) {
  if (m_fd >= 0) return LoadFromFile(offset);
  if (m_ctx == nullptr) return false;
  const std::uint64_t unit = m_ctx->unitSize;
  const std::uint64_t firstUnit = offset / unit;
  // Rounds up so that a partly used last unit is still read: a limit of 1000 with units of 512
  // gives 2 units. GetUpTo keeps the bytes past the limit from the caller.
  const std::uint64_t unitsLeft = (m_limit + unit - 1) / unit - firstUnit;
  const std::uint64_t units = std::min<std::uint64_t>(kWindowBytes / unit, unitsLeft);
  if (units == 0) return false;
  m_windowBytes = 0;
  // Once the callback has asked to stop, every later load on this context fails too.
  if (m_ctx->lastCallbackResult != 0) return false;
  // Bytes the reader already holds are looked at where they lie, as far as it holds them in a row
  // when that covers what is asked for; others are read into the window.
  std::uint64_t windowUnits = units;
  const std::span<const std::uint8_t> held = ViewUnits(*m_ctx, m_firstUnit + firstUnit, static_cast<std::uint32_t>(units));
  // The need is counted from the start of the first unit: with units of 512, offset 1000 and count
  // 100 start in unit 1 and need 588 bytes, so two held units are enough.
  if (held.size() >= offset + count - firstUnit * unit) {
    m_window = held.data();
    windowUnits = held.size() / unit;
  } else {
    m_window = m_ctx->walkWindow.data();
    if (!ReadUnits(*m_ctx, m_firstUnit + firstUnit, static_cast<std::uint32_t>(units), m_ctx->walkWindow.data()))
      return false;
  }
  m_unitsRead += windowUnits;
  // A report per 16 windows (2 MiB): a long walk stays stoppable without slowing short ones.
  if (m_ctx->progress != nullptr && m_unitsRead * unit >= (std::uint64_t{16} * kWindowBytes)) {
    const std::uint64_t position = m_ctx->unitsDone + firstUnit + windowUnits;
    const std::uint64_t percent = m_ctx->totalUnits == 0 ? 0 : position * 100 / m_ctx->totalUnits;
    m_unitsRead = 0;
    const std::int32_t rc = m_ctx->progress(m_ctx->user, static_cast<std::int32_t>(percent + 10), m_ctx->scale,
                                            m_ctx->secondsLeft, position, m_ctx->totalUnits, m_ctx->filesFound, 0);
    if (rc != 0) {
      // The walker sees a stop only as bytes that are not there; the stored code is what tells it
      // from a real end of data.
      m_ctx->lastCallbackResult = rc;
      return false;
    }
  }
  m_windowStart = firstUnit * unit;
  m_windowBytes = static_cast<std::size_t>(windowUnits * unit);
  return true;
}

std::span<const std::uint8_t> WalkSource::GetUpTo(std::uint64_t offset, std::size_t count) {
  if (offset >= m_limit || count == 0) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>({count, kMaxSpan, m_limit - offset}));
  if (m_ctx == nullptr && m_fd < 0) {
    m_reached = std::max(m_reached, offset + count);
    return m_memory.subspan(static_cast<std::size_t>(offset), count);
  }
  const bool inWindow = m_windowBytes != 0 && offset >= m_windowStart && offset + count <= m_windowStart + m_windowBytes;
  if (!inWindow && !Load(offset, count)) return {};
  const std::size_t at = static_cast<std::size_t>(offset - m_windowStart);
  // After a short file read the window may end inside the request, so fewer bytes than asked are
  // returned.
  const std::size_t got = std::min(count, m_windowBytes - at);
  m_reached = std::max<std::uint64_t>(m_reached, offset + got);
  return {m_window + at, got};
}

std::span<const std::uint8_t> WalkSource::Get(std::uint64_t offset, std::size_t count) {
  // GetUpTo would quietly shorten such a request, so it is refused before anything is loaded.
  if (count > kMaxSpan) return {};
  const auto got = GetUpTo(offset, count);
  return got.size() == count ? got : std::span<const std::uint8_t>{};
}

bool WalkSource::U8(std::uint64_t offset, std::uint32_t& value) {
  const auto b = Get(offset, 1);
  if (b.empty()) return false;
  value = b[0];
  return true;
}

bool WalkSource::Be16(std::uint64_t offset, std::uint32_t& value) {
  const auto b = Get(offset, 2);
  if (b.empty()) return false;
  value = (std::uint32_t{b[0]} << 8) | b[1];
  return true;
}

bool WalkSource::Be32(std::uint64_t offset, std::uint32_t& value) {
  const auto b = Get(offset, 4);
  if (b.empty()) return false;
  // Widening each byte first keeps the shift by 24 out of signed int, where a top byte of 0x80 or
  // more would overflow.
  value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return true;
}

bool WalkSource::Be64(std::uint64_t offset, std::uint64_t& value) {
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  // Both halves go to locals, so value is untouched when either is missing.
  if (!Be32(offset, high) || !Be32(offset + 4, low)) return false;
  value = (std::uint64_t{high} << 32) | low;
  return true;
}

bool WalkSource::Le16(std::uint64_t offset, std::uint32_t& value) {
  const auto b = Get(offset, 2);
  if (b.empty()) return false;
  value = b[0] | (std::uint32_t{b[1]} << 8);
  return true;
}

bool WalkSource::Le32(std::uint64_t offset, std::uint32_t& value) {
  const auto b = Get(offset, 4);
  if (b.empty()) return false;
  value = b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
  return true;
}

bool WalkSource::Le64(std::uint64_t offset, std::uint64_t& value) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (!Le32(offset, low) || !Le32(offset + 4, high)) return false;
  value = (std::uint64_t{high} << 32) | low;
  return true;
}

std::uint64_t WalkSource::FindByte(std::uint64_t from, std::uint64_t to, std::uint8_t value) {
  to = std::min(to, m_limit);
  while (from < to) {
    const auto chunk = GetUpTo(from, static_cast<std::size_t>(std::min<std::uint64_t>(kMaxSpan, to - from)));
    if (chunk.empty()) return kNotFound;
    if (const void* hit = std::memchr(chunk.data(), value, chunk.size()); hit != nullptr)
      return from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - chunk.data());
    // Steps by what was really returned, since a chunk can be shorter than asked.
    from += chunk.size();
  }
  return kNotFound;
}

std::uint64_t WalkSource::Find(std::uint64_t from, std::uint64_t to, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > 64) return kNotFound;
  const auto lead = static_cast<std::uint8_t>(pattern[0]);
  while (from < to) {
    const std::uint64_t at = FindByte(from, to, lead);
    if (at == kNotFound) return kNotFound;
    const auto bytes = Get(at, pattern.size());
    // Only the start must lie before `to`; the pattern may run beyond it, but not past the limit,
    // and there later starts would not fit either.
    if (bytes.empty()) return kNotFound;
    if (std::memcmp(bytes.data(), pattern.data(), pattern.size()) == 0) return at;
    // Moves one byte, not the pattern's length, so overlapping starts are tried: "aab" in "aaab"
    // fails at 0 and matches at 1.
    from = at + 1;
  }
  return kNotFound;
}

}  // namespace palisade::carving
