#pragma once
// What the fast and the professional exFAT engine share: opening the volume, the scan log and its
// queries, and copying a found file out. A record names its entry set (entrySector: the absolute
// sector of its File entry), its first cluster (ownKey) and its length (size); copying reads the set
// again to learn whether the data is contiguous and how much of it is valid, so records taken from
// a saved scan log copy the same way as fresh ones.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/exfat/entry_set.h"
#include "engine/exfat/exfat_volume.h"
#include "engine/file_recovery_parse.h"
#include "storage/disk_reader.h"

namespace palisade {

class ScanLogStore;

class CExFatEngineBase : public IFileRecoveryParse {
 public:
  CExFatEngineBase();
  ~CExFatEngineBase() override;

  std::int32_t OpenImage(const std::string& path, std::uint16_t volumeId) override;
  std::int32_t OpenDisk(std::int32_t drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                        std::uint16_t volumeId) override;
  // A volume held by any source (tests, fuzzers): it starts at the first byte, in 512-byte sectors.
  [[nodiscard]] std::int32_t OpenSource(std::unique_ptr<ByteSource> source, std::uint16_t volumeId);

  std::int32_t SetCallbacks(ScanProgressCallback scanProgress, CopyProgressCallback copyProgress, void* user,
                            std::int32_t scale) override;
  std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t depth, std::vector<FoundFileRecord>& list) override;
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) override;
  std::uint64_t GetFoundCount() override;
  std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) override;
  std::int32_t Recover(const FoundFileRecord* record, const std::string& destination, std::int32_t baseDepth) override;
  std::int32_t GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs) override;
  std::int32_t SetListCallback(ListProgressCallback listProgress, void* user) override;
  std::int32_t ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) override;
  std::int32_t Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory, std::uint32_t& byteCount,
                       ExtractCallback progress, void* user) override;
  std::int32_t ForEachFile(const RecordVisitor& visit) override;
  std::int32_t ForEachRecord(const RecordVisitor& visit) override;

  [[nodiscard]] bool IsOpen() const { return m_open; }
  [[nodiscard]] const exfat::Geometry& geometry() const { return m_volume.geometry(); }
  [[nodiscard]] const std::string& VolumeLabel() const { return m_volume.Label(); }
  [[nodiscard]] const std::string& logName() const { return m_logName; }

 protected:
  // The key the top level is filed under.
  [[nodiscard]] virtual std::uint32_t RootKey() const = 0;

  // A record for a set found at volume byte `entryByte`, its fields filled but not yet filed.
  void FillRecord(FoundFileRecord& r, const exfat::EntrySet& set, std::uint64_t entryByte, EngineKind kind) const;
  // 1 when the first cluster of a file still holds the type its name says (or the type is not
  // known), else 0.
  [[nodiscard]] std::uint32_t ContentTest(std::uint32_t firstCluster, std::string_view name);
  // Replaces the store with a new log, or opens a saved one; removes older files of a new log's name.
  [[nodiscard]] std::int32_t OpenStore(const std::string& name, bool fresh);
  // The entry set a record was made from, read again at its entry sector: false when it is no
  // longer there (overwritten since the scan).
  [[nodiscard]] bool FindSet(const FoundFileRecord& record, exfat::EntrySet& set, std::uint64_t& entryByte);
  [[nodiscard]] std::int32_t ReportScan(std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                                        std::uint64_t position = 0, std::uint64_t total = 0);

  DiskReader m_reader;
  exfat::Volume m_volume;
  bool m_open = false;
  std::uint16_t m_volumeId = 0;
  std::unique_ptr<ScanLogStore> m_store;
  std::string m_logName;
  ScanProgressCallback m_scanProgress = nullptr;
  CopyProgressCallback m_copyProgress = nullptr;
  void* m_user = nullptr;
  std::int32_t m_scale = 100;

 private:
  struct CopySink;
  [[nodiscard]] std::int32_t FinishOpen(std::uint64_t firstSector, std::uint64_t sectorCount, std::uint32_t ioBytes);
  [[nodiscard]] std::int32_t FolderKeyOf(const FoundFileRecord* folder, std::int32_t depth, FolderKey& key) const;
  [[nodiscard]] std::int32_t FolderDepth(const FoundFileRecord& folder);
  // The clusters a copy reads, and how much of the data is valid (the rest reads as zeros).
  [[nodiscard]] std::vector<std::uint32_t> DataClustersOf(const FoundFileRecord& record, std::uint64_t& validLength);
  [[nodiscard]] std::int32_t CopyData(const FoundFileRecord& record, std::uint64_t byteLimit, CopySink& sink);
  [[nodiscard]] std::int32_t CopyOut(const FoundFileRecord& record, const std::string& target);

  ListProgressCallback m_listProgress = nullptr;
  void* m_listUser = nullptr;
  std::deque<std::pair<FoundFileRecord, std::string>> m_folderQueue;
};

}  // namespace palisade
