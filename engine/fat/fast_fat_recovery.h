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
#include "engine/file_recovery_parse.h"
#include "storage/disk_reader.h"

namespace palisade {

class ScanLogStore;

class CFastFatRecovery final : public IFileRecoveryParse {
 public:
  CFastFatRecovery();
  ~CFastFatRecovery() override;

  std::int32_t OpenImage(const std::string& path, std::uint16_t volumeId) override;
  std::int32_t OpenDisk(std::int32_t drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                        std::uint16_t volumeId) override;
  std::int32_t SetCallbacks(ScanProgressCallback scanProgress, CopyProgressCallback copyProgress, void* user,
                            std::int32_t scale) override;
  std::int32_t Scan(const char* logName) override;
  std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t depth, std::vector<FoundFileRecord>& list) override;
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) override;
  std::uint64_t GetFoundCount() override;
  std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) override;
  std::int32_t Recover(const FoundFileRecord* record, const std::string& destination, std::int32_t baseDepth) override;
  std::int32_t GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t SetListCallback(ListProgressCallback listProgress, void* user) override;
  std::int32_t ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) override;
  // Both stream the scan log's main file.
  std::int32_t ForEachFile(const RecordVisitor& visit) override;
  std::int32_t ForEachRecord(const RecordVisitor& visit) override;
  std::int32_t BuildAllocationMap() override;
  std::int32_t Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory, std::uint32_t& byteCount,
                       ExtractCallback progress, void* user) override;

  // Opens a volume held by any byte source (tests and fuzzers: memory); the volume starts at its
  // first byte and counts 512-byte sectors, as an image does.
  [[nodiscard]] std::int32_t OpenSource(std::unique_ptr<ByteSource> source, std::uint16_t volumeId);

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
  // Where one file's bytes go while its chain is followed.
  struct CopySink;

  [[nodiscard]] std::int32_t FinishOpen(std::uint64_t volumeFirstSector);
  [[nodiscard]] std::int32_t ReportScan(std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft);
  void ReadFolder(std::uint32_t cluster);
  // The cluster after a folder's cluster: its FAT entry, or for a freed chain the next free
  // cluster behind lastEntryCluster that holds directory entries. 0 at the end.
  [[nodiscard]] std::uint32_t NextDirectoryCluster(std::uint32_t cluster, const ClaimedClusters& claims,
                                                   std::uint32_t lastEntryCluster);
  void RecordFile(const struct WalkedFile& file);
  void AddAncestors(std::uint32_t folder);
  void WriteFolderRecords();
  [[nodiscard]] std::int32_t FolderDepth(std::uint32_t folder);
  [[nodiscard]] std::uint32_t GuessHighCluster(std::uint16_t low, bool folder, const std::string& name);
  [[nodiscard]] std::uint32_t ContentTest(std::uint32_t firstCluster, const std::string& name);
  [[nodiscard]] bool FitsExtension(const std::uint8_t* sector, std::string_view extension, std::uint64_t sectorNumber);
  [[nodiscard]] bool ReadBlock(std::uint64_t firstSector, std::uint32_t bytes, std::vector<std::uint8_t>& block);
  [[nodiscard]] std::int32_t FolderKeyOf(const FoundFileRecord* folder, std::int32_t depth, FolderKey& key) const;
  [[nodiscard]] std::int32_t CopyOut(const FoundFileRecord& record, const std::string& target);
  [[nodiscard]] std::int32_t FollowChain(const FoundFileRecord& record, std::uint64_t byteLimit, CopySink& sink);
  // The clusters a copy of byteLimit bytes reads: the chain from the first cluster (the free ones
  // after it where a deletion cleared it), up to the volume's end or a loop.
  [[nodiscard]] std::vector<std::uint32_t> ChainOf(const FoundFileRecord& record, std::uint64_t byteLimit);
  [[nodiscard]] std::uint64_t ClusterSector(const FoundFileRecord& record, std::uint32_t cluster) const;

  // Medium and layout.
  DiskReader m_reader;
  bool m_open = false;
  std::uint64_t m_volumeFirstSector = 0;
  std::uint64_t m_volumeSectorCount = 0;
  std::uint16_t m_volumeId = 0;
  std::uint32_t m_bytesPerSector = 512;
  std::vector<std::uint8_t> m_boot;
  fat::FatGeometry m_geometry{};
  fat::FatWindow m_window;
  std::vector<std::uint8_t> m_allocationMap;

  // One scan.
  std::map<std::uint32_t, FolderEntry> m_folderMap;
  std::deque<std::uint32_t> m_directoryQueue;
  std::unordered_set<std::uint32_t> m_visited;
  std::unordered_set<std::uint32_t> m_directoryBlocks;  // clusters read as a folder's blocks
  std::vector<std::uint32_t> m_ancestorList;
  std::unordered_set<std::uint32_t> m_inAncestorList;
  std::unordered_map<std::uint32_t, std::int32_t> m_depthCache;
  std::unique_ptr<ScanLogStore> m_store;
  std::string m_logName;

  // One recovery.
  std::deque<std::pair<FoundFileRecord, std::string>> m_folderQueue;

  ScanProgressCallback m_scanProgress = nullptr;
  CopyProgressCallback m_copyProgress = nullptr;
  void* m_user = nullptr;
  std::int32_t m_scale = 100;
  ListProgressCallback m_listProgress = nullptr;
  void* m_listUser = nullptr;
};

}  // namespace palisade
