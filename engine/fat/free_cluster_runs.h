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
  // Asks isFree for every cluster of [firstCluster, clusterEnd) once.
  void Build(std::uint64_t firstCluster, std::uint64_t clusterEnd, const std::function<bool(std::uint64_t)>& isFree);
  [[nodiscard]] bool IsBuilt() const { return m_built; }

  // The clusters of a deleted file of `count` clusters starting at `first`, as ranges in order:
  // first itself (whatever the table says of it), then the free clusters after it. Fewer where
  // the free clusters run out before the volume's end.
  [[nodiscard]] std::vector<PlaceRange> Take(std::uint64_t first, std::uint64_t count) const;

 private:
  std::vector<PlaceRange> m_runs;  // sorted, apart from each other
  bool m_built = false;
};

}  // namespace palisade::fat
