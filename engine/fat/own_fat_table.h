#pragma once
// The FAT of the volume a professional scan runs over, where its boot sector is still a FAT one. A
// deleted file found under that volume's own layout whose first cluster the table holds free takes
// its clusters as the fast scan does: from its first one through the free ones after it, those of
// live files stepped over. Files of other layouts (an older format's) have no table that speaks
// for them, nor do files whose first cluster the table gives to a file.

#include <cstdint>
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
  // read until the first question.
  void Reset(DiskReader& reader, std::uint64_t volumeStart, std::uint32_t bytesPerSector);

  // The clusters of the record's data as ranges, when the rule above applies to it.
  [[nodiscard]] std::optional<std::vector<PlaceRange>> FreedChain(const FoundFileRecord& record);

 private:
  [[nodiscard]] bool Load();

  DiskReader* m_reader = nullptr;
  std::uint64_t m_volumeStart = 0;
  std::uint32_t m_bytesPerSector = 512;
  bool m_tried = false;
  bool m_loaded = false;
  FatGeometry m_geometry{};
  FatWindow m_window;
  FreeClusterRuns m_free;
  std::uint64_t m_clusterEnd = 0;
};

}  // namespace palisade::fat
