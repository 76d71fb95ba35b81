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
#include "engine/engine_base.h"
#include "storage/disk_reader.h"

namespace palisade {

class CExFatEngineBase : public CEngineBase {
 public:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CExFatEngineBase(IScanFolders& folders);
  ~CExFatEngineBase() override;

  // A file's clusters as its entry set says (contiguous or through the FAT), zeros past the valid
  // length; a volume that ends inside the file cuts it short.
  std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs) override;

  [[nodiscard]] bool IsOpen() const { return m_open; }
  [[nodiscard]] const exfat::Geometry& geometry() const { return m_volume.geometry(); }
  [[nodiscard]] const std::string& VolumeLabel() { return m_volume.Label(); }
  [[nodiscard]] const std::string& logName() const { return m_logName; }

 protected:
  // A record for a set found at volume byte `entryByte`, its fields filled but not yet filed.
  void FillRecord(FoundFileRecord& r, const exfat::EntrySet& set, std::uint64_t entryByte, EngineKind kind) const;
  // 1 when the first cluster of a file still holds the type its name says (or the type is not
  // known), else 0.
  [[nodiscard]] std::uint32_t ContentTest(std::uint32_t firstCluster, std::string_view name);
  // The intact flag of a file found through its set: the content test, and for a deleted set whose
  // data lies in a row (NoFatChain) kDataOverwritten when the bitmap gives any of its clusters to
  // another file now.
  [[nodiscard]] std::uint32_t DataTest(const exfat::EntrySet& set, std::string_view name);
  // The entry set a record was made from, read again at its entry sector: false when it is no
  // longer there (overwritten since the scan).
  [[nodiscard]] bool FindSet(const FoundFileRecord& record, exfat::EntrySet& set, std::uint64_t& entryByte);

  exfat::Volume m_volume;

 private:
  // The boot region and the root's allocation bitmap.
  [[nodiscard]] std::int32_t OpenVolume(const VolumeWindow& window) override;
  // The clusters a copy reads, and how much of the data is valid (the rest reads as zeros).
  [[nodiscard]] std::vector<std::uint32_t> DataClustersOf(const FoundFileRecord& record, std::uint64_t& validLength);
};

}  // namespace palisade
