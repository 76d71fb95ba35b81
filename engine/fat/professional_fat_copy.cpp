// The result side of the professional FAT engine: listings over its scan log, and where a found
// file's data lies. There is no FAT to follow: a file's clusters are taken as consecutive from its
// first.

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
  runs.AddData(sector * m_bytesPerSector, std::min(record->size, onMedium));
  runs.shortCode = kErrorReadFault;
  return kErrorSuccess;
}

}  // namespace palisade
