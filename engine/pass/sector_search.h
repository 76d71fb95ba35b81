#pragma once
// The part a member plays in the professional pass: a search over the volume's sectors that files
// what it finds in a log of its own. The combined engine makes its members in one place (the
// factory's list), begins them with their logs, offers them what the pass reads, finishes them,
// and lists, counts and copies their results through the engines they own. It knows them only
// through this role, so the search of another file system is a folder and a line in that list.
//
// A piece goes to every search whole first (OfferPiece), then sector by sector to the searches
// that take sectors, in the order of their marks (an NTFS file record before a FAT folder before a
// carved header): the first search that takes a sector has it, and a search that takes more than
// one (a carved file) moves the pass on past them. Each such search brings its own stateless test
// (MakeClassifier), which the read-ahead's workers run ahead of the pass, so that the pass offers
// a search only the sectors its marks name. A search of another file system takes a mark of its
// own below the carver's (or none, when it looks at whole pieces only).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/carving/carve_types.h"
#include "engine/file_recovery_parse.h"
#include "engine/scan_folders.h"
#include "platform/error_codes.h"
#include "storage/disk_reader.h"

namespace palisade::pass {

// Progress values a search passes on to the scan callback while it works at one sector (the
// carver sizing a file).
struct PassProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint32_t secondsLeft = 0;
  std::uint64_t filesFound = 0;
};

// What the stateless tests say of one sector: the first of them that takes it, as a bit of the
// search whose test that is. Worked out ahead of the pass on worker threads, so the pass itself
// only visits the sectors some test takes. Each search names its own bits beside its test; no two
// searches share one (the factory's list checks it).
using SectorMark = std::uint8_t;
inline constexpr SectorMark kMarkNone = 0;

// Where a search's test goes among the others: the lower its first mark, the earlier (a search
// that takes no sector, last).
[[nodiscard]] constexpr int FirstMark(std::uint8_t marks) { return std::countr_zero(marks); }

// The sectors whose entries the fast engine listed (sorted): a search recognises them, so that
// nothing else takes them, but files nothing from them again.
class ListedSectors {
 public:
  ListedSectors() = default;
  explicit ListedSectors(std::vector<std::uint64_t> sorted) : m_sorted(std::move(sorted)) {}
  [[nodiscard]] bool Holds(std::uint64_t sector) const {
    return std::binary_search(m_sorted.begin(), m_sorted.end(), sector);
  }

 private:
  std::vector<std::uint64_t> m_sorted;
};

// What a search reads beside the piece, for one run of the pass.
struct PassReading {
  DiskReader* medium = nullptr;  // the volume (through the read-ahead's windows while they exist)
  carving::IKnownUnits* known = nullptr;  // marks and lengths the read-ahead holds; none
  const ListedSectors* listed = nullptr;
  PassProgress progress;
};

// One sector as it is offered: its bytes are the first of `rest`, the sector and those after it
// in the piece (a record may run over several). `changeable` is the same bytes where the search
// may change them for the tests that follow (a search whose traits say it changes bytes is always
// offered them so); empty otherwise.
struct SectorOffer {
  std::span<const std::uint8_t> rest;
  std::span<std::uint8_t> changeable;
  std::uint64_t sector = 0;  // absolute
  std::uint32_t bytesPerSector = 0;
  PassReading* reading = nullptr;
  [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return rest.first(bytesPerSector); }
};

struct Taken {
  bool taken = false;
  std::int32_t result = kErrorSuccess;  // ScanCancelled: the user stopped; the sector counts as not examined
  std::uint64_t advance = 1;            // sectors the pass moves on (a carved file's)
};

struct SearchTraits {
  // The marks of the sectors its test takes; none: it takes no sector, only whole pieces.
  SectorMark marks = kMarkNone;
  // Taking a sector may change the rest of the piece in place (an NTFS record's fixup): the
  // sectors after it are then tested on those bytes.
  bool changesBytes = false;
  // Also offered the sector after each one it was offered for its marks (the carver: a call at a
  // sector where no file starts resets its stream state).
  bool followsOn = false;
  // Its log holds each record once it is found (a checkpoint counts its records where the pass
  // stands); else it holds them until Finish (counted where the run began, and read again after
  // a crash).
  bool filesAsItGoes = false;
  // Finds files by their content: such a file is left out of the result where an intact file
  // another search or the fast engine found by structure starts at the same sector.
  bool byContent = false;
};

// Where a search begins: the pass's position, and whether sectors follow (false when a finished
// or stopped scan is only reopened for its result).
struct ResumePoint {
  ResumePosition position;
  bool reading = true;
};

// The volume the combined engine was opened on.
struct PassMedium {
  std::string imagePath;  // "" for a drive
  std::int32_t drive = 0;
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::uint16_t volumeId = 0;
  std::uint32_t bytesPerSector = kDefaultSectorBytes;
  MediumWindow window = {};  // the medium itself, which every member shares
};

// A search's stateless test of a sector, as the read-ahead's workers run it ahead of the pass (one
// object per worker): its marks say that the search's test takes the sector, so that the pass
// offers the search only those. Classify may read the medium (recognisers that look at further
// sectors) but changes nothing the pass holds.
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

// Counts of the carver's work that tests and benchmarks read.
struct SearchStatistics {
  std::uint64_t headersRejected = 0;
  std::uint64_t filesSizedAhead = 0;
  // Files whose structure broke part-way and whose pieces were looked for, those put together,
  // the clusters tried and the bytes read by those searches, and the searches a limit ended.
  std::uint64_t piecesSearched = 0;
  std::uint64_t reassembled = 0;
  std::uint64_t piecesCandidates = 0;
  std::uint64_t piecesWorkBytes = 0;
  std::uint64_t piecesCutShort = 0;
};

class ISectorSearch {
 public:
  virtual ~ISectorSearch() = default;

  // The start of its log's name in the scan folder ("Pro_Fat_"), what a checkpoint counts it by.
  [[nodiscard]] virtual const char* LogPrefix() const = 0;
  [[nodiscard]] virtual SearchTraits Traits() const = 0;
  // The engine that lists, counts and copies what it found, and the kind its records carry.
  [[nodiscard]] virtual IFileRecoveryParse& Found() = 0;
  [[nodiscard]] virtual EngineKind Kind() const = 0;

  virtual void Open(const PassMedium& medium) = 0;
  // Opens its log: the saved one named (a continued scan adds to it), a new one for "". 0, or the
  // failure that stops the scan (a search that merely cannot file lets the scan go on without it).
  [[nodiscard]] virtual std::int32_t Begin(const std::string& logName, const ResumePoint& from) = 0;
  // Every piece the pass read, from absolute sector `first`, with its marks (empty when the pass
  // read and tested it itself).
  virtual void OfferPiece(std::span<const std::uint8_t> /*piece*/, std::span<const std::uint8_t> /*marks*/,
                          std::uint64_t /*first*/) {}
  // One sector carrying its marks (or any sector, when the piece has none).
  [[nodiscard]] virtual Taken OfferSector(const SectorOffer& /*offer*/) { return {}; }
  // After the pass, also after a stop: files what it held. 0 or the failure.
  virtual std::int32_t Finish() { return kErrorSuccess; }

  // Whole records in its log in scanFolder as the log's file holds them now.
  [[nodiscard]] virtual std::uint32_t RecordCount(IScanFolders& folders, const std::string& scanFolder);
  // Cuts that log back to `keep` records (what a checkpoint counted), before it is begun.
  virtual void CutBack(IScanFolders& folders, const std::string& scanFolder, std::uint32_t keep);

  // Where a listed file's data starts (absolute sector), for the records of the file system this
  // search reads, the fast engine's too; none when it cannot tell.
  [[nodiscard]] virtual std::optional<std::uint64_t> DataStartOf(const FoundFileRecord& /*record*/,
                                                                 std::uint32_t /*bytesPerSector*/) {
    return std::nullopt;
  }
  // True when DataStartOf reads the medium for this record (the volume must then be open).
  [[nodiscard]] virtual bool DataStartReadsMedium(const FoundFileRecord& /*record*/) const { return false; }
  // Sectors besides its entry sector that a record the fast engine listed holds, which this search
  // would otherwise find again (a FAT folder's "." and ".." cluster).
  virtual void AlsoListed(const FoundFileRecord& /*record*/, std::uint32_t /*bytesPerSector*/,
                          std::vector<std::uint64_t>& /*sectors*/) {}
  [[nodiscard]] virtual SearchStatistics Statistics() const { return {}; }
  // Its test for the read-ahead's workers, reading the medium where it must (the medium's source
  // takes reads from several threads); none for a search that takes no sector.
  [[nodiscard]] virtual std::unique_ptr<ISectorClassifier> MakeClassifier(const DiskReader& /*medium*/,
                                                                          std::uint32_t /*bytesPerSector*/) {
    return nullptr;
  }
};

// Opens a member's engine on the shared medium (by its path or drive when it is handed none); a
// member that cannot open it finds nothing.
void OpenEngine(IFileRecoveryParse& engine, const PassMedium& medium);

// The log of that prefix in scanFolder, "" when there is none.
[[nodiscard]] std::string LogNameIn(IScanFolders& folders, const std::string& scanFolder, const char* prefix);

// Where a record's data starts on a volume of clusters (FAT and exFAT): its first cluster, the
// root of FAT12 and FAT16 (key 0) before the data area.
[[nodiscard]] std::uint64_t ClusterDataStart(const FoundFileRecord& record, std::uint32_t bytesPerSector);

}  // namespace palisade::pass
