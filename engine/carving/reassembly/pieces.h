#pragma once
// A file in pieces: the byte runs of the medium that, one after the other, make the file, and the
// medium's bytes read by absolute offset for whoever follows a file across them.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "storage/disk_reader.h"

namespace palisade::carving::reassembly {

struct Piece {
  std::uint64_t offset = 0;  // bytes into the medium
  std::uint64_t length = 0;  // kOpen: as far as the medium goes
  friend bool operator==(const Piece&, const Piece&) = default;
};
inline constexpr std::uint64_t kOpen = std::numeric_limits<std::uint64_t>::max();
using Pieces = std::vector<Piece>;

// Where file offset `at` lies on the medium, or false when the pieces end before it.
[[nodiscard]] bool MediumOffset(const Pieces& pieces, std::uint64_t at, std::uint64_t& medium,
                                std::uint64_t& bytesLeftInPiece);

// The medium's bytes by absolute offset.
class MediumBytes {
 public:
  virtual ~MediumBytes() = default;
  // Up to `count` bytes from `offset` (fewer at the medium's end), or an empty span when none can
  // be had. The span stays good until the next call.
  [[nodiscard]] virtual std::span<const std::uint8_t> Get(std::uint64_t offset, std::size_t count) = 0;
  [[nodiscard]] virtual std::uint64_t Size() const = 0;
};

class MemoryBytes final : public MediumBytes {
 public:
  explicit MemoryBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  [[nodiscard]] std::span<const std::uint8_t> Get(std::uint64_t offset, std::size_t count) override;
  [[nodiscard]] std::uint64_t Size() const override { return m_bytes.size(); }

 private:
  std::span<const std::uint8_t> m_bytes;
};

// Through a reader's sectors, a window of 64 KiB at a time (where the reader holds them in memory,
// without a copy).
class ReaderBytes final : public MediumBytes {
 public:
  ReaderBytes(DiskReader& reader, std::uint32_t sectorBytes);
  [[nodiscard]] std::span<const std::uint8_t> Get(std::uint64_t offset, std::size_t count) override;
  [[nodiscard]] std::uint64_t Size() const override { return m_size; }

 private:
  DiskReader& m_reader;
  std::uint32_t m_sector = 0;
  std::uint64_t m_size = 0;
  std::vector<std::uint8_t> m_buffer;
  std::span<const std::uint8_t> m_window;
  std::uint64_t m_windowStart = 0;
};

}  // namespace palisade::carving::reassembly
