/*
 * Keeps a status for every byte of a source in an ordered map of blocks, and turns that map into
 * mapfile text and back. After construction, statuses change through Mark, which cuts blocks at
 * the borders of its range, puts one new block in their place and joins equal neighbours. The
 * queries and Text walk the same blocks. ReadRescueMap loads a file and hands it to
 * ParseRescueMap, which starts from an untried map and calls Mark for each block line.
 */
#include "imaging/rescue_map.h"


#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "imaging/side_file.h"
#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade {

namespace {

// The largest mapfile read: a million blocks of a badly damaged disk stay well below it.
constexpr std::uint64_t kMaxMapBytes = 64ull << 20;

// Must accept just the characters that BlockStatus has values for, because ParseRescueMap casts an
// accepted character straight to that type.
bool IsStatus(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }

// A C++ integer literal without suffix: 0x hex, leading 0 octal, else decimal. False on overflow.
bool ParseLiteral(std::string_view text, std::uint64_t& value) {
  unsigned base = 10;
  // A lone "0x" is too short for this branch, goes on as octal and fails at the x; a lone "0"
  // stays decimal.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    if (digit >= base) return false;
    // Tests value * base + digit against the 64-bit limit without computing it: after the decimal
    // digits 1844674407370955161 a 5 just fits, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / base) return false;
    value = value * base + digit;
  }
  return true;
}

// The words of a line before its comment ('#' at the start or after white space).
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
  return text;
}

}  // namespace

RescueMap::RescueMap(std::uint64_t size) : m_size(size) {
  if (size != 0) m_blocks[0] = Extent{size, BlockStatus::kNonTried};
}

void RescueMap::Split(std::uint64_t at) {
  // Both ends of the map are borders already; the test also keeps an empty map away from the
  // iterator step below.
  if (at == 0 || at >= m_size) return;
  auto it = m_blocks.upper_bound(at);
  --it;  // the block holding `at`: blocks cover [0, m_size) without gaps
  if (it->first == at) return;
  // The tail takes the old end before the next line shortens the block: Split(40) on [0, 100)
  // leaves [0, 40) and [40, 100) with one status.
  const Extent tail{it->second.end, it->second.status};
  it->second.end = at;
  m_blocks.emplace_hint(std::next(it), at, tail);
}

void RescueMap::MergeAround(std::uint64_t pos) {
  auto it = m_blocks.find(pos);
  if (it == m_blocks.end()) return;
  if (it != m_blocks.begin()) {
    auto before = std::prev(it);
    if (before->second.status == it->second.status) {
      before->second.end = it->second.end;
      m_blocks.erase(it);
      it = before;
    }
  }
  auto after = std::next(it);
  if (after != m_blocks.end() && after->second.status == it->second.status) {
    it->second.end = after->second.end;
    m_blocks.erase(after);
  }
}

void RescueMap::Mark(std::uint64_t pos, std::uint64_t size, BlockStatus status) {
  if (pos >= m_size || size == 0) return;
  // Comparing with the room left avoids overflow in pos + size: in a map of 100, pos 90 and size
  // 50 end at 100.
  const std::uint64_t end = size > m_size - pos ? m_size : pos + size;
  Split(pos);
  // With borders at pos and end, the blocks erased below lie wholly inside the range, and bytes
  // outside it keep their status.
  Split(end);
  auto it = m_blocks.find(pos);
  while (it != m_blocks.end() && it->first < end) it = m_blocks.erase(it);
  m_blocks.emplace(pos, Extent{end, status});
  // In a map of 100 where [40, 60) is '+', marking 60 to 100 as '+' finds no block at 100, then
  // joins the new block to the left one as [40, 100).
  MergeAround(end);
  MergeAround(pos);
}

bool RescueMap::NextPending(std::uint64_t from, MapBlock& block) const {
  // Past this test the map is not empty and a block starts at 0, so upper_bound is never begin()
  // and stepping back is valid.
  if (from >= m_size) return false;
  auto it = m_blocks.upper_bound(from);
  --it;
  for (; it != m_blocks.end(); ++it) {
    if (it->second.status == BlockStatus::kFinished) continue;
    const std::uint64_t start = std::max(it->first, from);
    block = MapBlock{start, it->second.end - start, it->second.status};
    return true;
  }
  return false;
}

std::uint64_t RescueMap::BytesWith(BlockStatus status) const {
  std::uint64_t total = 0;
  for (const auto& [start, extent] : m_blocks) {
    if (extent.status == status) total += extent.end - start;
  }
  return total;
}

std::uint64_t RescueMap::BytesWith(BlockStatus status, std::uint64_t pos, std::uint64_t size) const {
  if (pos >= m_size || size == 0) return 0;
  const std::uint64_t end = size > m_size - pos ? m_size : pos + size;
  auto it = m_blocks.upper_bound(pos);
  --it;
  std::uint64_t total = 0;
  for (; it != m_blocks.end() && it->first < end; ++it) {
    // Counts just the overlap: a block [0, 100) and the range 40 to 60 give min(60, 100) - max(40,
    // 0) = 20.
    if (it->second.status == status) total += std::min(end, it->second.end) - std::max(pos, it->first);
  }
  return total;
}

std::vector<MapBlock> RescueMap::Blocks() const {
  std::vector<MapBlock> blocks;
  for (const auto& [start, extent] : m_blocks) blocks.push_back(MapBlock{start, extent.end - start, extent.status});
  return blocks;
}

bool RescueMap::AllTried() const {
  for (const auto& [start, extent] : m_blocks) {
    if (extent.status != BlockStatus::kFinished && extent.status != BlockStatus::kBadSector) return false;
  }
  return true;
}

std::string RescueMap::Text(std::uint64_t currentPos, char currentStatus, std::string_view comment) const {
  std::string text = "# Mapfile. Created by palisade-cli\n";
  std::istringstream lines{std::string(comment)};
  // Each line of the comment gets its own '# ', so a line break in it cannot start a line that the
  // parser would read as data.
  for (std::string line; std::getline(lines, line);) {
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    text += "# " + line + "\n";
  }
  text += "# current_pos  current_status  current_pass\n";
  text += Hex(currentPos) + "     " + currentStatus + "               1\n";
  text += "#      pos        size  status\n";
  for (const auto& [start, extent] : m_blocks) {
    text += Hex(start) + "  " + Hex(extent.end - start) + "  " + static_cast<char>(extent.status) + "\n";
  }
  return text;
}

std::int32_t ParseRescueMap(std::string_view text, std::uint64_t sourceSize, RescueMap& map, std::string& problem) {
  // Because of this reset, whatever the text does not cover stays not tried. After a failure the
  // map holds the blocks marked before the bad line.
  map = RescueMap(sourceSize);
  problem.clear();
  bool statusLineSeen = false;
  bool anyBlock = false;
  std::uint64_t expected = 0;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++lineNumber;
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (!statusLineSeen) {
      // "POS STATUS [PASS]"; maps of old versions carry no pass.
      std::uint64_t pos = 0;
      if ((words.size() != 2 && words.size() != 3) || !ParseLiteral(words[0], pos) || words[1].size() != 1) {
        problem = where + "not a mapfile status line";
        return kErrorInvalidParameter;
      }
      statusLineSeen = true;
      continue;
    }
    std::uint64_t pos = 0, size = 0;
    if (words.size() != 3 || !ParseLiteral(words[0], pos) || !ParseLiteral(words[1], size) || words[2].size() != 1 ||
        !IsStatus(words[2][0])) {
      problem = where + "not a mapfile block (position, size, status)";
      return kErrorInvalidParameter;
    }
    // The first block may start above 0, which leaves the bytes before it not tried; after a block
    // at 0 of size 0x200 the next has to start at 0x200.
    if (anyBlock && pos != expected) {
      problem = where + "the block does not start where the one before it ends";
      return kErrorInvalidParameter;
    }
    // Has to come before the sum below, which could otherwise wrap round to a small number and
    // pass the size test.
    if (size > UINT64_MAX - pos) {
      problem = where + "the block reaches past the largest position";
      return kErrorInvalidParameter;
    }
    if (pos + size > sourceSize) {
      problem = "the map covers " + std::to_string(pos + size) + " bytes, the source has " +
                std::to_string(sourceSize) + ": it belongs to another disk or volume";
      return kErrorInvalidParameter;
    }
    map.Mark(pos, size, static_cast<BlockStatus>(words[2][0]));
    anyBlock = true;
    expected = pos + size;
  }
  // Text that is empty or holds only comments ends here; a status line without blocks is accepted
  // and leaves everything not tried.
  if (!statusLineSeen) {
    problem = "no mapfile status line";
    return kErrorInvalidParameter;
  }
  return kErrorSuccess;
}

// When opening or reading fails, or the file is too large, map keeps its old content, since only
// ParseRescueMap assigns it.
std::int32_t ReadRescueMap(const std::string& path, std::uint64_t sourceSize, RescueMap& map, std::string& problem) {
  problem.clear();
  FileHandle fd;
  if (const std::int32_t rc = OpenForReading(path, fd); rc != kErrorSuccess) return rc;
  std::string text;
  char buffer[65536];
  for (;;) {
    std::size_t n = 0;
    if (const std::int32_t rc = ReadSome(fd.Get(), buffer, sizeof buffer, n); rc != kErrorSuccess) return rc;
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > kMaxMapBytes) {
      problem = "the map is larger than " + std::to_string(kMaxMapBytes >> 20) + " MiB";
      return kErrorInvalidParameter;
    }
  }
  return ParseRescueMap(text, sourceSize, map, problem);
}

std::int32_t WriteRescueMap(const std::string& path, const std::string& text) { return ReplaceSideFile(path, text); }

}  // namespace palisade
