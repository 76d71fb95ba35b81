// Where a carved file's bytes lie: in one piece from the sector its header was found at.
#include <algorithm>

#include "engine/carving/file_type_recovery.h"
#include "engine/file_runs/file_runs.h"
#include "platform/error_codes.h"

namespace palisade {

std::int32_t CFileTypeRecovery::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  runs = FileRuns{};
  if (record == nullptr) return kErrorInvalidParameter;
  if (!m_reader.IsOpen()) return kErrorInvalidHandle;
  const std::uint64_t unit = m_unitSize;
  if (unit == 0 || unit > carving::kScratchBytes) return kErrorInvalidParameter;
  // A size field may claim more than the medium holds: what is there is copied, and the copy says
  // it was cut short.
  const std::uint64_t first = record->entrySector;
  const std::uint64_t onMedium = m_reader.totalSectors > first ? (m_reader.totalSectors - first) * unit : 0;
  runs.AddData(first * unit, std::min(record->size, onMedium));
  runs.shortCode = kErrorReadFault;
  return kErrorSuccess;
}

}  // namespace palisade
