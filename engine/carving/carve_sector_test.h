#pragma once
// The carver's stateless test of a sector, as the read-ahead's workers run it ahead of the pass:
// its header recognition (and, where a file's length depends on nothing the pass keeps, the
// file's sizing), and its test for file-system structure, which ends a carved file's length.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/carving/carve_types.h"
#include "engine/pass/sector_search.h"
#include "storage/disk_reader.h"

namespace palisade::carving {

// The marks of the sectors the carver's test takes: the highest bits, so that the searches of file
// systems (8, 16 and 32 are free for another one) have a sector before it.
// Some header recogniser answers (a start check may still reject it).
inline constexpr pass::SectorMark kMarkHeader = 64;
// None answers, but its test of file-system structure takes the sector.
inline constexpr pass::SectorMark kMarkStructure = 128;

class CarveSectorTest final : public pass::ISectorClassifier {
 public:
  // medium: the volume, read through here by the recognisers that look at further sectors (its
  // source must take reads from several threads, as file and memory sources do).
  CarveSectorTest(const DiskReader& medium, std::uint32_t bytesPerSector);
  ~CarveSectorTest() override;

  // The header mark is the carver's own recognition run with the stream flags that let the most
  // through and no stream carved yet, so a sector it passes over is one the carver would pass over
  // whatever it carved before. A sector where one of its reads failed is marked too: the carver
  // may read it again.
  [[nodiscard]] std::uint8_t Classify(std::span<const std::uint8_t> bytes, std::uint64_t sector) override;
  void Hold(std::span<const std::uint8_t> bytes, std::uint64_t firstSector) override;
  // The files are sized as the carver sizes them, reading the window and what follows it up to a
  // bound; one whose sizing would read past the bound, or met a read that failed, is left to the
  // carver.
  void SizeHeaders(std::span<const std::uint8_t> marks, std::vector<SizedAhead>& sized) override;

 private:
  class CountingSource;
  std::uint32_t m_bytesPerSector;
  DiskReader m_reader;
  CountingSource* m_counter = nullptr;  // m_reader's source
  std::unique_ptr<std::uint8_t[]> m_scratch;
  CarveContext m_ctx;
  struct Header {
    std::uint64_t sector = 0;
    FileTypeId type = NoType;
  };
  std::vector<Header> m_headers;  // the held window's headers that may be sized here
};

}  // namespace palisade::carving
