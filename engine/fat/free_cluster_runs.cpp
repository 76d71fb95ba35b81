/*
 * Keeps one bit per cluster, which Build fills and Next scans a word at a time; Take asks Next in
 * turn for a free cluster and for the next used one, and cuts its ranges between them.
 */
#include "engine/fat/free_cluster_runs.h"

#include <algorithm>
#include <bit>

namespace palisade::fat {

void FreeClusterRuns::Build(std::uint64_t firstCluster, std::uint64_t clusterEnd,
                            const std::function<bool(std::uint64_t)>& isFree) {
  m_begin = firstCluster;
  m_end = std::max(firstCluster, clusterEnd);
  m_free.assign(static_cast<std::size_t>((m_end - m_begin + 63) / 64), 0);
  for (std::uint64_t c = m_begin; c < m_end; ++c) {
    if (isFree(c)) m_free[(c - m_begin) / 64] |= std::uint64_t{1} << ((c - m_begin) % 64);
  }
  m_built = true;
}

std::uint64_t FreeClusterRuns::Next(std::uint64_t c, bool free) const {
  if (c < m_begin) c = m_begin;
  // Whole words of the other kind are stepped over at once.
  for (std::uint64_t i = c - m_begin; i < m_end - m_begin;) {
    std::uint64_t word = m_free[i / 64];
    if (!free) word = ~word;
    word >>= i % 64;
    // Inverting a word also sets the unused bits after the last cluster, so the result is capped
    // at m_end.
    if (word != 0) return std::min(m_end, m_begin + i + static_cast<std::uint64_t>(std::countr_zero(word)));
    i = (i / 64 + 1) * 64;
  }
  return m_end;
}

std::vector<PlaceRange> FreeClusterRuns::Take(std::uint64_t first, std::uint64_t count) const {
  std::vector<PlaceRange> taken;
  if (count == 0) return taken;
  taken.push_back({first, first + 1});
  std::uint64_t left = count - 1;
  for (std::uint64_t c = first + 1; left > 0;) {
    const std::uint64_t begin = Next(c, true);
    if (begin >= m_end) break;
    const std::uint64_t end = std::min(Next(begin, false), begin + left);
    // A run that touches the last range extends it: first 5, count 3 with 6 and 7 free gives {5,
    // 8}, not two ranges.
    if (taken.back().end == begin) taken.back().end = end;
    else taken.push_back({begin, end});
    left -= end - begin;
    c = end;
  }
  return taken;
}

}  // namespace palisade::fat
