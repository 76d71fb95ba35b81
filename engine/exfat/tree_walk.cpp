/*
 * Walks the directory tree with a queue of folders still to be read. Each folder becomes a cluster
 * list, is read into one buffer and parsed set by set; a folder set found there joins the queue
 * with the length, chain flag and deletion state needed to read it later. The clusters read are
 * collected along the way and stay available after the walk, until the next run clears them.
 */
#include "engine/exfat/tree_walk.h"

#include <algorithm>
#include <deque>

namespace palisade::exfat {

namespace {

struct PendingFolder {
  std::uint32_t firstCluster = 0;
  std::uint64_t dataLength = 0;
  bool noFatChain = false;
  bool inUse = true;
  bool deletedTree = false;
  std::int32_t depth = 0;
};

}  // namespace

std::int32_t TreeWalk::Run(Volume& volume, const std::function<void(const WalkedSet&)>& onSet,
                           const std::function<std::int32_t()>& tick) {
  m_directoryClusters.clear();
  const Geometry& g = volume.geometry();
  const std::uint64_t clusterBytes = g.BytesPerCluster();
  std::deque<PendingFolder> queue;
  std::unordered_set<std::uint32_t> visited;
  // No entry set describes the root, so its length stays 0 and its clusters come from the chain
  // alone.
  queue.push_back(PendingFolder{g.rootCluster, 0, false, true, false, 0});
  std::vector<std::uint8_t> bytes;
  while (!queue.empty()) {
    if (std::int32_t stop = tick ? tick() : 0; stop != 0) return stop;
    const PendingFolder folder = queue.front();
    queue.pop_front();
    // Folders that name each other, or one of their ancestors, would otherwise keep the queue
    // filled forever.
    if (!visited.insert(folder.firstCluster).second) continue;
    const bool isRoot = folder.depth == 0;
    if (!folder.inUse && !volume.ClusterFree(folder.firstCluster)) continue;
    const std::vector<std::uint32_t> clusters =
        isRoot ? volume.ChainClusters(folder.firstCluster, std::max<std::uint64_t>(1, kMaxDirectoryBytes / clusterBytes))
               : volume.DataClusters(folder.firstCluster, std::min(folder.dataLength, kMaxDirectoryBytes),
                                     folder.noFatChain, folder.inUse);
    volume.ReadClusters(clusters, bytes);
    for (std::uint32_t c : clusters) m_directoryClusters.insert(c);
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t at = 0; at + kEntryBytes <= all.size();) {
      const std::uint8_t type = all[at];
      if (type == 0) break;  // the end of the folder's entries
      EntrySet set;
      if (!IsFileEntryType(type) || ParseEntrySet(all.subspan(at), set) != SetResult::kOk) {
        // Only one entry is skipped, so a valid set that starts inside a damaged one is still
        // found.
        at += kEntryBytes;
        continue;
      }
      // The buffer follows the cluster list, not the volume: with 32 KiB clusters, offset 33,024
      // is byte 256 of clusters[1].
      const std::uint64_t cluster = clusters[at / clusterBytes];
      // Holds a reference to the local set, so a callback that wants to keep the set must copy it.
      const WalkedSet walked{set, g.ClusterByte(cluster) + at % clusterBytes, folder.firstCluster, folder.depth,
                             folder.deletedTree};
      onSet(walked);
      if (set.IsFolder() && g.IsHeapCluster(set.firstCluster)) {
        queue.push_back(PendingFolder{set.firstCluster, set.dataLength, set.NoFatChain(), set.inUse,
                                      folder.deletedTree || !set.inUse, folder.depth + 1});
      }
      at += set.entryCount * kEntryBytes;
    }
  }
  return 0;
}

}  // namespace palisade::exfat
