#pragma once
// The clusters a volume's allocation table gives to no file, kept as runs in cluster order. A
// deleted file's chain is gone, but its clusters were handed out in order from the free ones when
// it was written: its data runs from its first cluster on through the clusters that are still free,
// stepping over those of live files between, until its size is reached. What deleted files share
// those clusters with (a later file's start, a deleted folder) the mixed and overwritten checks
// judge afterwards.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/fat/deleted_file_starts.h"

namespace palisade::fat {

class FreeClusterRuns {
 public:
  // Asks isFree for every cluster of [firstCluster, clusterEnd) once. One bit a cluster, so even
  // the largest FAT32 volume (or a table of noise) costs at most 32 MiB.
  void Build(std::uint64_t firstCluster, std::uint64_t clusterEnd, const std::function<bool(std::uint64_t)>& isFree);
  [[nodiscard]] bool IsBuilt() const { return m_built; }

  // The clusters of a deleted file of `count` clusters starting at `first`, as ranges in order:
  // first itself (whatever the table says of it), then the free clusters after it. Fewer where
  // the free clusters run out before the volume's end.
  [[nodiscard]] std::vector<PlaceRange> Take(std::uint64_t first, std::uint64_t count) const;

 private:
  // The first cluster at or after c whose bit is `free`, or m_end.
  [[nodiscard]] std::uint64_t Next(std::uint64_t c, bool free) const;

  std::vector<std::uint64_t> m_free;  // bit c - m_begin set: cluster c is free
  std::uint64_t m_begin = 0;
  std::uint64_t m_end = 0;
  bool m_built = false;
};

}  // namespace palisade::fat
