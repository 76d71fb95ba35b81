#include "engine/fat/fat_sector_search.h"

#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"

namespace palisade::fat {

namespace {

class FatSectorTest final : public pass::ISectorClassifier {
 public:
  std::uint8_t Classify(std::span<const std::uint8_t> bytes, std::uint64_t /*sector*/) override {
    if (IsDirectoryStartSector(bytes)) return kMarkDirectoryStart;
    return IsFatDirectoryUnit(bytes.data(), bytes.size()) ? kMarkDirectoryUnit : pass::kMarkNone;
  }
};

}  // namespace

bool IsDirectoryStartSector(std::span<const std::uint8_t> bytes) {
  // The raw bytes first: most sectors fail here before any decoding.
  if (bytes.size() < 64 || bytes[0] != '.' || bytes[32] != '.' || bytes[33] != '.') return false;
  DirEntry dot;
  DirEntry dotDot;
  return DecodeDirEntry(bytes, dot) && DecodeDirEntry(bytes.subspan(32), dotDot) && IsDotPair(dot, dotDot);
}

pass::SearchTraits FatSectorSearch::Traits() const {
  pass::SearchTraits traits;
  traits.marks = kMarkDirectoryStart | kMarkDirectoryUnit;
  return traits;
}

std::int32_t FatSectorSearch::Begin(const std::string& logName, const pass::ResumePoint& from) {
  // A log that cannot be opened leaves this search finding nothing; the scan goes on.
  (void)m_engine.BeginFatProScan(logName.c_str());
  if (from.reading) {
    (void)m_engine.PrepareFatLayouts();
    m_engine.TakeUpBootLayouts();
  }
  return kErrorSuccess;
}

void FatSectorSearch::OfferPiece(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> /*marks*/,
                                 std::uint64_t first) {
  // Before its sectors are offered: a volume's root folder may follow its boot sector in one piece.
  m_engine.NoteBootSectors(piece, first);
}

pass::Taken FatSectorSearch::OfferSector(const pass::SectorOffer& offer) {
  const std::span<const std::uint8_t> bytes = offer.Bytes();
  const bool start = IsDirectoryStartSector(bytes);
  if (!start && !IsFatDirectoryUnit(bytes.data(), bytes.size())) return {};
  // What the fast engine already listed is recognised (so not carved) but not filed again.
  if (!offer.reading->listed->Holds(offer.sector)) {
    (void)(start ? m_engine.HandleDirectoryStart(bytes, offer.sector)
                 : m_engine.HandleDirectorySector(bytes, offer.sector));
  }
  return pass::Taken{true};
}

std::optional<std::uint64_t> FatSectorSearch::DataStartOf(const FoundFileRecord& record,
                                                          std::uint32_t bytesPerSector) {
  if (record.engineKind != EngineKind::kFastFat && record.engineKind != EngineKind::kProfessionalFat) {
    return std::nullopt;
  }
  return pass::ClusterDataStart(record, bytesPerSector);
}

std::unique_ptr<pass::ISectorClassifier> FatSectorSearch::MakeClassifier(const DiskReader& /*medium*/,
                                                                        std::uint32_t /*bytesPerSector*/) {
  return std::make_unique<FatSectorTest>();
}

void FatSectorSearch::AlsoListed(const FoundFileRecord& record, std::uint32_t bytesPerSector,
                                 std::vector<std::uint64_t>& sectors) {
  // A FAT folder's first cluster holds its "." and ".." entries: the sector pass would otherwise
  // start the same folder again as a lost one.
  if (record.IsFolder() && record.engineKind == EngineKind::kFastFat && record.ownKey >= 2 &&
      record.bytesPerCluster >= bytesPerSector && record.bytesPerCluster != 0xFFFFFFFFu) {
    const std::uint64_t perCluster = record.bytesPerCluster / bytesPerSector;
    const std::uint64_t first = record.volumeStart + record.firstDataSector + perCluster * (record.ownKey - 2);
    for (std::uint64_t i = 0; i < perCluster; ++i) sectors.push_back(first + i);
  }
}

}  // namespace palisade::fat
