#include "engine/exfat/exfat_sector_search.h"

namespace palisade::exfat {

std::int32_t ExFatSectorSearch::Begin(const std::string& logName, const pass::ResumePoint& from) {
  // On a volume that is no exFAT volume the search ignores every piece; a log that cannot be
  // opened leaves it finding nothing. The scan goes on either way.
  (void)m_engine.BeginExFatProScan(logName.c_str(), from.reading);
  return kErrorSuccess;
}

void ExFatSectorSearch::OfferPiece(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> /*marks*/,
                                   std::uint64_t first) {
  m_engine.OfferPiece(piece, first);
}

std::optional<std::uint64_t> ExFatSectorSearch::DataStartOf(const FoundFileRecord& record,
                                                            std::uint32_t bytesPerSector) {
  if (record.engineKind != EngineKind::kFastExFat && record.engineKind != EngineKind::kProfessionalExFat) {
    return std::nullopt;
  }
  return pass::ClusterDataStart(record, bytesPerSector);
}

}  // namespace palisade::exfat
