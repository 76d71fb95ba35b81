#pragma once
// The carver as a member of the sector pass: it is offered every sector no file-system search
// took (with the read-ahead, those a header test answered and the one after each), files the
// files that start there as it goes, and moves the pass on past each file it carved.

#include "engine/carving/file_type_recovery.h"
#include "engine/pass/sector_search.h"

namespace palisade::carving {

class CarveSectorSearch final : public pass::ISectorSearch {
 public:
  explicit CarveSectorSearch(IScanFolders& folders) : m_engine(folders) {}

  [[nodiscard]] const char* LogPrefix() const override { return "File_Type_"; }
  [[nodiscard]] pass::SearchTraits Traits() const override;
  [[nodiscard]] IFileRecoveryParse& Found() override { return m_engine; }
  [[nodiscard]] EngineKind Kind() const override { return EngineKind::kFileType; }

  // The carver opens the medium with its log, when it begins.
  void Open(const pass::PassMedium& medium) override { m_medium = medium; }
  [[nodiscard]] std::int32_t Begin(const std::string& logName, const pass::ResumePoint& from) override;
  [[nodiscard]] pass::Taken OfferSector(const pass::SectorOffer& offer) override;
  // Its records up to here go to disk first: a checkpoint then names no record a crash could lose.
  [[nodiscard]] std::uint32_t RecordCount(IScanFolders& folders, const std::string& scanFolder) override;
  [[nodiscard]] std::unique_ptr<pass::ISectorClassifier> MakeClassifier(const DiskReader& medium,
                                                                  std::uint32_t bytesPerSector) override;
  [[nodiscard]] pass::SearchStatistics Statistics() const override {
    const reassembly::SearchCounts& joined = m_engine.JoinCounts();
    return {m_engine.HeadersRejected(), m_engine.SizedAheadCount(), joined.searched, joined.reassembled,
            joined.candidates,          joined.workBytes,           joined.cutShort};
  }

 private:
  CFileTypeRecovery m_engine;
  pass::PassMedium m_medium;
};

}  // namespace palisade::carving
