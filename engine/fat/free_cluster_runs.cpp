#include "engine/fat/free_cluster_runs.h"

#include <algorithm>

namespace palisade::fat {

void FreeClusterRuns::Build(std::uint64_t firstCluster, std::uint64_t clusterEnd,
                            const std::function<bool(std::uint64_t)>& isFree) {
  m_runs.clear();
  for (std::uint64_t c = firstCluster; c < clusterEnd; ++c) {
    if (!isFree(c)) continue;
    if (!m_runs.empty() && m_runs.back().end == c) ++m_runs.back().end;
    else m_runs.push_back({c, c + 1});
  }
  m_built = true;
}

std::vector<PlaceRange> FreeClusterRuns::Take(std::uint64_t first, std::uint64_t count) const {
  std::vector<PlaceRange> taken;
  if (count == 0) return taken;
  taken.push_back({first, first + 1});
  std::uint64_t left = count - 1;
  // The first run that ends after the first cluster.
  auto run = std::upper_bound(m_runs.begin(), m_runs.end(), first,
                              [](std::uint64_t c, const PlaceRange& r) { return c < r.end; });
  for (; run != m_runs.end() && left > 0; ++run) {
    const std::uint64_t begin = std::max(run->begin, first + 1);
    const std::uint64_t length = std::min(run->end - begin, left);
    if (taken.back().end == begin) taken.back().end += length;
    else taken.push_back({begin, begin + length});
    left -= length;
  }
  return taken;
}

}  // namespace palisade::fat
