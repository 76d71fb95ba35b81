/*
 * Answers the recovery interface with empty results, so that a scan can run over an ext volume
 * like over another and come out with no records. Open does the only real work: it keeps the
 * window's place and attaches the reader, and the accessors at the end hand that place back.
 */
#pragma once
// ext2/3/4 volumes in a fast scan: accepted, nothing found. It has no allocation map, so the
// combined engine reads such a volume whole.

#include "engine/file_recovery_parse.h"
#include "storage/disk_reader.h"

namespace palisade {

class CFastExtRecovery final : public IFileRecoveryParse {
 public:
  std::int32_t Open(const MediumWindow& window, std::uint16_t volumeId) override;
  std::int32_t SetCallbacks(ScanProgressCallback, void*, std::int32_t) override { return 0; }
  std::int32_t Scan(const char*) override { return 0; }
  std::int32_t ListFolder(const FoundFileRecord*, std::int32_t, std::vector<FoundFileRecord>&) override { return 0; }
  std::int32_t CountFiles(const FoundFileRecord*, std::int32_t, std::uint32_t& count) override {
    count = 0;
    return 0;
  }
  std::uint64_t GetFoundCount() override { return 0; }
  std::int32_t GetFolderPath(const FoundFileRecord*, std::string&) override { return 0; }
  // A length of 0 with a success code reports no free range; position is left as the caller set
  // it.
  std::int32_t NextFreeRange(std::uint64_t&, std::uint64_t& length) override {
    length = 0;
    return 0;
  }
  std::int32_t SetListCallback(ListProgressCallback, void*) override { return 0; }
  std::int32_t ListByType(const std::string&, std::vector<FoundFileRecord>&) override { return 0; }
  // Nonzero, unlike the other stubs: success here would claim a map that does not exist.
  std::int32_t BuildAllocationMap() override { return 1; }

  [[nodiscard]] std::int32_t drive() const { return m_drive; }
  [[nodiscard]] std::uint64_t firstSector() const { return m_firstSector; }
  [[nodiscard]] std::uint64_t sectorCount() const { return m_sectorCount; }

 private:
  DiskReader m_reader;
  // Stays -1 until a drive window is opened, and also after an image is opened.
  std::int32_t m_drive = -1;
  std::uint64_t m_firstSector = 0;
  std::uint64_t m_sectorCount = 0;
  std::uint16_t m_volumeId = 0;
};

}  // namespace palisade
