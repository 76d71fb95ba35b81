#pragma once
// The professional exFAT search as a member of the sector pass: it takes no sector of its own but
// looks for entry sets in every piece the pass reads.

#include "engine/exfat/professional_exfat_recovery.h"
#include "engine/pass/sector_search.h"

namespace palisade::exfat {

class ExFatSectorSearch final : public pass::ISectorSearch {
 public:
  explicit ExFatSectorSearch(IScanFolders& folders) : m_engine(folders) {}

  [[nodiscard]] const char* LogPrefix() const override { return "Pro_ExFat_"; }
  [[nodiscard]] pass::SearchTraits Traits() const override { return {}; }
  [[nodiscard]] IFileRecoveryParse& Found() override { return m_engine; }
  [[nodiscard]] EngineKind Kind() const override { return EngineKind::kProfessionalExFat; }

  void Open(const pass::PassMedium& medium) override { pass::OpenEngine(m_engine, medium); }
  [[nodiscard]] std::int32_t Begin(const std::string& logName, const pass::ResumePoint& from) override;
  void OfferPiece(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> marks,
                  std::uint64_t first) override;
  std::int32_t Finish() override { return m_engine.FinishExFatProScan(); }

  [[nodiscard]] std::optional<std::uint64_t> DataStartOf(const FoundFileRecord& record,
                                                         std::uint32_t bytesPerSector) override;

 private:
  CProfessionalExFatRecovery m_engine;
};

}  // namespace palisade::exfat
