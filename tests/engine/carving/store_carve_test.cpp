// A database's write-ahead log ends after its last frame whose checksum holds; an offline mail
// store is carved to the size its header states, as the online store is.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/structure_walk.h"
#include "engine/carving/wal_checksum.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

using palisade::test::TempDir;

constexpr std::size_t kPage = 4096, kFrame = kWalFrameHeaderBytes + kPage;

TEST(WriteAheadLog, EndsAfterItsLastFrameWhoseSaltsAndChecksumHold) {
  const auto wal = ReadCorpus("journal.wal");
  ASSERT_EQ(wal.size(), kWalHeaderBytes + 10 * kFrame);
  ASSERT_EQ(WalBe32(wal.data() + 8), kPage);
  const auto frameAt = [](std::size_t n) { return kWalHeaderBytes + n * kFrame; };
  auto staleAfter = wal;  // a frame of an earlier use of the log (other salts) after the last one
  std::vector<std::uint8_t> stale(wal.begin() + static_cast<std::ptrdiff_t>(frameAt(2)),
                                  wal.begin() + static_cast<std::ptrdiff_t>(frameAt(3)));
  stale[8] ^= 0x5A;
  staleAfter.insert(staleAfter.end(), stale.begin(), stale.end());
  auto badPage = wal;  // frame 6's page changed: its checksum and every later one fail
  badPage[frameAt(6) + kWalFrameHeaderBytes + 100] ^= 1;
  auto cut = wal;  // the log cut short inside frame 9
  cut.resize(frameAt(9) + 1000);
  auto badHeader = wal;
  badHeader[12] ^= 1;  // the checkpoint sequence: the header's checksum fails

  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Walk::Outcome outcome;
    std::uint64_t length;
  } kCases[] = {
      {"the log as SQLite left it", wal, Walk::Outcome::kEnd, wal.size()},
      {"a stale frame after it", staleAfter, Walk::Outcome::kEnd, wal.size()},
      {"a changed page", badPage, Walk::Outcome::kEnd, frameAt(6)},
      {"cut short", cut, Walk::Outcome::kEnd, frameAt(9)},
      {"a header whose checksum fails", badHeader, Walk::Outcome::kJunk, 0},
      {"a header alone", std::vector<std::uint8_t>(wal.begin(), wal.begin() + kWalHeaderBytes), Walk::Outcome::kBroken, 0},
  };
  for (const auto& c : kCases) {
    WalkSource src{std::span<const std::uint8_t>(c.bytes)};
    const Walk walk = WalkSqliteWal(src);
    EXPECT_EQ(walk.outcome, c.outcome) << c.what;
    EXPECT_EQ(walk.length, c.length) << c.what;
  }
}

// No free tool writes an offline store: the online sample with the offline client's magic stands
// for one (the header's size field is the same in both).
TEST(OfflineStore, IsCarvedToTheSizeItsHeaderStates) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const std::string sample = palisade::test::ExternalTestDataDir() + "/file-type-fixtures/fixture-sample.pst";
  auto pst = palisade::test::ReadFileBytes(sample);
  ASSERT_GT(pst.size(), 4096u);
  auto ost = pst;
  ost[8] = 'S', ost[9] = 'O';
  DiskBuilder b;
  b.Noise(2, 1);
  const std::uint64_t pstAt = b.Place(pst);
  b.Noise(2, 2);
  const std::uint64_t ostAt = b.Place(ost);
  b.Noise(2, 3);
  TempDir temp;
  auto byStart = CarveImage(b.Finish(), temp);
  ASSERT_EQ(byStart.count(pstAt), 1u);
  EXPECT_EQ(byStart[pstAt].Name(), std::to_string(pstAt) + ".pst");
  EXPECT_EQ(byStart[pstAt].size, pst.size());
  ASSERT_EQ(byStart.count(ostAt), 1u);
  EXPECT_EQ(byStart[ostAt].Name(), std::to_string(ostAt) + ".ost");
  EXPECT_EQ(byStart[ostAt].size, ost.size());
}

}  // namespace
}  // namespace palisade::carving::test
