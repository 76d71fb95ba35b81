#pragma once
// The file-type engine: finds files in the raw units of a disk, partition or image file by their
// headers (carving), works out their lengths, files them in its own scan log, and copies them out
// again for recovery or preview. It has no scanning loop of its own: the combined professional
// engine reads the volume and hands every unit that holds no file-system structure to CarveUnit.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/carving/carve_types.h"
#include "engine/carving/reassembly/carve_join.h"
#include "engine/engine_base.h"
#include "storage/disk_reader.h"

namespace palisade {

class CFileTypeRecovery final : public CEngineBase {
 public:
  // The scan logs go into the present scan folder of `folders`, which must outlive the engine.
  explicit CFileTypeRecovery(IScanFolders& folders);
  ~CFileTypeRecovery() override;

  // A new scan's log, named after the window's first sector.
  std::int32_t Open(const MediumWindow& window, std::uint16_t volumeId) override;
  // The length search reports through the scan callback too.
  std::int32_t SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t scale) override;
  // Carving is driven unit by unit through CarveUnit; there is nothing to do here.
  std::int32_t Scan(const char* logName) override;
  // Carved files have no folders: everything lies in the root, whose path is "".
  std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                          std::vector<FoundFileRecord>& list) override;
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) override;
  std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) override;
  // A carved file lies in one piece from its first sector, as far as the medium goes.
  std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t BuildAllocationMap() override;

  // Resuming a scan: the medium of `window` (units of unitSize from its start) and the saved log
  // `logName` instead of a new one.
  [[nodiscard]] std::int32_t OpenLog(const MediumWindow& window, std::uint32_t unitSize, const std::string& logName,
                                     std::uint16_t volumeId);
  // The same for an image file.
  [[nodiscard]] std::int32_t OpenByPath(std::uint32_t unitSize, const std::string& logName, std::uint16_t volumeId,
                                        const std::string& path);

  // Opens bytes the caller provides as the medium, with no scan log: records then come from the
  // caller (a copy or preview of bytes already in memory, and the fuzz targets).
  [[nodiscard]] std::int32_t OpenBytes(std::unique_ptr<ByteSource> source, std::uint32_t unitSize,
                                       std::uint16_t volumeId);

  // Examines one unit at startUnit (read through `reader`): 0 when a file starting there was
  // recorded, 87 when none starts there or its type is not carved, ScanCancelled when the user
  // stopped during the length search (nothing is recorded then). advance: the units to move on.
  [[nodiscard]] std::int32_t CarveUnit(std::uint32_t unitSize, const std::uint8_t* unit, std::uint32_t byteCount,
                                       std::uint64_t startUnit, std::uint64_t unitsDone, std::uint64_t totalUnits,
                                       std::uint32_t secondsLeft, DiskReader& reader, std::uint64_t& advance,
                                       std::uint64_t& filesFound);

  // Writes what the log still holds in memory (the combined engine's checkpoints). 0 or the error.
  [[nodiscard]] std::int32_t FlushLog() { return m_store ? m_store->FlushLog() : kErrorSuccess; }
  // Forgets the transport streams and the files carved so far (at the start of a sector pass).
  void ClearTsExtents();
  // What is known of the units ahead while a pass runs (none: every unit is tested). The object
  // must outlive its use; the pass sets none again when it ends.
  void KnowUnits(carving::IKnownUnits* known) { m_ctx.knownUnits = known; }

  [[nodiscard]] const std::string& LogName() const { return m_logName; }
  // Headers met so far whose structure failed at once, so that they neither became a file nor
  // ended one (chance matches in other data).
  [[nodiscard]] std::uint64_t HeadersRejected() const { return m_ctx.rejectedAtStart; }
  // Files whose length came from the read-ahead's workers instead of being worked out here.
  [[nodiscard]] std::uint64_t SizedAheadCount() const { return m_sizedAhead; }
  // What the searches for the pieces of files whose structure broke did so far.
  [[nodiscard]] const carving::reassembly::SearchCounts& JoinCounts() const { return m_join.Counts(); }

 private:
  std::uint64_t m_partitionFirstUnit = 0;
  std::uint64_t m_partitionUnitCount = 0;
  std::uint32_t m_unitSize = kDefaultSectorBytes;

  std::vector<std::uint8_t> m_scratch;
  carving::TsExtentList m_tsExtents;
  carving::CarveContext m_ctx;
  std::uint64_t m_sizedAhead = 0;
  carving::reassembly::CarveJoin m_join;
  // The pieces of the files this engine put together, by record id (others are found again).
  std::unordered_map<std::uint32_t, carving::reassembly::Pieces> m_joined;
};

}  // namespace palisade
