#include "engine/ntfs/ntfs_sector_search.h"

#include <algorithm>

#include "engine/ntfs/file_record_candidate.h"

namespace palisade::ntfs {

namespace {

constexpr std::uint32_t kRecordReadBytes = 8192;

class RecordSectorTest final : public pass::ISectorClassifier {
 public:
  explicit RecordSectorTest(std::uint32_t bytesPerSector) : m_bytesPerSector(bytesPerSector) {}
  std::uint8_t Classify(std::span<const std::uint8_t> bytes, std::uint64_t /*sector*/) override {
    return IsFileRecordCandidate(bytes, m_bytesPerSector) ? kMarkFileRecord : pass::kMarkNone;
  }

 private:
  std::uint32_t m_bytesPerSector;
};

}  // namespace

pass::SearchTraits NtfsSectorSearch::Traits() const {
  pass::SearchTraits traits;
  traits.marks = kMarkFileRecord;
  traits.changesBytes = true;  // the record's fixup is applied in place
  return traits;
}

std::int32_t NtfsSectorSearch::Begin(const std::string& logName, const pass::ResumePoint& /*from*/) {
  return m_engine.BeginProScan(logName.c_str());
}

pass::Taken NtfsSectorSearch::OfferSector(const pass::SectorOffer& offer) {
  if (!IsFileRecordCandidate(offer.Bytes(), offer.bytesPerSector)) return {};
  OfferRecord(offer);
  return pass::Taken{true};
}

void NtfsSectorSearch::OfferRecord(const pass::SectorOffer& offer) {
  if (IsDirectoryRecord(offer.rest)) return;  // folders come back through the files' parent walks
  const std::uint32_t bps = offer.bytesPerSector;
  const std::uint32_t recordBytes = FileRecordBytesFor(bps);
  // What the fast engine already listed is recognised (so not carved) but not filed again.
  const bool listed = offer.reading->listed->Holds(offer.sector);
  m_recordCopy.resize(std::max(kRecordReadBytes, recordBytes));
  if (offer.rest.size() >= recordBytes) {
    // The fixup is applied in place where the piece may be changed, so the sectors after the
    // record's first are tested on its fixed bytes; else on a copy.
    std::span<std::uint8_t> record = std::span<std::uint8_t>(m_recordCopy).first(recordBytes);
    if (offer.changeable.size() >= recordBytes) {
      record = offer.changeable.first(recordBytes);
    } else {
      std::copy_n(offer.rest.begin(), recordBytes, record.begin());
    }
    if (!listed) (void)m_engine.HandleCandidateRecord(record, offer.sector);
    return;
  }
  // The record runs past the piece: read it whole from the medium.
  std::uint32_t got = 0;
  DiskReader& medium = *offer.reading->medium;
  const std::uint32_t count = static_cast<std::uint32_t>(m_recordCopy.size() / bps);
  std::int32_t rc = ReadSectors(medium, offer.sector, count, bps, m_recordCopy.data(), got);
  if (rc == kErrorInvalidParameter) {
    // Near the end of the medium 8 KiB may not be there; one record is enough.
    rc = ReadSectors(medium, offer.sector, recordBytes / bps, bps, m_recordCopy.data(), got);
  }
  if (static_cast<std::uint64_t>(got) * bps < recordBytes) return;
  const std::span<std::uint8_t> whole = std::span<std::uint8_t>(m_recordCopy).first(recordBytes);
  if (!listed) (void)m_engine.HandleCandidateRecord(whole, offer.sector);
}

std::unique_ptr<pass::ISectorClassifier> NtfsSectorSearch::MakeClassifier(const DiskReader& /*medium*/,
                                                                         std::uint32_t bytesPerSector) {
  return std::make_unique<RecordSectorTest>(bytesPerSector);
}

bool NtfsSectorSearch::DataStartReadsMedium(const FoundFileRecord& record) const {
  return record.engineKind == EngineKind::kFastNtfs || record.engineKind == EngineKind::kProfessionalNtfs;
}

std::optional<std::uint64_t> NtfsSectorSearch::DataStartOf(const FoundFileRecord& record,
                                                           std::uint32_t bytesPerSector) {
  if (!DataStartReadsMedium(record)) return std::nullopt;
  std::vector<DataRun> runs;
  if (m_engine.FindRecordRuns(record.entrySector, runs) != kErrorSuccess || runs.empty()) return std::nullopt;
  const std::uint64_t cluster = static_cast<std::uint64_t>(runs.front().lcnDelta);
  return cluster * record.bytesPerCluster / bytesPerSector + record.volumeStart;
}

}  // namespace palisade::ntfs
