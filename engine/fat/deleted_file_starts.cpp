#include "engine/fat/deleted_file_starts.h"

#include <algorithm>

namespace palisade::fat {

namespace {
// FAT keeps write times to 2 seconds.
constexpr std::uint64_t kWriteTimeStep = 20'000'000;  // in 100 ns
}  // namespace

std::pair<std::vector<DeletedFileStart>::const_iterator, std::vector<DeletedFileStart>::const_iterator>
DeletedFileStarts::StartsAt(std::uint32_t cluster) {
  if (!m_sorted) {
    std::sort(m_starts.begin(), m_starts.end(),
              [](const DeletedFileStart& a, const DeletedFileStart& b) { return a.firstCluster < b.firstCluster; });
    m_sorted = true;
  }
  const auto first = std::lower_bound(m_starts.cbegin(), m_starts.cend(), cluster,
                                      [](const DeletedFileStart& s, std::uint32_t c) { return s.firstCluster < c; });
  auto last = first;
  while (last != m_starts.cend() && last->firstCluster == cluster) ++last;
  return {first, last};
}

bool DeletedFileStarts::MadeLater(const DeletedFileStart& a, const DeletedFileStart& b) {
  return a.recordId != b.recordId && a.creationTime != 0 && b.creationTime != 0 && a.creationTime > b.creationTime;
}

DeletedFileStarts::RunFindings DeletedFileStarts::Examine(const DeletedFileStart& file, std::span<const std::uint32_t> chain,
                                                      const std::unordered_set<std::uint32_t>& folderBlocks) {
  RunFindings found;
  for (std::size_t i = 1; i < chain.size(); ++i) {
    const std::uint32_t cluster = chain[i];
    if (folderBlocks.count(cluster) != 0) {
      found.brokenBy = DeletedFileStart{cluster, 0, 0, 0};
      break;
    }
    const auto [first, last] = StartsAt(cluster);
    for (auto it = first; it != last && !found.brokenBy; ++it) {
      if (MadeLater(*it, file)) found.brokenBy = *it;
      else if (MadeLater(file, *it)) found.overwritten.push_back(it->recordId);
    }
    if (found.brokenBy) break;
  }
  if (found.brokenBy) found.overwritten.clear();
  return found;
}

bool DeletedFileStarts::Overwritten(const DeletedFileStart& file) {
  const auto [first, last] = StartsAt(file.firstCluster);
  return std::any_of(first, last, [&](const DeletedFileStart& start) { return MadeLater(start, file); });
}

bool DeletedFileStarts::WrittenAlongside(const DeletedFileStart& earlier, const DeletedFileStart& later) {
  if (later.recordId == 0 || earlier.creationTime == 0 || later.creationTime == 0) return false;
  return later.creationTime > earlier.creationTime && later.creationTime <= earlier.writeTime + kWriteTimeStep &&
         later.writeTime > earlier.writeTime;
}

}  // namespace palisade::fat
