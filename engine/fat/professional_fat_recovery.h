#pragma once
// Recovery from FAT volumes whose boot sector, FAT or root directory can no longer be trusted:
// formatted cards, damaged boot sectors, FAT volumes that once lay where something else is now.
// The engine does not walk a tree. The combined engine reads the volume sector by sector and hands
// over every sector that looks like directory data; this engine records the files and folders it
// finds there and works out where each FAT volume's clusters lie (FatLayout), from a boot sector or
// from two directories' "." entries. What cannot be placed yet waits until the end of the pass. The
// FAT is never read: a file's data is taken as consecutive clusters from its first one.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "engine/fat/boot_layouts.h"
#include "engine/fat/own_fat_table.h"
#include "engine/fat/pro_fat_layout.h"
#include "engine/fat/pro_fat_pending.h"
#include "engine/engine_base.h"
#include "engine/scanlog/scan_log_store.h"
#include "storage/disk_reader.h"

namespace palisade {

class CProfessionalFatRecovery final : public CEngineBase {
 public:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CProfessionalFatRecovery(IScanFolders& folders);
  ~CProfessionalFatRecovery() override;

  // The combined engine drives the work through the entry points below.
  std::int32_t Scan(const char* logName) override;
  // The records this pass filed: a resumed log's are not counted.
  std::uint64_t GetFoundCount() override;
  // Files are read as consecutive clusters from their first until the size is reached.
  std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t BuildAllocationMap() override { return 0; }

  // Entry points for the combined engine, in the order it calls them.
  // Forgets the previous pass and opens the log (a saved one by name, to append to it; a new one
  // for nullptr or ""). The store's OpenLog result.
  [[nodiscard]] std::int32_t BeginFatProScan(const char* logName);
  // Takes the volume's own layout from its boot sector when that is a FAT boot sector. 0, or the
  // read's error (the pass then goes on without it).
  [[nodiscard]] std::int32_t PrepareFatLayouts();
  // Every piece the pass reads, from absolute sector `firstSector`: a FAT boot sector (or FAT32
  // backup) of another volume inside the scanned range gives that volume's layout for its sectors,
  // so that its root folder is read as one. Reads the medium only at sectors that pass the
  // boot-sector test.
  void NoteBootSectors(std::span<const std::uint8_t> piece, std::uint64_t firstSector);
  // A continued scan: the volumes found inside the range before it stopped are found again by the
  // boot sectors at the volume starts its log's records carry.
  void TakeUpBootLayouts();
  // A sector whose first two entries are a "." and ".." pair, at absolute sector `sector`.
  [[nodiscard]] std::int32_t HandleDirectoryStart(std::span<const std::uint8_t> bytes, std::uint64_t sector);
  // Any other sector that passes the directory-unit test.
  [[nodiscard]] std::int32_t HandleDirectorySector(std::span<const std::uint8_t> bytes, std::uint64_t sector);
  // After the pass, also after a stop: places what waited, writes the folders. 0 or the store's
  // flush error.
  [[nodiscard]] std::int32_t FinishFatProScan();

  // What the pass holds (tests and the combined engine's progress).
  [[nodiscard]] const fat::LayoutList& KnownLayouts() const { return m_layouts; }
  [[nodiscard]] std::size_t PendingFileCount() const;
  [[nodiscard]] std::size_t OrphanSectorCount() const { return m_orphans.size(); }
  [[nodiscard]] std::size_t PendingTailCount() const { return m_tails.size(); }
  [[nodiscard]] std::uint32_t RootCluster() const { return m_rootCluster; }
  [[nodiscard]] std::uint32_t BytesPerSector() const { return m_bytesPerSector; }

 private:
  struct FolderEntry {
    FoundFileRecord record;
    std::uint32_t parent = 0;
    std::optional<fat::FatLayout> layout;  // none when met before any layout was known
  };
  struct FolderLead {
    fat::FatLayout layout;
    std::uint64_t sector = 0;
    std::uint32_t walkedParent = 0;  // the parent the last walk through this folder went on to
  };
  // A folder's depth under one layout: data start, sectors per cluster, root area, cluster.
  using DepthKey = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  using LongNameTail = fat::LongNameTail;
  struct DirContext {
    bool set = false;
    fat::FatLayout layout;
    std::uint32_t cluster = 0;
    std::uint64_t firstSector = 0;

    [[nodiscard]] bool Holds(std::uint64_t sector) const {
      return set && sector >= firstSector && sector - firstSector < layout.ClusterSpan(cluster);
    }
  };
  // The first entries of a directory's first sector, as FolderDepth and the parent lookups read them.
  struct DirectoryHead {
    bool readOk = false;
    bool volumeLabel = false;
    bool dotPair = false;           // entry 0 begins with "." and entry 1 with ".."
    std::uint32_t dotDotCluster = 0;
    bool hasDotDot = false;
  };
  // One parse: the block's bytes, where its entries are recorded, the directory and its layout.
  struct Block {
    std::span<const std::uint8_t> bytes;
    std::uint64_t sector = 0;
    std::uint64_t lastSector = 0;
    std::uint32_t cluster = 0;
    std::optional<fat::FatLayout> layout;
  };

  void ResetPass();
  // Takes the window; the layout comes from the pass.
  [[nodiscard]] std::int32_t OpenVolume(const VolumeWindow& window) override;

  // Parses a block and, when it leaves a long name open, looks for its continuation among the
  // orphan sectors, else keeps it as a pending tail.
  void ParseAndResolve(Block block);
  // Parses one block; returns the open long name at its end, if any.
  [[nodiscard]] std::optional<LongNameTail> ParseBlock(const Block& block);
  [[nodiscard]] bool JoinFromOrphans(LongNameTail& tail);
  // The pending tail that block continues (taken out of the list), if any.
  [[nodiscard]] std::optional<LongNameTail> TakeContinuedTail(std::span<const std::uint8_t> bytes,
                                                              std::uint64_t sector);
  void ParseJoined(const LongNameTail& tail, std::span<const std::uint8_t> bytes, std::uint64_t lastSector);

  void RecordFile(FoundFileRecord& record, std::uint32_t directory, const fat::FatLayout& layout);
  void AddFolderLeads(std::uint32_t directory, const fat::FatLayout& layout);
  // Whether a folder entry met now replaces the one held for the same cluster.
  [[nodiscard]] bool TakesOverFolder(const FolderEntry& held, std::uint32_t parent, std::uint32_t cluster,
                                     const std::optional<fat::FatLayout>& layout);
  void PlacePendingFiles(const fat::FatLayout& layout);
  // Records a file that waited under the layout its directory's sector most likely belongs to;
  // false when there is no layout at all.
  [[nodiscard]] bool PlaceByBestLayout(fat::PendingFile& pending);
  void PlaceAllPending();
  // Once the pass is done: files whose copy would read another file's data are marked mixed, files
  // a later one overwrote overwritten.
  void MarkFilesNotWhole();
  // The clusters of the files the scan lists as live in their folder (not deleted there) on the
  // volume's own layout whose first cluster its FAT holds free: a format blanked the table under them.
  [[nodiscard]] std::vector<fat::PlaceRange> LiveFilesTheTableLost(fat::OwnFatTable& table);
  // The table of the volume whose boot sector gave the record's layout: the scanned volume's own,
  // or that of a volume found inside the range (read at the first question).
  [[nodiscard]] fat::OwnFatTable& TableFor(const FoundFileRecord& record);
  void PrepareTable(fat::OwnFatTable& table);
  // The clusters of a record's data as ranges, where a table speaks for them: the free clusters
  // after a deleted file's first, or (on a found volume) the chain its table still holds; none
  // when its data is taken as consecutive clusters from its first.
  [[nodiscard]] std::optional<std::vector<fat::PlaceRange>> ChainOf(const FoundFileRecord& record);
  // The root folder's cluster under a layout: a found volume's own, else the scanned volume's.
  [[nodiscard]] std::uint32_t RootOf(const fat::FatLayout& layout) const {
    return m_layouts.RootClusterOf(layout, m_rootCluster);
  }
  void WriteFolderRecords();
  void FinishOrphans();
  // Parses an orphan sector by what the pass knows now: a tail it continues, a cluster start, the
  // cluster of the orphan settled before it, or the most likely layout.
  void SettleOrphan(std::span<const std::uint8_t> bytes, std::uint64_t sector);

  [[nodiscard]] const DirectoryHead& HeadAt(std::uint64_t sector);
  [[nodiscard]] std::int32_t FolderDepth(std::uint32_t cluster, const fat::FatLayout& layout);
  // The parent named by the ".." entry of cluster's first sector: the root cluster when there is
  // none or it is 0; none when the sector cannot be read.
  [[nodiscard]] std::optional<std::uint32_t> DotDotParent(std::uint32_t cluster, const fat::FatLayout& layout);
  [[nodiscard]] std::uint32_t GuessHighCluster(std::uint16_t low, bool folder, std::string_view name,
                                               const fat::FatLayout& layout);
  [[nodiscard]] std::uint32_t ContentTest(const FoundFileRecord& record);
  [[nodiscard]] bool SectorFitsExtension(std::span<const std::uint8_t> sector, std::string_view extension,
                                         std::uint64_t absoluteSector);
  [[nodiscard]] std::int32_t ReadOneSector(std::uint64_t sector, std::vector<std::uint8_t>& bytes);
  [[nodiscard]] std::uint64_t VolumeEnd() const { return m_volumeStart + m_sectorCount; }

  std::int32_t m_drive = -1;
  std::uint64_t m_volumeStart = 0;
  std::uint64_t m_sectorCount = 0;
  std::uint32_t m_bytesPerSector = kDefaultSectorBytes;
  std::uint32_t m_rootCluster = 2;

  fat::LayoutList m_layouts;
  fat::OwnFatTable m_ownTable;  // read at the first deleted file that asks
  std::map<std::uint64_t, fat::OwnFatTable> m_foundTables;  // by volume start
  std::size_t m_foundLayouts = 0;
  // Takes the layouts a sector describes (its bytes, at absolute `position`) when new, and reads
  // their root folders (rootFiled: an earlier run of the scan filed their files).
  void AddBootLayouts(std::span<const std::uint8_t> sector, std::uint64_t position, bool rootFiled = false);
  // Reads a found volume's root folder at once, as one block: the FAT12/16 root area, or the FAT32
  // root cluster and those its FAT links to it. Its first sector may not pass the directory-unit
  // test (a label entry without times), and the clusters after the first have no "." to be placed by.
  // filesToo false: only its folder entries are taken (its files were filed before).
  void ReadFoundRoot(const fat::BootLayout& found, bool filesToo);
  [[nodiscard]] bool InReadRoot(std::uint64_t sector) const;
  void NoteReadRoot(std::uint64_t first, std::uint32_t sectors);
  [[nodiscard]] fat::OwnFatTable& TableAt(std::uint64_t volumeStart);
  // Sector ranges [first, end) of the found roots read that way: the pass skips them.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_readRoots;
  bool m_foldersOnly = false;  // while a root whose files were filed is read again
  std::deque<fat::DirectoryStart> m_candidateDirs;
  std::map<std::uint32_t, FolderEntry> m_folderMap;
  std::map<std::uint32_t, FolderLead> m_folderLeads;
  fat::PendingFiles m_pendingFiles;
  fat::OrphanSectors m_orphans;
  fat::PendingTails m_tails;
  DirContext m_handlerContext;
  DirContext m_finishContext;
  std::map<std::uint64_t, DirectoryHead> m_heads;
  std::map<DepthKey, std::int32_t> m_depths;
  // Folders the log already lists, by (cluster, name): a resumed pass meets some of them again.
  std::set<std::pair<std::uint32_t, std::string>> m_writtenFolders;
};

}  // namespace palisade
