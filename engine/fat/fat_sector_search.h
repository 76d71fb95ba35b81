#pragma once
// The professional FAT search as a member of the sector pass: it takes the sectors that open a
// FAT folder ("." and "..") and the other directory units, and rebuilds folders from them.

#include "engine/fat/professional_fat_recovery.h"
#include "engine/pass/sector_search.h"

namespace palisade::fat {

// The marks of the sectors the search's test takes, after the NTFS search's.
inline constexpr pass::SectorMark kMarkDirectoryStart = 2;  // "." and ".." open it
inline constexpr pass::SectorMark kMarkDirectoryUnit = 4;   // a FAT directory unit

// True when the sector's first two entries are a "." and ".." pair (the start of a FAT folder).
[[nodiscard]] bool IsDirectoryStartSector(std::span<const std::uint8_t> bytes);

class FatSectorSearch final : public pass::ISectorSearch {
 public:
  explicit FatSectorSearch(IScanFolders& folders) : m_engine(folders) {}

  [[nodiscard]] const char* LogPrefix() const override { return "Pro_Fat_"; }
  [[nodiscard]] pass::SearchTraits Traits() const override;
  [[nodiscard]] IFileRecoveryParse& Found() override { return m_engine; }
  [[nodiscard]] EngineKind Kind() const override { return EngineKind::kProfessionalFat; }

  void Open(const pass::PassMedium& medium) override { pass::OpenEngine(m_engine, medium); }
  [[nodiscard]] std::int32_t Begin(const std::string& logName, const pass::ResumePoint& from) override;
  void OfferPiece(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> marks,
                  std::uint64_t first) override;
  [[nodiscard]] pass::Taken OfferSector(const pass::SectorOffer& offer) override;
  std::int32_t Finish() override { return m_engine.FinishFatProScan(); }

  [[nodiscard]] std::optional<std::uint64_t> DataStartOf(const FoundFileRecord& record,
                                                         std::uint32_t bytesPerSector) override;
  [[nodiscard]] std::unique_ptr<pass::ISectorClassifier> MakeClassifier(const DiskReader& medium,
                                                                  std::uint32_t bytesPerSector) override;
  void AlsoListed(const FoundFileRecord& record, std::uint32_t bytesPerSector,
                  std::vector<std::uint64_t>& sectors) override;

 private:
  CProfessionalFatRecovery m_engine;
};

}  // namespace palisade::fat
