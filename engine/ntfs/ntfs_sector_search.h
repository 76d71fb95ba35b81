#pragma once
// The professional NTFS search as a member of the sector pass: it takes the sectors that open a
// file record, files the records that are not folders, and rebuilds their folders at the end.

#include <vector>

#include "engine/ntfs/professional_ntfs_recovery.h"
#include "engine/pass/sector_search.h"

namespace palisade::ntfs {

// The mark of a sector the search's test takes: an NTFS file-record candidate. The lowest bit: a
// record's sectors go to it before any other search sees them.
inline constexpr pass::SectorMark kMarkFileRecord = 1;

class NtfsSectorSearch final : public pass::ISectorSearch {
 public:
  explicit NtfsSectorSearch(IScanFolders& folders) : m_engine(folders) {}

  [[nodiscard]] const char* LogPrefix() const override { return "Pro_Ntfs_"; }
  [[nodiscard]] pass::SearchTraits Traits() const override;
  [[nodiscard]] IFileRecoveryParse& Found() override { return m_engine; }
  [[nodiscard]] EngineKind Kind() const override { return EngineKind::kProfessionalNtfs; }

  void Open(const pass::PassMedium& medium) override { pass::OpenEngine(m_engine, medium); }
  [[nodiscard]] std::int32_t Begin(const std::string& logName, const pass::ResumePoint& from) override;
  [[nodiscard]] pass::Taken OfferSector(const pass::SectorOffer& offer) override;
  std::int32_t Finish() override { return m_engine.FinishProScan(); }

  [[nodiscard]] std::unique_ptr<pass::ISectorClassifier> MakeClassifier(const DiskReader& medium,
                                                                  std::uint32_t bytesPerSector) override;
  [[nodiscard]] std::optional<std::uint64_t> DataStartOf(const FoundFileRecord& record,
                                                         std::uint32_t bytesPerSector) override;
  // An NTFS file's record is read for its first run.
  [[nodiscard]] bool DataStartReadsMedium(const FoundFileRecord& record) const override;

 private:
  void OfferRecord(const pass::SectorOffer& offer);

  CProfessionalNtfsRecovery m_engine;
  std::vector<std::uint8_t> m_recordCopy;  // a record read again, allocated once
};

}  // namespace palisade::ntfs
