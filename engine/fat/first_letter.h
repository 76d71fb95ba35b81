#pragma once
// The first letter a deletion erased from a short name, told by the rest of its folder. Cameras
// and phones number their files ("IMG_0012.JPG", "IMG_0014.JPG"): when at least two other entries
// of the folder have a short name of the same length with the same second to fourth characters,
// and all of them begin with one letter, "?MG_0013.JPG" was "IMG_0013.JPG". Anything less certain
// leaves the letter unknown.

#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>

#include "engine/fat/dir_entry.h"

namespace palisade::fat {

class FirstLetterEvidence {
 public:
  // An entry of the folder. Live entries tell their first letter by their short name, deleted ones
  // through their long name (its first character, upper-cased); a deleted entry without a long
  // name tells nothing.
  void Add(const DirEntry& entry, std::string_view longName);
  // The letter for a deleted entry's first byte: inferred, or kUnknownFirstLetter.
  [[nodiscard]] char LetterFor(const DirEntry& deleted) const;
  void Clear() { m_seen.clear(); }

 private:
  // Short-name length and its second to fourth bytes.
  using Key = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;
  struct Seen {
    std::uint8_t letter = 0;
    std::uint32_t count = 0;
    bool mixed = false;  // two different letters met: nothing is certain
  };
  [[nodiscard]] static Key KeyOf(const DirEntry& entry);

  std::map<Key, Seen> m_seen;
};

// The short name with its first letter inferred from the folder when the entry is deleted.
[[nodiscard]] std::string ShortNameIn(const DirEntry& entry, const FirstLetterEvidence& folder);

}  // namespace palisade::fat
