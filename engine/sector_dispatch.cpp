#include "engine/sector_dispatch.h"

#include <algorithm>

#include "engine/ntfs/file_record_candidate.h"
#include "platform/error_codes.h"

namespace palisade::ntfs {

namespace {
constexpr std::uint32_t kRecordReadBytes = 8192;
}  // namespace

SectorDispatcher::SectorDispatcher(IProSectorHandlers& handlers, DiskReader& reader, std::uint32_t bytesPerSector)
    : m_handlers(handlers),
      m_reader(reader),
      m_bytesPerSector(bytesPerSector),
      m_recordBytes(FileRecordBytesFor(bytesPerSector)),
      m_recordCopy(std::max(kRecordReadBytes, m_recordBytes)) {}

void SectorDispatcher::OfferFileRecord(std::span<std::uint8_t> rest, std::uint64_t sector) {
  if (IsDirectoryRecord(rest)) return;  // folders come back through the files' parent walks
  if (rest.size() >= m_recordBytes) {
    m_handlers.HandleFileRecord(rest.first(m_recordBytes), sector);
    return;
  }
  // The record runs past the piece: read it whole from the medium.
  std::uint32_t got = 0;
  const std::uint32_t count = static_cast<std::uint32_t>(m_recordCopy.size() / m_bytesPerSector);
  std::int32_t rc = ReadSectors(m_reader, sector, count, m_bytesPerSector, m_recordCopy.data(), got);
  if (rc == kErrorInvalidParameter) {
    // Near the end of the medium 8 KiB may not be there; one record is enough.
    rc = ReadSectors(m_reader, sector, m_recordBytes / m_bytesPerSector, m_bytesPerSector, m_recordCopy.data(), got);
  }
  if (static_cast<std::uint64_t>(got) * m_bytesPerSector < m_recordBytes) return;
  m_handlers.HandleFileRecord(std::span<std::uint8_t>(m_recordCopy).first(m_recordBytes), sector);
}

std::int32_t SectorDispatcher::DispatchChunk(std::span<std::uint8_t> piece, std::uint64_t first, PassProgress& progress,
                                             std::int64_t& extraAdvance) {
  extraAdvance = 0;
  m_carveNext = true;  // which sector the carver saw last is not followed here
  const std::uint64_t count = piece.size() / m_bytesPerSector;
  std::int32_t result = kErrorSuccess;
  std::uint64_t i = 0;
  while (i < count) {
    const std::span<std::uint8_t> rest = piece.subspan(i * m_bytesPerSector);
    const std::span<const std::uint8_t> bytes = rest.first(m_bytesPerSector);
    const std::uint64_t sector = first + i;
    std::uint64_t advance = 1;
    if (IsFileRecordCandidate(bytes, m_bytesPerSector)) {
      OfferFileRecord(rest, sector);
      result = kErrorSuccess;
    } else if (m_handlers.OfferDirectoryStart(bytes, sector) || m_handlers.OfferDirectorySector(bytes, sector)) {
      result = kErrorSuccess;
    } else {
      result = m_handlers.CarveSector(bytes, sector, progress, advance);
      if (result == ScanCancelled) {
        // The file at this sector was not recorded: it counts as not examined, so a resumed scan
        // looks at it again.
        extraAdvance = -static_cast<std::int64_t>(count - i);
        return result;
      }
      if (advance == 0) advance = 1;
    }
    i += advance;
  }
  extraAdvance = static_cast<std::int64_t>(i - count);
  return result;
}

std::int32_t SectorDispatcher::DispatchMarked(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> marks,
                                              std::uint64_t first, PassProgress& progress,
                                              std::int64_t& extraAdvance) {
  extraAdvance = 0;
  const std::uint64_t count = std::min<std::uint64_t>(piece.size() / m_bytesPerSector, marks.size());
  std::int32_t result = kErrorSuccess;
  std::uint64_t i = 0;
  while (i < count) {
    const std::uint8_t mark = marks[i];
    if (mark == kMarkNone && !m_carveNext) {
      // The carver would have found no header here.
      result = kErrorInvalidParameter;
      ++i;
      continue;
    }
    const std::span<const std::uint8_t> bytes = piece.subspan(i * m_bytesPerSector, m_bytesPerSector);
    const std::uint64_t sector = first + i;
    if ((mark & kMarkFileRecord) != 0) {
      // The record's fixup changes the bytes the following sectors are tested on: from here on the
      // piece is a copy, tested sector by sector.
      const std::span<const std::uint8_t> rest = piece.subspan(i * m_bytesPerSector, (count - i) * m_bytesPerSector);
      m_pieceCopy.assign(rest.begin(), rest.end());
      std::int64_t extra = 0;
      result = DispatchChunk(m_pieceCopy, sector, progress, extra);
      extraAdvance = extra;
      return result;
    }
    if ((mark & kMarkDirectoryStart) != 0 && m_handlers.OfferDirectoryStart(bytes, sector)) {
      result = kErrorSuccess;
      ++i;
      continue;
    }
    if ((mark & kMarkDirectoryUnit) != 0 && m_handlers.OfferDirectorySector(bytes, sector)) {
      result = kErrorSuccess;
      ++i;
      continue;
    }
    if ((mark & kMarkHeader) == 0 && !m_carveNext) {
      result = kErrorInvalidParameter;
      ++i;
      continue;
    }
    std::uint64_t advance = 1;
    result = m_handlers.CarveSector(bytes, sector, progress, advance);
    m_carveNext = (mark & kMarkHeader) != 0;
    if (result == ScanCancelled) {
      extraAdvance = -static_cast<std::int64_t>(count - i);
      m_carveNext = true;
      return result;
    }
    i += advance == 0 ? 1 : advance;
  }
  extraAdvance = static_cast<std::int64_t>(i - count);
  return result;
}

}  // namespace palisade::ntfs
