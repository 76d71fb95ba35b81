#pragma once
// The two side files of a scan log, as text and bytes.
//
// Relation file: for every folder key in ascending order, " | " key " - [" ids "]", the key an
// unsigned 64-bit decimal (depth x 2^32 + own key of the folder), the record ids filed under it in
// filing order as signed 32-bit decimals separated by ","; no line breaks. Example: records 1, 2
// and 7 under own key 2 at depth 0 give " | 2 - [1,2,7]".
//
// Folder-name file: 268-byte entries back to back:
//   0 u32 own key of the folder   4 u32 record id of its record   8 char[260] name, zero-terminated

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palisade::scanlog {

// Folder key (depth << 32 | own key) -> record ids filed under it.
using RelationMap = std::map<std::uint64_t, std::vector<std::uint32_t>>;

inline constexpr std::size_t kDirInfoEntryBytes = 268;
inline constexpr std::size_t kDirInfoNameBytes = 260;
static_assert(4 + 4 + kDirInfoNameBytes == kDirInfoEntryBytes, "a folder-name entry is 268 bytes");

struct DirInfoEntry {
  std::uint32_t ownKey = 0;
  std::uint32_t recordId = 0;
  std::string name;  // at most 259 bytes, cut at a UTF-8 boundary when encoded
  friend bool operator==(const DirInfoEntry&, const DirInfoEntry&) = default;
};

[[nodiscard]] constexpr std::uint64_t RelationKey(std::uint32_t ownKey, std::uint32_t depth) {
  return (static_cast<std::uint64_t>(depth) << 32) | ownKey;
}

[[nodiscard]] std::string FormatRelationText(const RelationMap& relations);
// Parses relation text into map (a key met again replaces its earlier list). Damaged text keeps
// what parses: an entry cut short keeps the ids read up to the cut, a list stops at the first
// thing that is not a number, an entry without a readable key is skipped.
void ParseRelationText(std::string_view text, RelationMap& relations);
// The same for the relation file of a main file holding maxId records: an id of no record (0 or
// above maxId) or one already filed is dropped, and a key left with no id is not kept, so that the
// map holds at most maxId ids whatever the text repeats.
void ParseRelationText(std::string_view text, RelationMap& relations, std::uint32_t maxId);
// The longest relation text a log of records records can have: every id filed once, each under a
// key of its own.
[[nodiscard]] constexpr std::uint64_t MaxRelationTextBytes(std::uint64_t records) {
  // " | " + 20-digit key + " - [" + "]" per key, and "-2147483648," per id.
  return records * (3 + 20 + 4 + 1 + 12) + 64;
}

void EncodeDirInfo(const DirInfoEntry& entry, std::span<std::uint8_t, kDirInfoEntryBytes> out);
[[nodiscard]] std::vector<std::uint8_t> EncodeDirInfoList(const std::vector<DirInfoEntry>& entries);
// Appends every whole entry of bytes; a trailing partial entry is ignored.
void ParseDirInfo(std::span<const std::uint8_t> bytes, std::vector<DirInfoEntry>& entries);

}  // namespace palisade::scanlog
