#pragma once
// The record of which parts of an image were read, kept beside it in GNU ddrescue's mapfile format,
// so that a later run re-reads only what is still missing, and a user can go on with ddrescue or
// look at it with ddrescuelog.
//
// The text: '#' starts a comment; the first other line is the status line "POS STATUS PASS"; every
// further line is a block "POS SIZE STATUS". Numbers are C++ integer literals (decimal, 0x hex,
// leading-0 octal). Blocks are contiguous and do not overlap. Block status: '?' not tried, '*' and
// '/' failed but not yet gone through sector by sector, '-' bad sectors, '+' read.
// Positions are byte offsets in the image (= offsets on the copied disk or volume).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace palisade {

enum class BlockStatus : char {
  kNonTried = '?',
  kNonTrimmed = '*',
  kNonScraped = '/',
  kBadSector = '-',
  kFinished = '+',
};

struct MapBlock {
  std::uint64_t pos = 0;
  std::uint64_t size = 0;
  BlockStatus status = BlockStatus::kNonTried;
};

// The blocks of [0, size): every byte has exactly one status; neighbours of one status are merged.
class RescueMap {
 public:
  RescueMap() = default;
  // All of [0, size) not tried.
  explicit RescueMap(std::uint64_t size);

  [[nodiscard]] std::uint64_t Size() const { return m_size; }
  // Sets [pos, pos + size) to status (clipped to the map's size).
  void Mark(std::uint64_t pos, std::uint64_t size, BlockStatus status);
  // The first block at or after `from` whose status is not '+', clipped to start at `from`;
  // false when everything from there on is read.
  [[nodiscard]] bool NextPending(std::uint64_t from, MapBlock& block) const;
  [[nodiscard]] std::uint64_t BytesWith(BlockStatus status) const;
  // The same within [pos, pos + size).
  [[nodiscard]] std::uint64_t BytesWith(BlockStatus status, std::uint64_t pos, std::uint64_t size) const;
  [[nodiscard]] std::vector<MapBlock> Blocks() const;
  // True when no byte is '?', '*' or '/': every byte was read or found bad.
  [[nodiscard]] bool AllTried() const;

  // The mapfile text. currentPos and currentStatus make the status line ('?' copying, '+' done).
  [[nodiscard]] std::string Text(std::uint64_t currentPos, char currentStatus, std::string_view comment) const;

 private:
  struct Extent {
    std::uint64_t end = 0;
    BlockStatus status = BlockStatus::kNonTried;
  };
  void Split(std::uint64_t at);
  void MergeAround(std::uint64_t pos);
  std::uint64_t m_size = 0;
  std::map<std::uint64_t, Extent> m_blocks;  // start -> (end, status), contiguous over [0, m_size)
};

// Parses mapfile text. A map that ends before `sourceSize` leaves the rest not tried; a map that
// reaches past it belongs to another source (87, with why). 0 or 87 with a message naming the line.
[[nodiscard]] std::int32_t ParseRescueMap(std::string_view text, std::uint64_t sourceSize, RescueMap& map,
                                          std::string& problem);

// Reads and parses a mapfile: 0, the code of the failed read, or 87 with a message.
[[nodiscard]] std::int32_t ReadRescueMap(const std::string& path, std::uint64_t sourceSize, RescueMap& map,
                                         std::string& problem);
// Writes the text through a temporary file renamed over the map, so that a crash leaves the old
// map or the new one, never half of one. 0 or a code.
[[nodiscard]] std::int32_t WriteRescueMap(const std::string& path, const std::string& text);

}  // namespace palisade
