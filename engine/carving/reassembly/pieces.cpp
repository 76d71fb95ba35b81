/*
 * Maps offsets in a file made of pieces to offsets on the medium, and serves the medium's bytes
 * from memory or through one movable window over a disk reader's sectors.
 */
#include "engine/carving/reassembly/pieces.h"

#include <algorithm>

namespace palisade::carving::reassembly {

namespace {
constexpr std::size_t kWindowBytes = 65536;
}  // namespace

bool MediumOffset(const Pieces& pieces, std::uint64_t at, std::uint64_t& medium, std::uint64_t& bytesLeftInPiece) {
  std::uint64_t fileStart = 0;
  for (const Piece& piece : pieces) {
    // Earlier pieces are passed only when `at` lies beyond them, so the subtraction cannot wrap.
    // With 1000 bytes at 4096, then an open piece at 9000, file offset 1500 gives 9500.
    if (piece.length == kOpen || at - fileStart < piece.length) {
      medium = piece.offset + (at - fileStart);
      bytesLeftInPiece = piece.length == kOpen ? kOpen : piece.length - (at - fileStart);
      return true;
    }
    fileStart += piece.length;
  }
  return false;
}

std::span<const std::uint8_t> MemoryBytes::Get(std::uint64_t offset, std::size_t count) {
  if (offset >= m_bytes.size()) return {};
  return m_bytes.subspan(static_cast<std::size_t>(offset),
                         static_cast<std::size_t>(std::min<std::uint64_t>(count, m_bytes.size() - offset)));
}

ReaderBytes::ReaderBytes(DiskReader& reader, std::uint32_t sectorBytes)
    : m_reader(reader), m_sector(sectorBytes), m_size(sectorBytes == 0 ? 0 : reader.totalSectors * sectorBytes) {}

std::span<const std::uint8_t> ReaderBytes::Get(std::uint64_t offset, std::size_t count) {
  if (offset >= m_size || m_sector == 0 || count == 0) return {};
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - offset));
  const std::uint64_t windowEnd = m_windowStart + m_window.size();
  if (offset < m_windowStart || offset + count > windowEnd) {
    // A fresh window from the sector holding `offset`, long enough for the request where the
    // medium has it.
    const std::uint64_t first = offset / m_sector;
    // The bytes before `offset` in its sector count too: with 512-byte sectors, 70000 bytes from
    // offset 1000 start in sector 1 and need 488 + 70000 bytes, so 138 sectors.
    const std::uint64_t want = std::max<std::uint64_t>(kWindowBytes, offset - first * m_sector + count);
    const auto sectors = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((want + m_sector - 1) / m_sector, m_reader.totalSectors - first));
    // The old window may point into m_buffer, which the resize below can reallocate.
    m_window = {};
    std::span<const std::uint8_t> held = ViewSectors(m_reader, first, sectors, m_sector);
    if (held.size() >= offset - first * m_sector + count) {
      m_window = held;
    } else {
      m_buffer.resize(static_cast<std::size_t>(sectors) * m_sector);
      std::uint32_t got = 0;
      (void)ReadSectors(m_reader, first, sectors, m_sector, m_buffer.data(), got);
      // Only the sectors reported in `got` enter the window, so a short read leaves out stale
      // buffer bytes.
      m_window = std::span<const std::uint8_t>(m_buffer).first(static_cast<std::size_t>(got) * m_sector);
    }
    m_windowStart = first * m_sector;
  }
  // After a short read the window may end before `offset`.
  if (offset < m_windowStart || offset >= m_windowStart + m_window.size()) return {};
  const std::size_t from = static_cast<std::size_t>(offset - m_windowStart);
  return m_window.subspan(from, std::min(count, m_window.size() - from));
}

}  // namespace palisade::carving::reassembly
