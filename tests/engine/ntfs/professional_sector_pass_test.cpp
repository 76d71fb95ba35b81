// The per-sector step of the professional pass, with handlers that note what they are given.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sector_dispatch.h"
#include "platform/error_codes.h"
#include "tests/engine/ntfs/record_builder.h"

namespace palisade::ntfs {
namespace {

// Sector kinds of the fixture, marked in byte 0 of sectors that are not file records.
constexpr std::uint8_t kDirStart = 'D';
constexpr std::uint8_t kDirSector = 'S';
constexpr std::uint8_t kCarved = 'J';  // a carved file of 5 sectors starts here
constexpr std::uint8_t kCancel = 'X';  // the user stops while this file is sized

class NotingHandlers final : public IProSectorHandlers {
 public:
  void HandleFileRecord(std::span<std::uint8_t> record, std::uint64_t sector) override {
    calls.push_back("R" + std::to_string(sector) + ":" + std::to_string(record.size()));
  }
  bool OfferDirectoryStart(std::span<const std::uint8_t> bytes, std::uint64_t sector) override {
    if (bytes[0] != kDirStart) return false;
    calls.push_back("D" + std::to_string(sector));
    return true;
  }
  bool OfferDirectorySector(std::span<const std::uint8_t> bytes, std::uint64_t sector) override {
    if (bytes[0] != kDirSector) return false;
    calls.push_back("S" + std::to_string(sector));
    return true;
  }
  std::int32_t CarveSector(std::span<const std::uint8_t> bytes, std::uint64_t sector, PassProgress&,
                           std::uint64_t& advance) override {
    ++carveCalls;
    advance = 1;
    if (bytes[0] == kCancel) return ScanCancelled;
    if (bytes[0] != kCarved) return kErrorInvalidParameter;
    calls.push_back("J" + std::to_string(sector));
    advance = 5;
    return kErrorSuccess;
  }
  std::vector<std::string> calls;
  int carveCalls = 0;
};

struct Volume {
  explicit Volume(std::size_t sectors) : bytes(sectors * 512, 0) {}
  void Mark(std::uint64_t sector, std::uint8_t kind) { bytes[sector * 512] = kind; }
  void Record(std::uint64_t sector, std::uint16_t flags) {
    const std::vector<std::uint8_t> r = test::RecordBuilder(1024, 40, flags).FileName(5, u"a").Bytes();
    std::copy(r.begin(), r.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512));
  }
  DiskReader Reader() {
    DiskReader reader;
    EXPECT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(bytes)), kErrorSuccess);
    return reader;
  }
  std::vector<std::uint8_t> bytes;
};

TEST(SectorDispatch, OffersEachSectorInOrderToTheFirstTestThatTakesIt) {
  Volume volume(64);
  volume.Record(2, 1);  // a file record: handed over in place
  volume.Record(6, 3);  // a directory record: left alone, not carved
  volume.Mark(8, kDirStart);
  volume.Mark(9, kDirSector);
  volume.Mark(10, kCarved);  // covers 10-14: the sectors inside are not examined
  volume.Mark(12, kDirStart);
  volume.Record(15, 1);  // the record's second half lies beyond the piece: read again
  DiskReader reader = volume.Reader();
  NotingHandlers handlers;
  SectorDispatcher dispatcher(handlers, reader, 512);
  PassProgress progress;
  std::int64_t extra = 99;
  (void)dispatcher.DispatchChunk(std::span(volume.bytes).first(16 * 512), 0, progress, extra);
  EXPECT_EQ(handlers.calls, (std::vector<std::string>{"R2:1024", "D8", "S9", "J10", "R15:1024"}));
  EXPECT_EQ(extra, 0);
  // The carver sees 0, 1, 3 and 7 (second halves of records), 4, 5 and 10; never 6 or 11-14.
  EXPECT_EQ(handlers.carveCalls, 7);
}

TEST(SectorDispatch, ReportsSectorsCarvedPastThePieceAndThoseLeftByACancel) {
  Volume volume(32);
  volume.Mark(14, kCarved);  // 14-18: three sectors past a 16-sector piece
  DiskReader reader = volume.Reader();
  NotingHandlers handlers;
  SectorDispatcher dispatcher(handlers, reader, 512);
  PassProgress progress;
  std::int64_t extra = 0;
  (void)dispatcher.DispatchChunk(std::span(volume.bytes).first(16 * 512), 0, progress, extra);
  EXPECT_EQ(extra, 3);

  volume.Mark(5, kCancel);
  NotingHandlers stopped;
  SectorDispatcher again(stopped, reader, 512);
  EXPECT_EQ(again.DispatchChunk(std::span(volume.bytes).first(16 * 512), 0, progress, extra), ScanCancelled);
  // Sector 5 itself is not counted as examined: a resumed scan looks at it again.
  EXPECT_EQ(extra, -11);
  EXPECT_EQ(stopped.carveCalls, 6);
}

}  // namespace
}  // namespace palisade::ntfs
