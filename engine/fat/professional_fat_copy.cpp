// The result side of the professional FAT engine: listings over its scan log, and where a found
// file's data lies. A file's clusters are taken as consecutive from its first, but where the
// volume's own table holds that first cluster free: then they run on through the free clusters.

#include <algorithm>

#include "engine/fat/professional_fat_recovery.h"
#include "engine/file_runs/file_runs.h"
#include "platform/error_codes.h"

namespace palisade {

namespace {

// Larger clusters are refused: no FAT volume has them, a damaged record does.
constexpr std::uint32_t kMaxClusterBytes = 104857600;

}  // namespace

// ---- listings ---------------------------------------------------------------------------------

std::uint64_t CProfessionalFatRecovery::GetFoundCount() { return m_store != nullptr ? m_store->RecordCount() : 0; }

// ---- where a file's data lies -----------------------------------------------------------------

std::int32_t CProfessionalFatRecovery::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  runs = FileRuns{};
  if (record == nullptr || record->IsFolder()) return kErrorInvalidParameter;
  const std::uint32_t clusterBytes = record->bytesPerCluster;
  if (clusterBytes > kMaxClusterBytes) return kErrorWriteFault;
  if (clusterBytes == 0 || clusterBytes % m_bytesPerSector != 0) return kErrorInvalidParameter;
  // Cluster 0 has no data: the file ends before it starts.
  if (record->ownKey < 2) return kErrorSuccess;
  // One run from the first cluster; the medium ends where it ends, and what lies before its end
  // is still copied.
  const std::uint64_t sector = record->volumeStart + record->firstDataSector +
                               static_cast<std::uint64_t>(record->ownKey - 2) * (clusterBytes / m_bytesPerSector);
  const std::uint64_t onMedium = sector < m_reader.totalSectors ? (m_reader.totalSectors - sector) * m_bytesPerSector : 0;
  if (const auto chain = ChainOf(*record); chain.has_value()) {
    const std::uint64_t spc = clusterBytes / m_bytesPerSector;
    std::uint64_t done = 0;
    for (const fat::PlaceRange& range : *chain) {
      const std::uint64_t at = sector + (range.begin - record->ownKey) * spc;
      const std::uint64_t wanted = std::min((range.end - range.begin) * clusterBytes, record->size - done);
      const std::uint64_t there = at < m_reader.totalSectors ? (m_reader.totalSectors - at) * m_bytesPerSector : 0;
      runs.AddData(at * m_bytesPerSector, std::min(wanted, there));
      done += std::min(wanted, there);
      if (there < wanted) break;
    }
    if (done < record->size) runs.shortCode = kErrorReadFault;
    return kErrorSuccess;
  }
  runs.AddData(sector * m_bytesPerSector, std::min(record->size, onMedium));
  runs.shortCode = kErrorReadFault;
  return kErrorSuccess;
}

}  // namespace palisade
