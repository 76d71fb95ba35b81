#pragma once
// The directory tree of an exFAT volume, walked breadth first from the root cluster: every entry
// set whose SetChecksum holds is handed over with the folder it lies in. Live folders and deleted
// ones are entered alike; a deleted folder whose first cluster is in use again has been reused,
// and what it holds now is not its own.

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "engine/exfat/entry_set.h"
#include "engine/exfat/exfat_volume.h"

namespace palisade::exfat {

struct WalkedSet {
  const EntrySet& set;
  std::uint64_t entryByte = 0;  // of the File entry, from the volume's start
  std::uint32_t folderKey = 0;  // first cluster of the folder it lies in (the root's for the root)
  std::int32_t folderDepth = 0;  // of that folder: 0 for the root
  bool inDeletedFolder = false;  // some folder above it is deleted
};

class TreeWalk {
 public:
  // onSet sees every valid set; tick is asked once per folder and stops the walk with a nonzero
  // value, which Run returns. 0 when the walk ran to its end.
  std::int32_t Run(Volume& volume, const std::function<void(const WalkedSet&)>& onSet,
                   const std::function<std::int32_t()>& tick);
  // The clusters of every folder the walk read.
  [[nodiscard]] const std::unordered_set<std::uint32_t>& DirectoryClusters() const { return m_directoryClusters; }

 private:
  std::unordered_set<std::uint32_t> m_directoryClusters;
};

}  // namespace palisade::exfat
