#pragma once
// The stateless tests of the professional pass, as worker threads run them ahead of it: the NTFS
// file-record test, the FAT directory tests and the carver's header recognition. Their marks say
// which test takes a sector first; the pass then calls its stateful handlers for those sectors only.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/carving/carve_types.h"
#include "engine/pass/read_ahead.h"
#include "storage/disk_reader.h"

namespace palisade::pass {

// True when the sector's first two entries are a "." and ".." pair (the start of a FAT folder).
[[nodiscard]] bool IsDirectoryStartSector(std::span<const std::uint8_t> bytes);

class ProPassClassifier final : public ISectorClassifier {
 public:
  // medium: the volume, read through here by the recognisers that look at further sectors (its
  // source must take reads from several threads, as file and memory sources do). carve: false
  // when the pass does not carve, so the header test is left out.
  ProPassClassifier(const DiskReader& medium, std::uint32_t bytesPerSector, bool carve);
  ~ProPassClassifier() override;

  // The header mark is the carver's own recognition run with the stream flags that let the most
  // through and no stream carved yet, so a sector it passes over is one the carver would pass over
  // whatever it carved before. A sector where one of its reads failed is marked too: the carver
  // may read it again.
  [[nodiscard]] std::uint8_t Classify(std::span<const std::uint8_t> bytes, std::uint64_t sector) override;
  void Hold(std::span<const std::uint8_t> bytes, std::uint64_t firstSector) override;
  // The files are sized as the carver sizes them, reading the window and what follows it up to a
  // bound; one whose sizing would read past the bound, or met a read that failed, is left to the
  // carver.
  void SizeHeaders(std::span<const std::uint8_t> marks, std::vector<carving::SizedAhead>& sized) override;

 private:
  class CountingSource;
  std::uint32_t m_bytesPerSector;
  bool m_carve;
  DiskReader m_reader;
  CountingSource* m_counter = nullptr;  // m_reader's source
  std::unique_ptr<std::uint8_t[]> m_scratch;
  carving::CarveContext m_ctx;
  struct Header {
    std::uint64_t sector = 0;
    carving::FileTypeId type = carving::NoType;
  };
  std::vector<Header> m_headers;  // the held window's headers that may be sized here
};

}  // namespace palisade::pass
