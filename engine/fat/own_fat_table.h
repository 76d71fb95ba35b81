#pragma once
// The FAT of the volume a professional scan runs over, where its boot sector is still a FAT one. A
// deleted file found under that volume's own layout whose first cluster the table holds free takes
// its clusters as the fast scan does: from its first one through the free ones after it, those of
// live files stepped over. Files of other layouts (an older format's) have no table that speaks
// for them, nor do files whose first cluster the table gives to a file.
//
// A quick format leaves a blank table under the old folders: the files those folders still list as
// live (in clusters the table now holds free) kept their clusters when the deleted ones were
// written, so their clusters are stepped over too.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/fat/deleted_file_starts.h"
#include "engine/fat/fat_geometry.h"
#include "engine/fat/fat_window.h"
#include "engine/fat/free_cluster_runs.h"
#include "engine/found_file_record.h"
#include "storage/disk_reader.h"

namespace palisade::fat {

class OwnFatTable {
 public:
  // The reader must outlive the table; volumeStart and bytesPerSector are the reader's. Nothing is
  // read until the first question. backupToo: a FAT32 volume whose boot sector is gone is read by
  // its backup (6 sectors in), as for a volume the pass found inside its range.
  void Reset(DiskReader& reader, std::uint64_t volumeStart, std::uint32_t bytesPerSector, bool backupToo = false);

  // Whether the record lies on this volume's own layout (the table is read on the first question).
  [[nodiscard]] bool OfOwnLayout(const FoundFileRecord& record);
  // Whether the table holds the cluster free (false when it cannot tell).
  [[nodiscard]] bool ClusterFree(std::uint32_t cluster);

  // Takes the free clusters from the table once: liveClusters gives the clusters of files listed as
  // live that the table holds free. Later calls do nothing.
  using LiveClusters = std::function<std::vector<PlaceRange>()>;
  void Prepare(const LiveClusters& liveClusters);

  // Whether the table's boot sector gives this layout (read on the first question).
  [[nodiscard]] bool HasLayout(std::uint64_t firstDataSector, std::uint32_t bytesPerCluster);
  // The chain from `first` as the table links it, up to `limit` clusters: `first` alone when the
  // table cannot be read, and only the clusters before a break (a free or bad entry, a cluster
  // outside the volume, one met twice).
  // `ended` tells whether the chain reached its end mark.
  [[nodiscard]] std::vector<std::uint32_t> ChainFrom(std::uint32_t first, std::size_t limit, bool* ended = nullptr);
  // The clusters of a file the table still gives to it, as ranges: its chain from its first
  // cluster when that chain holds exactly the clusters its size needs and then ends. None when the
  // record is not of this layout, its first cluster is free, or the chain does not fit its size.
  [[nodiscard]] std::optional<std::vector<PlaceRange>> AllocatedChain(const FoundFileRecord& record);

  // The clusters of the record's data as ranges, when the rule above applies to it (prepared
  // without live files when Prepare was not called).
  [[nodiscard]] std::optional<std::vector<PlaceRange>> FreedChain(const FoundFileRecord& record);

 private:
  [[nodiscard]] bool Load();

  DiskReader* m_reader = nullptr;
  std::uint64_t m_volumeStart = 0;
  std::uint32_t m_bytesPerSector = 512;
  bool m_backupToo = false;
  bool m_tried = false;
  bool m_loaded = false;
  FatGeometry m_geometry{};
  FatWindow m_window;
  FreeClusterRuns m_free;
  std::vector<bool> m_live;  // clusters of files listed as live that the table lost
  std::uint64_t m_clusterEnd = 0;
};

}  // namespace palisade::fat
