// Where a carved file's bytes lie: in one piece from the sector its header was found at, or in
// the pieces it was put together from.
#include <algorithm>

#include "engine/carving/file_type_recovery.h"
#include "engine/carving/signature_table.h"
#include "engine/file_runs/file_runs.h"
#include "platform/error_codes.h"

namespace palisade {

namespace {

std::string_view ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

std::int32_t CFileTypeRecovery::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  runs = FileRuns{};
  if (record == nullptr) return kErrorInvalidParameter;
  if (!m_reader.IsOpen()) return kErrorInvalidHandle;
  const std::uint64_t unit = m_unitSize;
  if (unit == 0 || unit > carving::kScratchBytes) return kErrorInvalidParameter;
  const std::uint64_t first = record->entrySector;
  runs.shortCode = kErrorReadFault;
  if (record->intactFlag == kDataReassembled && record->bytesPerCluster != kNoClusterSize) {
    // The pieces are found again as the scan found them; where the medium no longer gives them,
    // the file is copied in one piece as any carved file, and its format check tells the damage.
    carving::reassembly::Pieces pieces;
    if (const auto known = m_joined.find(record->recordId); known != m_joined.end()) {
      pieces = known->second;
    } else if (const carving::SignatureRow* row = carving::FindRowByExtension(ExtensionOf(record->Name()));
               row != nullptr) {
      carving::reassembly::SearchCounts counts;
      carving::reassembly::Reassembly joined;
      if (carving::reassembly::FindPieces(m_reader, m_unitSize, row->type, first, record->bytesPerCluster,
                                          carving::reassembly::LimitsFor(record->bytesPerCluster), counts, joined) &&
          joined.length == record->size)
        pieces = std::move(joined.pieces);
    }
    if (!pieces.empty()) {
      for (const carving::reassembly::Piece& piece : pieces) runs.AddData(piece.offset, piece.length);
      return kErrorSuccess;
    }
  }
  // A size field may claim more than the medium holds: what is there is copied, and the copy says
  // it was cut short.
  const std::uint64_t onMedium = m_reader.totalSectors > first ? (m_reader.totalSectors - first) * unit : 0;
  runs.AddData(first * unit, std::min(record->size, onMedium));
  return kErrorSuccess;
}

}  // namespace palisade
