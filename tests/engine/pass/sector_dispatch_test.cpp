// The per-sector step of the professional pass, with searches that note what they are given, and
// the read-ahead that feeds it.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/ntfs/file_record_candidate.h"
#include "engine/pass/read_ahead.h"
#include "engine/pass/sector_dispatch.h"
#include "platform/error_codes.h"
#include "tests/engine/ntfs/record_builder.h"

namespace palisade::pass {

using ntfs::IsDirectoryRecord;
using ntfs::IsFileRecordCandidate;
namespace {

// The marks of the searches below, in the order of the pass's own members.
constexpr SectorMark kMarkFileRecord = 1;
constexpr SectorMark kMarkDirectoryStart = 2;
constexpr SectorMark kMarkDirectoryUnit = 4;
constexpr SectorMark kMarkHeader = 64;

// Sector kinds of the fixture, marked in byte 0 of sectors that are not file records.
constexpr std::uint8_t kDirStart = 'D';
constexpr std::uint8_t kDirSector = 'S';
constexpr std::uint8_t kCarved = 'J';  // a carved file of 5 sectors starts here
constexpr std::uint8_t kCancel = 'X';  // the user stops while this file is sized

// The searches of the fixture, noting what they are given: records (the NTFS file-record test;
// folders taken but not noted), folder starts and units, and a carver whose files are 5 sectors.
struct Calls {
  std::vector<std::string> calls;
  int carveCalls = 0;
};

class NotingSearch : public ISectorSearch {
 public:
  NotingSearch(Calls& calls, SearchTraits traits) : m_calls(calls), m_traits(traits) {}
  [[nodiscard]] const char* LogPrefix() const override { return "Noting_"; }
  [[nodiscard]] SearchTraits Traits() const override { return m_traits; }
  [[nodiscard]] IFileRecoveryParse& Found() override { std::abort(); }
  [[nodiscard]] EngineKind Kind() const override { return EngineKind::kFileType; }
  void Open(const PassMedium&) override {}
  [[nodiscard]] std::int32_t Begin(const std::string&, const ResumePoint&) override { return 0; }

 protected:
  Calls& m_calls;
  SearchTraits m_traits;
};

class RecordSearch final : public NotingSearch {
 public:
  explicit RecordSearch(Calls& calls) : NotingSearch(calls, {kMarkFileRecord, true}) {}
  [[nodiscard]] Taken OfferSector(const SectorOffer& offer) override {
    if (!IsFileRecordCandidate(offer.Bytes(), 512)) return {};
    if (!IsDirectoryRecord(offer.rest)) m_calls.calls.push_back("R" + std::to_string(offer.sector));
    return Taken{true};
  }
};

class FolderSearch final : public NotingSearch {
 public:
  explicit FolderSearch(Calls& calls) : NotingSearch(calls, {kMarkDirectoryStart | kMarkDirectoryUnit}) {}
  [[nodiscard]] Taken OfferSector(const SectorOffer& offer) override {
    const std::uint8_t kind = offer.Bytes()[0];
    if (kind != kDirStart && kind != kDirSector) return {};
    m_calls.calls.push_back((kind == kDirStart ? "D" : "S") + std::to_string(offer.sector));
    return Taken{true};
  }
};

class CarveSearch final : public NotingSearch {
 public:
  explicit CarveSearch(Calls& calls) : NotingSearch(calls, {kMarkHeader, false, true, true, true}) {}
  [[nodiscard]] Taken OfferSector(const SectorOffer& offer) override {
    ++m_calls.carveCalls;
    const std::uint8_t kind = offer.Bytes()[0];
    if (kind == kCancel) return Taken{true, ScanCancelled};
    if (kind != kCarved) return Taken{true, kErrorInvalidParameter};
    m_calls.calls.push_back("J" + std::to_string(offer.sector));
    return Taken{true, kErrorSuccess, 5};
  }
};

// A piece whose exFAT-like search only looks at whole pieces.
class PieceSearch final : public NotingSearch {
 public:
  explicit PieceSearch(Calls& calls) : NotingSearch(calls, {}) {}
  [[nodiscard]] Taken OfferSector(const SectorOffer&) override {
    m_calls.calls.push_back("never");
    return {};
  }
};

struct Searches {
  Calls calls;
  // In the factory's order, not the marks': the dispatcher puts records first.
  CarveSearch carver{calls};
  FolderSearch folders{calls};
  PieceSearch pieces{calls};
  RecordSearch records{calls};
  std::vector<ISectorSearch*> All() { return {&carver, &folders, &pieces, &records}; }
};

struct Volume {
  explicit Volume(std::size_t sectors) : bytes(sectors * 512, 0) {}
  void Mark(std::uint64_t sector, std::uint8_t kind) { bytes[sector * 512] = kind; }
  void Record(std::uint64_t sector, std::uint16_t flags) {
    const std::vector<std::uint8_t> r = ntfs::test::RecordBuilder(1024, 40, flags).FileName(5, u"a").Bytes();
    std::copy(r.begin(), r.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512));
  }
  DiskReader Reader() {
    DiskReader reader;
    EXPECT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(bytes)), kErrorSuccess);
    return reader;
  }
  std::vector<std::uint8_t> bytes;
};

TEST(SectorDispatch, OffersEachSectorInOrderToTheFirstSearchThatTakesIt) {
  Volume volume(64);
  volume.Record(2, 1);  // a file record
  volume.Record(6, 3);  // a directory record: taken by the record search, not carved
  volume.Mark(8, kDirStart);
  volume.Mark(9, kDirSector);
  volume.Mark(10, kCarved);  // covers 10-14: the sectors inside are not examined
  volume.Mark(12, kDirStart);
  volume.Record(15, 1);  // the record's second half lies beyond the piece
  Searches searches;
  SectorDispatcher dispatcher(searches.All(), 512);
  PassReading reading;
  std::int64_t extra = 99;
  (void)dispatcher.DispatchChunk(std::span(volume.bytes).first(16 * 512), 0, reading, extra);
  EXPECT_EQ(searches.calls.calls, (std::vector<std::string>{"R2", "D8", "S9", "J10", "R15"}));
  EXPECT_EQ(extra, 0);
  // The carver sees 0, 1, 3 and 7 (second halves of records), 4, 5 and 10; never 6 or 11-14.
  EXPECT_EQ(searches.calls.carveCalls, 7);
}

TEST(SectorDispatch, ReportsSectorsCarvedPastThePieceAndThoseLeftByACancel) {
  Volume volume(32);
  volume.Mark(14, kCarved);  // 14-18: three sectors past a 16-sector piece
  Searches searches;
  SectorDispatcher dispatcher(searches.All(), 512);
  PassReading reading;
  std::int64_t extra = 0;
  (void)dispatcher.DispatchChunk(std::span(volume.bytes).first(16 * 512), 0, reading, extra);
  EXPECT_EQ(extra, 3);

  volume.Mark(5, kCancel);
  Searches stopped;
  SectorDispatcher again(stopped.All(), 512);
  EXPECT_EQ(again.DispatchChunk(std::span(volume.bytes).first(16 * 512), 0, reading, extra), ScanCancelled);
  // Sector 5 itself is not counted as examined: a resumed scan looks at it again.
  EXPECT_EQ(extra, -11);
  EXPECT_EQ(stopped.calls.carveCalls, 6);
}

// Marks as the noting searches' tests would give them.
class NotingClassifier final : public ISectorClassifier {
 public:
  std::uint8_t Classify(std::span<const std::uint8_t> bytes, std::uint64_t) override {
    if (IsFileRecordCandidate(bytes, 512)) return kMarkFileRecord;
    if (bytes[0] == kDirStart) return kMarkDirectoryStart;
    if (bytes[0] == kDirSector) return kMarkDirectoryUnit;
    return bytes[0] == kCarved || bytes[0] == kCancel ? kMarkHeader : kMarkNone;
  }
  // Every header sector of the window starts a file of 5 sectors.
  void Hold(std::span<const std::uint8_t>, std::uint64_t firstSector) override { m_first = firstSector; }
  void SizeHeaders(std::span<const std::uint8_t> marks, std::vector<carving::SizedAhead>& sized) override {
    sized.clear();
    for (std::size_t i = 0; i < marks.size(); ++i) {
      if (marks[i] != kMarkHeader) continue;
      carving::SizedAhead answer;
      answer.unit = m_first + i;
      answer.length = 5 * 512;
      answer.type = carving::kTypeJpg;
      answer.outcome = carving::SizedAhead::Outcome::kLength;
      sized.push_back(answer);
    }
  }

 private:
  std::uint64_t m_first = 0;
};

std::vector<std::uint8_t> MarksOf(std::span<const std::uint8_t> bytes) {
  NotingClassifier classifier;
  std::vector<std::uint8_t> marks;
  for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) marks.push_back(classifier.Classify(bytes.subspan(at, 512), 0));
  return marks;
}

TEST(SectorDispatch, MarkedPiecesGetTheCallsOfTheSequentialPass) {
  Volume volume(96);
  volume.Mark(3, kDirStart);
  volume.Mark(4, kDirSector);
  volume.Mark(10, kCarved);  // 10-14, then 15 is offered to the carver after it
  volume.Mark(30, kCarved);  // 30-34: past the first 32-sector piece
  volume.Record(40, 1);      // from here the second piece is tested sector by sector
  volume.Mark(44, kDirStart);
  volume.Mark(50, kCarved);
  volume.Mark(70, kCancel);
  Searches sequential;
  Searches marked;
  SectorDispatcher plain(sequential.All(), 512);
  SectorDispatcher ahead(marked.All(), 512);
  PassReading reading;
  for (std::uint64_t first = 0; first < 96;) {
    const std::uint64_t n = std::min<std::uint64_t>(32, 96 - first);
    const std::span<std::uint8_t> piece = std::span(volume.bytes).subspan(first * 512, n * 512);
    std::vector<std::uint8_t> copy(piece.begin(), piece.end());
    std::int64_t extraPlain = 0;
    std::int64_t extraMarked = 0;
    const std::int32_t a = plain.DispatchChunk(copy, first, reading, extraPlain);
    const std::int32_t b = ahead.DispatchMarked(piece, MarksOf(piece), first, reading, extraMarked);
    EXPECT_EQ(a, b) << first;
    EXPECT_EQ(extraPlain, extraMarked) << first;
    if (a == ScanCancelled) break;
    first += static_cast<std::uint64_t>(static_cast<std::int64_t>(n) + extraPlain);
  }
  EXPECT_EQ(marked.calls.calls, sequential.calls.calls);
  EXPECT_EQ(sequential.calls.calls.back(), "J50");
  EXPECT_LT(marked.calls.carveCalls, sequential.calls.carveCalls);  // sectors no test takes are passed over
}

// A medium whose reads fail from a given byte on.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::span<const std::uint8_t> bytes, std::uint64_t failFrom) : m_bytes(bytes), m_failFrom(failFrom) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    if (std::this_thread::get_id() == m_owner) ++ownReads;
    got = 0;
    if (offset >= m_failFrom) return kErrorReadFault;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_failFrom - offset));
    return MemoryByteSource(m_bytes).ReadAt(offset, buffer, count, got);
  }
  std::int32_t Size(std::uint64_t& bytes) override {
    bytes = m_bytes.size();
    return 0;
  }
  int ownReads = 0;  // made on the thread that made the source (the pass's), not by the workers

 private:
  std::thread::id m_owner = std::this_thread::get_id();
  std::span<const std::uint8_t> m_bytes;
  std::uint64_t m_failFrom;
};

TEST(SectorReadAhead, HandsOutThePassRangesInOrderWithTheirMarksAndLeavesFailedReadsToThePass) {
  constexpr std::uint64_t kSectors = 16384;  // 8 MiB: more than the windows in flight
  std::vector<std::uint8_t> bytes(kSectors * 512);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
  for (std::uint64_t s = 0; s < kSectors; s += 5) bytes[s * 512] = kCarved;
  const std::uint64_t failAt = 15000;
  DiskReader reader;
  auto source = std::make_unique<FailingSource>(bytes, failAt * 512);
  FailingSource* failing = source.get();
  ASSERT_EQ(OpenSource(reader, std::move(source)), kErrorSuccess);
  // Two ranges, as the free space of a volume: [100, 6000) and [9000, kSectors).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges{{100, 5900}, {9000, kSectors - 9000}};
  std::size_t next = 0;
  SectorReadAhead ahead(
      reader, 512, 3, [] { return std::make_unique<NotingClassifier>(); },
      [&](std::uint64_t& first, std::uint64_t& length) {
        length = 0;
        if (next < ranges.size()) std::tie(first, length) = ranges[next++];
      });
  const auto expectPiece = [&](std::uint64_t first, std::uint32_t count) {
    SectorReadAhead::Piece piece;
    ASSERT_TRUE(ahead.Take(first, count, piece)) << first;
    const std::span<const std::uint8_t> want = std::span(bytes).subspan(first * 512, count * 512);
    EXPECT_TRUE(std::equal(piece.bytes.begin(), piece.bytes.end(), want.begin(), want.end())) << first;
    EXPECT_EQ(std::vector<std::uint8_t>(piece.marks.begin(), piece.marks.end()), MarksOf(want)) << first;
  };
  expectPiece(100, 128);
  expectPiece(228, 128);
  expectPiece(1100, 128);  // a carved file took the pass over 744 sectors: across a window's end
  expectPiece(1228, 128);
  // The windows copy what they hold to the pass's own reads, across two of them; the rest comes
  // from the medium.
  std::vector<std::uint8_t> read(300 * 512);
  std::uint32_t got = 0;
  const int before = failing->ownReads;
  ASSERT_EQ(ReadSectors(ahead.CachedReader(), 1200, 300, 512, read.data(), got), kErrorSuccess);
  EXPECT_EQ(got, 300u);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin() + 1200 * 512));
  EXPECT_EQ(failing->ownReads, before);
  ASSERT_EQ(ReadSectors(ahead.CachedReader(), 8000, 300, 512, read.data(), got), kErrorSuccess);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin() + 8000 * 512));
  // The lengths the workers worked out, for the header sectors of the windows held.
  carving::SizedAhead answer;
  ASSERT_TRUE(ahead.HeldSize(1230, answer));
  EXPECT_EQ(answer.unit, 1230u);
  EXPECT_EQ(answer.length, 5u * 512);
  EXPECT_FALSE(ahead.HeldSize(1231, answer));  // no header there
  EXPECT_FALSE(ahead.HeldSize(7000, answer));  // no window holds it
  expectPiece(5936, 64);  // the end of the first range
  expectPiece(9000, 128);
  expectPiece(14000, 128);
  EXPECT_FALSE(ahead.HeldSize(1230, answer));  // its window was let go
  SectorReadAhead::Piece piece;
  EXPECT_FALSE(ahead.Take(failAt - 64, 128, piece));  // the read failed within it: the pass reads it itself
  EXPECT_FALSE(ahead.Take(7000, 128, piece));         // behind the ranges' position
}

}  // namespace
}  // namespace palisade::pass
