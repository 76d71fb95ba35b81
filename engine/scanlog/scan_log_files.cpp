#include "engine/scanlog/scan_log_files.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/byte_order.h"
#include "engine/found_file_record.h"

namespace palisade::scanlog {

std::string FormatRelationText(const RelationMap& relations) {
  std::string text;
  char number[24];
  for (const auto& [key, ids] : relations) {
    text += " | ";
    text.append(number, std::to_chars(number, number + sizeof number, key).ptr);
    text += " - [";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i != 0) text += ',';
      // Ids are written as signed 32-bit numbers; earlier logs hold them that way.
      const auto id = static_cast<std::int32_t>(ids[i]);
      text.append(number, std::to_chars(number, number + sizeof number, id).ptr);
    }
    text += ']';
  }
  return text;
}

namespace {

constexpr std::string_view kEntryMark = " | ";
constexpr std::string_view kListMark = "- [";

// Reads an unsigned decimal at pos; false when there are no digits or it overflows.
bool ReadKey(std::string_view text, std::size_t& pos, std::uint64_t& value) {
  const char* begin = text.data() + pos;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc{}) return false;
  pos += static_cast<std::size_t>(end - begin);
  return true;
}

// Reads a record id written as a signed 32-bit number (unsigned ones up to 2^32 - 1 are taken too).
bool ReadId(std::string_view text, std::size_t& pos, std::uint32_t& id) {
  std::int64_t value = 0;
  const char* begin = text.data() + pos;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc{} || value < INT32_MIN || value > UINT32_MAX) return false;
  pos += static_cast<std::size_t>(end - begin);
  id = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

namespace {

// Walks the entries of relation text, handing each readable key and its ids to take.
template <typename Take>
void WalkRelationText(std::string_view text, Take&& take) {
  std::size_t pos = text.find(kEntryMark);
  while (pos != std::string_view::npos) {
    pos += kEntryMark.size();
    const std::size_t nextEntry = text.find(kEntryMark, pos);
    const std::string_view entry = text.substr(0, nextEntry == std::string_view::npos ? text.size() : nextEntry);
    std::uint64_t key = 0;
    std::size_t at = pos;
    if (ReadKey(entry, at, key)) {
      const std::size_t list = entry.find(kListMark, at);
      if (list != std::string_view::npos) {
        std::vector<std::uint32_t> ids;
        at = list + kListMark.size();
        std::uint32_t id = 0;
        while (ReadId(entry, at, id)) {
          take.Id(ids, id);
          if (at >= entry.size() || entry[at] != ',') break;
          ++at;
        }
        take.List(key, std::move(ids));
      }
    }
    pos = nextEntry;
  }
}

}  // namespace

void ParseRelationText(std::string_view text, RelationMap& relations) {
  struct {
    void Id(std::vector<std::uint32_t>& ids, std::uint32_t id) { ids.push_back(id); }
    void List(std::uint64_t key, std::vector<std::uint32_t> ids) { (*map)[key] = std::move(ids); }
    RelationMap* map;
  } take{&relations};
  WalkRelationText(text, take);
}

void ParseRelationText(std::string_view text, RelationMap& relations, std::uint32_t maxId) {
  struct {
    void Id(std::vector<std::uint32_t>& ids, std::uint32_t id) {
      if (id == 0 || id > filed.size() || filed[id - 1]) return;
      filed[id - 1] = true;
      ids.push_back(id);
    }
    void List(std::uint64_t key, std::vector<std::uint32_t> ids) {
      if (ids.empty()) return;
      // A key met again keeps the ids it already had: they are marked filed and would otherwise
      // be lost from every folder.
      std::vector<std::uint32_t>& list = (*map)[key];
      list.insert(list.end(), ids.begin(), ids.end());
    }
    RelationMap* map;
    std::vector<bool> filed;
  } take{&relations, std::vector<bool>(maxId, false)};
  WalkRelationText(text, take);
}

void EncodeDirInfo(const DirInfoEntry& entry, std::span<std::uint8_t, kDirInfoEntryBytes> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  StoreLe32(out.data(), entry.ownKey);
  StoreLe32(out.data() + 4, entry.recordId);
  const std::string_view name =
      CutAtCharacterBoundary(std::string_view(entry.name).substr(0, entry.name.find('\0')), kDirInfoNameBytes - 1);
  std::memcpy(out.data() + 8, name.data(), name.size());
}

std::vector<std::uint8_t> EncodeDirInfoList(const std::vector<DirInfoEntry>& entries) {
  std::vector<std::uint8_t> bytes(entries.size() * kDirInfoEntryBytes);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EncodeDirInfo(entries[i], std::span<std::uint8_t, kDirInfoEntryBytes>(bytes.data() + i * kDirInfoEntryBytes,
                                                                         kDirInfoEntryBytes));
  }
  return bytes;
}

void ParseDirInfo(std::span<const std::uint8_t> bytes, std::vector<DirInfoEntry>& entries) {
  for (std::size_t at = 0; bytes.size() - at >= kDirInfoEntryBytes; at += kDirInfoEntryBytes) {
    const std::uint8_t* p = bytes.data() + at;
    DirInfoEntry entry;
    entry.ownKey = LoadLe32(p);
    entry.recordId = LoadLe32(p + 4);
    const auto* name = reinterpret_cast<const char*>(p + 8);
    entry.name.assign(name, ::strnlen(name, kDirInfoNameBytes));
    entries.push_back(std::move(entry));
  }
}

}  // namespace palisade::scanlog
