#include "engine/ntfs/ntfs_extraction.h"

#include <algorithm>

#include "platform/error_codes.h"

namespace palisade::ntfs {

std::int32_t CNtfsExtractor::FileRunsOf(const FoundFileRecord& entry, FileRuns& out) {
  out = FileRuns{};
  if (entry.IsFolder()) return kErrorInvalidParameter;
  std::vector<std::uint8_t> value;
  std::int32_t rc = m_lookups.readResidentData(entry.entrySector, value);
  if (rc == kErrorSuccess) {
    // Data kept inside the record: read there, with the record's fixups undone.
    out.AddBytes(std::span<const std::uint8_t>(value).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, value.size()))));
    return kErrorSuccess;
  }
  if (rc != kDataNotResident) return rc;
  std::vector<DataRun> runs;
  if (rc = m_lookups.findDataRuns(entry.entrySector, runs); rc != kErrorSuccess) return rc;
  if (entry.size == 0) return kErrorSuccess;
  // Data that no run holds (a run list too long to decode, say) is missing, not empty.
  if (runs.empty()) return kAttributeNotFound;
  if (m_lookups.reader == nullptr) return kErrorInvalidHandle;
  const std::uint64_t bytesPerSector = m_lookups.bytesPerSector;
  const std::uint64_t bytesPerCluster = entry.bytesPerCluster;
  if (bytesPerCluster > kMaxClusterBytes) return kErrorWriteFault;
  if (bytesPerSector == 0 || bytesPerCluster == 0 || bytesPerCluster % bytesPerSector != 0) {
    return kErrorInvalidParameter;
  }
  // A size no medium could hold (a damaged record) is copied as far as the medium goes, and no
  // further: sparse runs would otherwise give zeros without end.
  const std::uint64_t mediumBytes = m_lookups.reader->totalSectors * bytesPerSector;
  const std::uint64_t limit = std::min(entry.size, mediumBytes);
  // Runs that end before the recorded size leave a short copy: it says so rather than succeed.
  out.shortCode = kErrorReadFault;
  std::uint64_t done = 0;
  std::int64_t cluster = 0;
  for (const DataRun& run : runs) {
    if (done >= limit) break;
    cluster += run.lcnDelta;
    const std::uint64_t length = std::min(run.length * bytesPerCluster, limit - done);
    if (run.sparse) {
      // A sparse run reads as zeros: part of the file, but nowhere on the medium.
      out.AddZeros(length);
    } else {
      if (cluster < 0) {
        out.shortCode = kErrorInvalidParameter;
        break;
      }
      const std::uint64_t at = static_cast<std::uint64_t>(cluster) * bytesPerCluster + entry.volumeStart * bytesPerSector;
      if (at >= mediumBytes) break;
      out.AddData(at, length);
    }
    done += length;
  }
  return kErrorSuccess;
}

}  // namespace palisade::ntfs
