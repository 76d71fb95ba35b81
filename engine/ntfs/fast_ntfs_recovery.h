#pragma once
// The fast NTFS engine: reads the volume's own $MFT, lists every record that is neither in use nor
// a directory as a deleted file, rebuilds each one's folders from $FILE_NAME parent references,
// and keeps the $Bitmap so that carving can be held to free clusters.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/engine_base.h"
#include "engine/ntfs/bitmap_probe.h"
#include "engine/ntfs/data_run.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/ntfs_extraction.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "engine/ntfs/record_lookup.h"
#include "engine/scanlog/scan_log_store.h"
#include "storage/disk_reader.h"

namespace palisade::ntfs {

// The remaining-time estimate is refreshed at most this often.
inline constexpr std::uint64_t kEstimateIntervalMs = 5000;
// The scale the scan window passes; only then is a remaining time estimated.
inline constexpr std::int32_t kScanWindowScale = 100;

class CFastNtfsRecovery final : public CEngineBase {
 public:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CFastNtfsRecovery(IScanFolders& folders);
  ~CFastNtfsRecovery() override;

  std::int32_t Open(const MediumWindow& window, std::uint16_t volumeId) override;
  std::int32_t Scan(const char* logName) override;
  // The records this object filed: a reopened log's are not counted.
  std::uint64_t GetFoundCount() override;
  // Its resident value, or its data runs (see CNtfsExtractor::FileRunsOf).
  std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t BuildAllocationMap() override;

  // Opens a volume held by an already open reader (tests, benchmarks): volume start 0, the
  // reader's total sectors as the volume's count.
  [[nodiscard]] std::int32_t OpenReader(DiskReader reader, std::uint16_t volumeId);

  // One FILE record of the $MFT pass (pass 1: deleted files) or of the folder pass (pass 2: the
  // folders the parent walks met). number is the record's position in the $MFT. -1 when it is
  // not a FILE record, else 0.
  std::int32_t ProcessFileRecord(std::span<std::uint8_t> record, std::uint32_t number, int pass);

  [[nodiscard]] const NtfsGeometry& Geometry() const { return m_geometry; }
  // The $MFT's runs, read from its record when first asked for.
  [[nodiscard]] const std::vector<DataRun>& MftRuns();
  [[nodiscard]] std::uint64_t MftStart() const { return m_mftStart; }
  [[nodiscard]] std::uint64_t VolumeStart() const { return m_volumeStart; }
  [[nodiscard]] std::uint64_t VolumeSectors() const { return m_volumeSectors; }
  [[nodiscard]] const std::vector<std::uint8_t>& Bitmap() const { return m_bitmap; }
  [[nodiscard]] scanlog::ScanLogStore* Store() { return m_store.get(); }

 private:
  // Reads the boot area at the volume start and sets up geometry, buffer and $MFT runs.
  [[nodiscard]] std::int32_t SetUpVolume(std::uint32_t readSectorBytes);
  [[nodiscard]] NtfsVolumeView View();
  [[nodiscard]] std::int32_t RunMftPass();
  void RunFolderPass();
  // Counts the folders above a new entry, queueing each for the folder pass.
  [[nodiscard]] std::int32_t WalkParents(std::uint32_t parent);
  // The parent of folder record `number`; none when it is unreadable, not a folder or unnamed.
  [[nodiscard]] std::optional<std::uint32_t> ParentOfFolder(std::uint32_t number);
  void WriteLostFolder(std::uint32_t number);
  // A folder entry of the root without a record of its own (a lost folder, the orphans' folder).
  void WriteFolderEntry(std::uint32_t number, const std::string& name);
  // An entry "file:stream" beside the file for each of its record's named $DATA streams.
  void AddStreamEntries(const FoundFileRecord& file, std::span<const std::uint8_t> record, std::uint32_t parent,
                        std::uint32_t depth);
  [[nodiscard]] std::uint32_t ContentIntact(const FoundFileRecord& entry, std::span<const std::uint8_t> record);
  // $Bitmap's runs and real size, from its record.
  [[nodiscard]] std::int32_t BitmapRuns(std::vector<DataRun>& runs, std::uint64_t& length);
  // Whether any of a deleted file's clusters is in use now (the map built for carving, or $Bitmap
  // read as needed); false when that cannot be told.
  [[nodiscard]] bool ClustersInUse(std::span<const DataRun> runs);
  [[nodiscard]] std::int32_t ReportScan(std::int32_t percent);
  [[nodiscard]] std::uint32_t RootKey() const override { return kRootRecord; }

  std::uint64_t m_volumeStart = 0;
  std::uint64_t m_volumeSectors = 0;
  std::uint64_t m_mftStart = 0;
  NtfsGeometry m_geometry;
  std::vector<std::uint8_t> m_scanBuffer;
  std::vector<std::uint8_t> m_bitmap;
  std::optional<BitmapProbe> m_probe;
  bool m_probeTried = false;
  std::vector<DataRun> m_mftRuns;
  bool m_mftRunsRead = false;
  std::vector<std::uint8_t> m_openHead;  // the volume's detected first bytes while it opens
  std::vector<std::uint32_t> m_folderWorkList;
  std::unordered_set<std::uint32_t> m_folderWorkSet;
  std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> m_parentOfFolder;
  std::unordered_set<std::uint32_t> m_cycleBreakers;  // folders filed in the root to cut a parent cycle
  CNtfsExtractor m_extractor;

  // Remaining-time estimate of the running scan.
  std::uint64_t m_startMs = 0;
  std::uint64_t m_lastEstimateMs = 0;
  std::uint32_t m_secondsLeft = kNoTimeEstimate;
  std::uint64_t m_filesFound = 0;
};

}  // namespace palisade::ntfs
