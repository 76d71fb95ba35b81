#pragma once
// The entries of one directory block in disk order, with long names assembled across entries (and
// across the blocks of one folder, through the caller's buffer).

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/fat/long_name.h"

namespace palisade::fat {

struct WalkedEntry {
  DirEntry entry;
  std::string name;        // the long name before it, else the short name ("_" for the lost first letter)
  bool hasLongName = false;
  std::size_t offset = 0;  // byte offset of the entry in the block
};

enum class WalkEnd {
  kBlockDone,     // every entry was seen: the folder may go on in its next block
  kDirectoryEnd,  // an end entry, or the visitor said stop
};

// Hands every plausible short entry (the "." entry included) to visit, which returns false to stop.
// Entries that are not plausible (on this volume, when its bounds are given) are skipped and drop
// a pending long name; so do "." and "..".
[[nodiscard]] WalkEnd WalkDirectoryBlock(std::span<const std::uint8_t> block, LongNameBuffer& names,
                                         const std::function<bool(const WalkedEntry&)>& visit,
                                         const VolumeBounds& volume = {});

}  // namespace palisade::fat
