#include "engine/carving/carve_sector_search.h"

#include "engine/carving/carve_sector_test.h"

namespace palisade::carving {

pass::SearchTraits CarveSectorSearch::Traits() const {
  pass::SearchTraits traits;
  traits.marks = kMarkHeader;
  traits.followsOn = true;
  traits.filesAsItGoes = true;
  traits.byContent = true;
  return traits;
}

std::int32_t CarveSectorSearch::Begin(const std::string& logName, const pass::ResumePoint& from) {
  // The medium's result is what counts: a log that cannot be opened leaves the carver filing
  // nothing, and the scan goes on.
  const pass::PassMedium& m = m_medium;
  if (!logName.empty()) {
    (void)m_engine.OpenLog(m.window, m.bytesPerSector, logName, m.volumeId);
  } else {
    (void)m_engine.Open(m.window, m.volumeId);
  }
  // Transport streams carved in an earlier pass say nothing of this one.
  if (from.reading) m_engine.ClearTsExtents();
  return kErrorSuccess;
}

pass::Taken CarveSectorSearch::OfferSector(const pass::SectorOffer& offer) {
  pass::PassReading& reading = *offer.reading;
  pass::PassProgress& progress = reading.progress;
  const std::span<const std::uint8_t> bytes = offer.Bytes();
  pass::Taken taken{true};
  // The read-ahead's marks and lengths serve the forward scans of this call only.
  m_engine.KnowUnits(reading.known);
  taken.result = m_engine.CarveUnit(offer.bytesPerSector, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                    offer.sector, progress.done, progress.total, progress.secondsLeft,
                                    *reading.medium, taken.advance, progress.filesFound);
  m_engine.KnowUnits(nullptr);
  return taken;
}

std::unique_ptr<pass::ISectorClassifier> CarveSectorSearch::MakeClassifier(const DiskReader& medium,
                                                                          std::uint32_t bytesPerSector) {
  return std::make_unique<CarveSectorTest>(medium, bytesPerSector);
}

std::uint32_t CarveSectorSearch::RecordCount(IScanFolders& folders, const std::string& scanFolder) {
  (void)m_engine.FlushLog();
  return ISectorSearch::RecordCount(folders, scanFolder);
}

}  // namespace palisade::carving
