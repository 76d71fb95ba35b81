#pragma once
// The professional NTFS engine: finds NTFS files on a volume whose boot sector, $MFT location or
// folders can no longer be trusted (formatted, repartitioned, damaged). It never reads an $MFT in
// order: the combined professional engine reads the whole volume and hands every sector that looks
// like a file record to HandleCandidateRecord. Each record becomes a found entry; the $MFTs met on
// the way tell where records lie, and parent references walked through them rebuild the folders,
// which FinishProScan turns into folder entries ("LostFolder<n>" when the folder record is gone).
// Found entries carry engine kind 2 and go to a "Pro_Ntfs_" scan log.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/engine_base.h"
#include "engine/ntfs/data_run.h"
#include "engine/ntfs/mft_location_map.h"
#include "engine/ntfs/ntfs_extraction.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "engine/ntfs/record_lookup.h"
#include "storage/disk_reader.h"

namespace palisade {

class ScanLogStore;

namespace ntfs {
// A folder met while walking parents: where its record is looked up in the finish step.
struct ProFolderItem {
  std::uint32_t recordNumber = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint64_t baseSector = 0;
  std::vector<DataRun> runs;
};
}  // namespace ntfs

class CProfessionalNtfsRecovery final : public CEngineBase {
 public:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CProfessionalNtfsRecovery(IScanFolders& folders);
  ~CProfessionalNtfsRecovery() override;

  std::int32_t Open(const MediumWindow& window, std::uint16_t volumeId) override;
  // Does nothing: the combined engine drives the scan through the three steps below.
  std::int32_t Scan(const char* logName) override;
  // The root's files are counted from the root record's key (the listing takes the lowest key).
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) override;
  // The records this pass filed: a resumed log's are not counted.
  std::uint64_t GetFoundCount() override;
  // Its resident value, or its data runs (see CNtfsExtractor::FileRunsOf).
  std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t BuildAllocationMap() override;

  // Opens an image already wrapped in a reader (512-byte sectors, the volume at its sector 0).
  [[nodiscard]] std::int32_t OpenReader(DiskReader reader, std::uint16_t volumeId);

  // Starts a scan's log: a new "Pro_Ntfs_" log when logName is null or empty, else the named one
  // of the current scan folder (a resumed scan keeps what it found). 0 or the store's code.
  [[nodiscard]] std::int32_t BeginProScan(const char* logName);
  // One candidate record found at absolute `sector`; record holds at least one record's bytes and
  // gets its fixup applied in place. folderPass and recordNumber are for the finish step.
  // 0; -1 without "FILE"; 87 for a record whose bounds do not hold.
  std::int32_t HandleCandidateRecord(std::span<std::uint8_t> record, std::uint64_t sector, bool folderPass = false,
                                     std::uint32_t recordNumber = 0);
  // Turns every folder the parent walks reached into a folder entry. 0 or the last record's code.
  std::int32_t FinishProScan();

  // Runs of the unnamed $DATA of the record at an absolute sector, through its attribute list when
  // it has one. 0; a read code; -1 without "FILE"; -100 without $DATA.
  [[nodiscard]] std::int32_t FindRecordRuns(std::uint64_t sector, std::vector<ntfs::DataRun>& runs);

  [[nodiscard]] std::uint32_t ClusterSizeGuess() const { return m_clusterSizeGuess; }
  [[nodiscard]] const ntfs::MftLocationMap& MftLocations() const { return m_mftLocations; }
  [[nodiscard]] const std::vector<ntfs::ProFolderItem>& FolderItems() const { return m_folderItems; }
  [[nodiscard]] std::uint32_t BytesPerSector() const { return static_cast<std::uint32_t>(m_geometry.bytesPerSector); }

 private:
  struct Walk {
    std::vector<std::uint32_t> visited;
    std::uint32_t depth = 0;
  };
  std::int32_t FinishOpen(std::uint16_t volumeId, std::uint32_t bytesPerSector);
  void RegisterOwnMft();
  std::int32_t ProcessProRecord(std::span<std::uint8_t> record, std::uint64_t sector, bool folderPass,
                                std::uint32_t hint);
  // Keeps where the records of the $MFT whose record 0 is at `sector` lie.
  void RegisterMft(std::span<const std::uint8_t> record, std::uint64_t sector);
  void WriteLostFolder(std::uint32_t number);
  // A folder entry of the root without a record of its own (a lost folder, the orphans' folder).
  void WriteFolderEntry(std::uint32_t number, const std::string& name);
  // Keeps the $MFT locations beside the log when the scan met new ones.
  void SaveMftLocations();
  std::int32_t WalkProParents(std::uint32_t number, std::uint64_t base, std::uint32_t g,
                              const std::vector<ntfs::DataRun>& runs, Walk& walk);
  std::uint32_t MatchesExtension(const FoundFileRecord& entry);
  // The unnamed $DATA of the record at `sector` on a volume of g sectors per cluster; extension
  // records are placed through the $MFT that holds the record. forCopy refuses a first attribute
  // outside the record (87).
  [[nodiscard]] std::int32_t FindStream(std::uint64_t sector, std::uint32_t g, ntfs::DataStream& stream, bool forCopy);
  // How the lookups reach the other records of the volume the record at `sector` belongs to
  // (placement holds what the view points to).
  [[nodiscard]] ntfs::NtfsVolumeView RecordView(std::span<const std::uint8_t> record, std::uint64_t sector,
                                                std::uint32_t g, ntfs::RecordPlacement& placement);
  [[nodiscard]] std::int32_t StreamOfRecord(std::span<const std::uint8_t> record, std::uint64_t sector,
                                            std::uint32_t g, ntfs::DataStream& stream,
                                            std::span<const std::uint8_t> name = {});
  // The stream of a found entry (a "file:stream" entry's named one), as copying reads it.
  [[nodiscard]] std::int32_t FindEntryStream(const FoundFileRecord& entry, ntfs::DataStream& stream);
  [[nodiscard]] ntfs::NtfsVolumeView View();
  [[nodiscard]] bool HasStore() const;

  std::int32_t m_drive = 0;
  std::uint64_t m_volumeStart = 0;
  std::uint64_t m_sectorCount = 0;
  ntfs::NtfsGeometry m_geometry;
  std::vector<ntfs::ProFolderItem> m_folderItems;
  std::unordered_set<std::uint32_t> m_folderNumbers;  // record numbers in m_folderItems
  ntfs::MftLocationMap m_mftLocations;
  std::uint64_t m_ownMftSector = ~std::uint64_t{0};  // the opened volume's own $MFT, from its boot sector
  std::string m_mftFile;      // where the map is kept for a resumed scan
  bool m_mftChanged = false;  // entries met since it was last kept
  std::uint32_t m_clusterSizeGuess;
  std::vector<std::uint8_t> m_walkRecord;  // one 8 KiB record read by walks and the finish step
  ntfs::CNtfsExtractor m_extractor;
};

}  // namespace palisade
