#pragma once
// Deleted files on a FAT12/16/32 volume whose file system is intact, found through its own
// directories. The walk goes breadth first from the root; every deleted file, and every file inside
// a deleted folder, becomes a record, and the folders on the way to them get records too so that
// each file shows in its folder. Deletion frees a file's chain, so its data is taken to run on in
// consecutive free clusters; on FAT32 a first cluster whose high half was cleared is searched for.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/fat/dir_entry.h"
#include "engine/fat/fat_geometry.h"
#include "engine/fat/fat_window.h"
#include "engine/fat/free_cluster_runs.h"
#include "engine/fat/deleted_file_starts.h"
#include "engine/engine_base.h"
#include "storage/disk_reader.h"

namespace palisade {

class CFastFatRecovery final : public CEngineBase {
 public:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CFastFatRecovery(IScanFolders& folders);
  ~CFastFatRecovery() override;

  std::int32_t Scan(const char* logName) override;
  // The clusters of its chain (a deleted file's: consecutive free ones), each whole but the last;
  // a chain shorter than the size ends the file.
  std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t BuildAllocationMap() override;

  [[nodiscard]] const fat::FatGeometry& geometry() const { return m_geometry; }
  [[nodiscard]] std::uint64_t volumeSectorCount() const { return m_volumeSectorCount; }
  // The name of the log the last Scan wrote or opened.
  [[nodiscard]] const std::string& logName() const { return m_logName; }

 private:
  // A folder met through its entry, with the folder it was met in.
  struct FolderEntry {
    FoundFileRecord record;
    std::uint32_t parent = 0;
    fat::DirEntry entry;
  };
  struct FolderFile;
  class ClaimedClusters;

  [[nodiscard]] std::uint32_t RootKey() const override { return m_geometry.rootCluster; }
  // The boot sector's geometry and the FAT window.
  [[nodiscard]] std::int32_t OpenVolume(const VolumeWindow& window) override;
  void ReadFolder(std::uint32_t cluster);
  // The cluster after a folder's cluster: its FAT entry, or for a freed chain the next free
  // cluster behind lastEntryCluster that holds directory entries. 0 at the end.
  [[nodiscard]] std::uint32_t NextDirectoryCluster(std::uint32_t cluster, const ClaimedClusters& claims,
                                                   std::uint32_t lastEntryCluster);
  void RecordFile(const struct WalkedFile& file);
  void AddAncestors(std::uint32_t folder);
  void WriteFolderRecords();
  // Once the walk is done: files whose copy would read another file's data are marked mixed
  // or overwritten.
  void MarkFilesNotWhole();
  [[nodiscard]] std::int32_t FolderDepth(std::uint32_t folder);
  [[nodiscard]] std::uint32_t GuessHighCluster(std::uint16_t low, bool folder, const std::string& name);
  [[nodiscard]] std::uint32_t ContentTest(std::uint32_t firstCluster, const std::string& name);
  [[nodiscard]] bool FitsExtension(const std::uint8_t* sector, std::string_view extension, std::uint64_t sectorNumber);
  [[nodiscard]] bool ReadBlock(std::uint64_t firstSector, std::uint32_t bytes, std::vector<std::uint8_t>& block);
  // The clusters a copy of byteLimit bytes reads: the chain from the first cluster, up to the
  // volume's end or a loop; where a deletion cleared it, the first cluster and the free ones
  // after it, those of live files stepped over.
  [[nodiscard]] std::vector<std::uint32_t> ChainOf(const FoundFileRecord& record, std::uint64_t byteLimit);
  [[nodiscard]] std::uint64_t ClusterSector(const FoundFileRecord& record, std::uint32_t cluster) const;

  // Medium and layout.
  std::uint64_t m_volumeFirstSector = 0;
  std::uint64_t m_volumeSectorCount = 0;
  std::uint32_t m_bytesPerSector = 512;
  std::vector<std::uint8_t> m_boot;
  fat::FatGeometry m_geometry{};
  fat::FatWindow m_window;
  std::vector<std::uint8_t> m_allocationMap;
  fat::FreeClusterRuns m_freeRuns;  // built at the first freed chain

  // One scan.
  std::map<std::uint32_t, FolderEntry> m_folderMap;
  std::deque<std::uint32_t> m_directoryQueue;
  std::unordered_set<std::uint32_t> m_visited;
  std::unordered_set<std::uint64_t> m_directoryBlocks;  // clusters read as a folder's blocks
  std::vector<std::uint32_t> m_ancestorList;
  std::unordered_set<std::uint32_t> m_inAncestorList;
  std::unordered_map<std::uint32_t, std::int32_t> m_depthCache;
};

}  // namespace palisade
