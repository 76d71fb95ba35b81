#pragma once
// The per-sector step of the professional pass: every sector of a piece is offered, in order, to
// the NTFS file-record test, the FAT directory tests and the carver. The handlers sit behind a
// small interface so the combined engine forwards to its member engines and tests can watch.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/carving/carve_types.h"
#include "storage/disk_reader.h"

namespace palisade::ntfs {

// Progress values the carver passes on to the scan callback while it sizes a file.
struct PassProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint32_t secondsLeft = 0;
  std::uint64_t filesFound = 0;
};

// What the stateless tests say of one sector: the first of them that takes it. Worked out ahead
// of the pass on worker threads, so the pass itself only visits the sectors some test takes.
enum SectorMark : std::uint8_t {
  kMarkNone = 0,
  kMarkFileRecord = 1,      // an NTFS file-record candidate
  kMarkDirectoryStart = 2,  // "." and ".." open it
  kMarkDirectoryUnit = 4,   // a FAT directory unit
  kMarkHeader = 8,          // some header recogniser answers (a start check may still reject it)
  kMarkStructure = 16,      // none of those, but the carver's file-system structure test takes it
};

// The stateless tests, one object per worker thread. Classify may read the medium (recognisers
// that look at further sectors) but changes nothing the pass holds.
class ISectorClassifier {
 public:
  virtual ~ISectorClassifier() = default;
  [[nodiscard]] virtual std::uint8_t Classify(std::span<const std::uint8_t> bytes, std::uint64_t sector) = 0;
  // The window being classified (its sectors from `firstSector` on, read whole), so that what the
  // tests read again of it comes from there, not the medium; an empty span lets it go.
  virtual void Hold(std::span<const std::uint8_t> /*bytes*/, std::uint64_t /*firstSector*/) {}
  // After the held window's sectors were classified (marks: one per sector, from its first): the
  // lengths of the files its header sectors start, where they can be worked out here, in sector
  // order. `sized` is cleared first.
  virtual void SizeHeaders(std::span<const std::uint8_t> /*marks*/, std::vector<carving::SizedAhead>& sized) {
    sized.clear();
  }
};

class IProSectorHandlers {
 public:
  virtual ~IProSectorHandlers() = default;
  // A classifier whose marks agree with these handlers' tests (for use on another thread), or
  // none: then every sector goes through the tests in turn.
  [[nodiscard]] virtual std::unique_ptr<ISectorClassifier> MakeClassifier() { return nullptr; }
  // A candidate NTFS file record that is not a directory. `record` holds at least one record's
  // bytes and may be changed in place (the fixup is applied there).
  virtual void HandleFileRecord(std::span<std::uint8_t> record, std::uint64_t sector) = 0;
  // Offers a sector to the FAT directory-start test ("." and ".." entries); true when taken.
  virtual bool OfferDirectoryStart(std::span<const std::uint8_t> bytes, std::uint64_t sector) = 0;
  // Offers a sector to the FAT directory-unit test; true when taken.
  virtual bool OfferDirectorySector(std::span<const std::uint8_t> bytes, std::uint64_t sector) = 0;
  // Carves at one sector: 0 when a file was recorded, 87 when none starts here, ScanCancelled when
  // the user stopped while the file was sized. advance: sectors to move on (at least 1).
  [[nodiscard]] virtual std::int32_t CarveSector(std::span<const std::uint8_t> bytes, std::uint64_t sector,
                                                 PassProgress& progress, std::uint64_t& advance) = 0;
};

class SectorDispatcher {
 public:
  // reader: where a record that runs past the end of a piece is read again in whole.
  SectorDispatcher(IProSectorHandlers& handlers, DiskReader& reader, std::uint32_t bytesPerSector);

  // Offers each sector of piece (sectors from absolute sector `first`). extraAdvance: sectors past
  // the piece that a carved file covered (positive), or minus the sectors not yet examined when the
  // carver stopped the piece. Returns the last handler's result.
  std::int32_t DispatchChunk(std::span<std::uint8_t> piece, std::uint64_t first, PassProgress& progress,
                             std::int64_t& extraAdvance);

  // The same over a piece whose sectors were classified ahead (marks: one per sector), with the
  // same calls and results: the handlers see only the sectors a test takes, and the carver also
  // the one after each of its header sectors (a header leaves the carver's stream state as that
  // file set it, and the call at a sector where no file starts resets it). The piece is not
  // changed: from a file record on, the rest of the piece is copied and goes through the tests.
  std::int32_t DispatchMarked(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> marks,
                              std::uint64_t first, PassProgress& progress, std::int64_t& extraAdvance);

 private:
  void OfferFileRecord(std::span<std::uint8_t> rest, std::uint64_t sector);

  IProSectorHandlers& m_handlers;
  DiskReader& m_reader;
  std::uint32_t m_bytesPerSector;
  std::uint32_t m_recordBytes;
  std::vector<std::uint8_t> m_recordCopy;  // 8 KiB: a record read again, allocated once
  std::vector<std::uint8_t> m_pieceCopy;   // the rest of a marked piece from a file record on
  // The next sector the carver would be offered must be: its last call was at a header.
  bool m_carveNext = true;
};

}  // namespace palisade::ntfs
