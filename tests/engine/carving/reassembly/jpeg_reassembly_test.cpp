// The JPEG follower on ImageMagick's photos (4:2:0 and 4:4:4, with and without restart markers,
// grey), and photos put back together from the pieces a card scattered them in, by the search
// alone and through the carver.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/file_type_recovery.h"
#include "engine/carving/reassembly/carve_join.h"
#include "engine/carving/reassembly/fragment_search.h"
#include "engine/carving/reassembly/jpeg_follower.h"
#include "engine/file_runs/file_runs.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/carving/carve_fixture.h"
#include "tests/engine/carving/reassembly/pieces_fixture.h"

namespace palisade::carving::reassembly::test {
namespace {

using palisade::carving::test::DiskBuilder;
using palisade::test::CachedFixture;
using palisade::test::HaveTool;
using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;

struct Kind {
  const char* name;
  const char* convertOptions;
  int restart;  // MCUs an interval (jpegtran -restart), 0: none
  std::uint64_t mcus;
};

// 300 x 200: 19 x 13 MCUs of 16 x 16 (4:2:0), 38 x 25 of 8 x 8 (4:4:4 and grey).
const Kind kKinds[] = {
    {"420", "-sampling-factor 4:2:0", 0, 19 * 13},
    {"444", "-sampling-factor 4:4:4", 0, 38 * 25},
    {"420_restart", "-sampling-factor 4:2:0", 3, 19 * 13},
    {"444_restart", "-sampling-factor 4:4:4", 5, 38 * 25},
    {"grey", "-colorspace Gray", 0, 38 * 25},
};

// A plasma photo of the kind, made once per build tree; empty without the tools.
std::vector<std::uint8_t> Photo(const Kind& kind, int seed, const char* size = "300x200") {
  if (!HaveTool("convert") || (kind.restart != 0 && !HaveTool("jpegtran"))) return {};
  const std::string name = std::string("jpeg_") + kind.name + "_" + size + "_" + std::to_string(seed) + ".jpg";
  const std::string path = CachedFixture(name, [&](const std::string& out) {
    std::string cmd = "convert -size " + std::string(size) + " -seed " + std::to_string(seed) + " plasma: " +
                      kind.convertOptions + " -quality 85 ";
    if (kind.restart == 0) return RunCommand(cmd + "jpg:" + ShellQuote(out)) == 0;
    return RunCommand(cmd + "jpg:- | jpegtran -restart " + std::to_string(kind.restart) + " -outfile " +
                      ShellQuote(out)) == 0;
  });
  return path.empty() ? std::vector<std::uint8_t>{} : ReadFileBytes(path);
}

#define PHOTO_OR_SKIP(var, ...)                                              \
  const std::vector<std::uint8_t> var = Photo(__VA_ARGS__);                  \
  if (var.empty()) GTEST_SKIP() << "needs ImageMagick's convert and jpegtran"

class JpegKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(JpegKinds, ReadsTheWholePhotoAndStopsAtForeignBytes) {
  PHOTO_OR_SKIP(photo, GetParam(), 1);
  Followed read;
  std::uint64_t mcus = 0;
  ASSERT_TRUE(FollowJpeg(photo, read, mcus));
  EXPECT_EQ(read.step, Followed::Step::kEnd);
  EXPECT_EQ(read.at, photo.size());
  EXPECT_EQ(mcus, GetParam().mcus);

  // Cut short, or with another photo's data in its middle: a break, not far after the damage.
  JpegLayout layout;
  ASSERT_TRUE(ReadJpegLayout(photo, layout));
  const std::size_t middle = static_cast<std::size_t>(layout.dataStart + (photo.size() - layout.dataStart) / 2);
  std::vector<std::uint8_t> cut = Slice(photo, 0, middle);
  ASSERT_TRUE(FollowJpeg(cut, read, mcus));
  EXPECT_EQ(read.step, Followed::Step::kBroken);
  PHOTO_OR_SKIP(other, GetParam(), 2);
  std::vector<std::uint8_t> mixed = photo;
  std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(middle), 1024, mixed.begin() + static_cast<std::ptrdiff_t>(middle));
  ASSERT_TRUE(FollowJpeg(mixed, read, mcus));
  EXPECT_EQ(read.step, Followed::Step::kBroken);
  EXPECT_GT(read.at, middle);
  EXPECT_LT(read.at, middle + 1024 + 4096);
}

// A card of 4 KiB clusters: the photo's first piece, another photo, more of other data (noise,
// or the middle of a deleted photo of the same kind, whose data reads on with the same tables),
// then the rest of the photo (in two pieces with noise between for the three-piece case).
TEST_P(JpegKinds, SearchFindsThePiecesAfterAGap) {
  PHOTO_OR_SKIP(photo, GetParam(), 3, "640x480");
  PHOTO_OR_SKIP(between, GetParam(), 4);
  PHOTO_OR_SKIP(deleted, GetParam(), 10, "640x480");
  constexpr std::uint32_t kCluster = 4096;
  for (const auto& [pieceCount, deletedBetween] : {std::pair{2, false}, std::pair{3, false}, std::pair{2, true},
                                                   std::pair{3, true}}) {
    SCOPED_TRACE(::testing::Message() << pieceCount << " pieces" << (deletedBetween ? ", a deleted photo's data between" : ""));
    DiskBuilder disk(kCluster);
    const std::size_t firstLength = 3 * kCluster;
    std::vector<Piece> expected;
    expected.push_back({disk.Place(Slice(photo, 0, firstLength)) * kCluster, firstLength});
    disk.Place(between);
    disk.Noise(2, 7);
    if (deletedBetween) disk.Place(Slice(deleted, 4 * kCluster, 5 * kCluster));
    std::size_t done = firstLength;
    if (pieceCount == 3) {
      const std::size_t second = 2 * kCluster;
      expected.push_back({disk.Place(Slice(photo, done, second)) * kCluster, second});
      done += second;
      disk.Noise(5, 8);
    }
    expected.push_back({disk.Place(Slice(photo, done, photo.size() - done)) * kCluster, photo.size() - done});
    disk.Noise(4, 9);
    const std::vector<std::uint8_t> bytes = disk.Finish();

    MemoryBytes medium(bytes);
    JpegFollower follower(medium);
    SearchCounts counts;
    Reassembly found;
    ASSERT_TRUE(Reassemble(medium, follower, 0, kCluster, LimitsFor(kCluster), counts, found));
    EXPECT_EQ(found.pieces, expected);
    EXPECT_EQ(BytesOf(bytes, found.pieces), photo);
    EXPECT_GT(counts.candidates, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// A camera's photo (Exif, restart markers) from the shared test data, split over a gap.
TEST(JpegReassembly, ACameraPhotoInTwoPiecesComesBackWhole) {
  const std::string external = palisade::test::ExternalTestDataDir();
  if (external.empty()) GTEST_SKIP() << "no ../shared/testdata/external beside the project";
  const std::vector<std::uint8_t> photo = ReadFileBytes(external + "/file-type-fixtures/fixture.jpg");
  if (photo.empty()) GTEST_SKIP() << "no file-type-fixtures/fixture.jpg in the shared test data";
  Followed read;
  std::uint64_t mcus = 0;
  ASSERT_TRUE(FollowJpeg(photo, read, mcus));
  ASSERT_EQ(read.step, Followed::Step::kEnd);
  EXPECT_EQ(read.at, photo.size());
  constexpr std::uint32_t kCluster = 4096;
  DiskBuilder disk(kCluster);
  // Its headers (Exif, XMP, the maker's) take 23 KB: the first piece holds them.
  disk.Place(Slice(photo, 0, 7 * kCluster));
  disk.Noise(3, 21);
  const std::uint64_t rest = disk.Place(Slice(photo, 7 * kCluster, photo.size()));
  disk.Noise(2, 22);
  const std::vector<std::uint8_t> bytes = disk.Finish();
  MemoryBytes medium(bytes);
  JpegFollower follower(medium);
  SearchCounts counts;
  Reassembly found;
  ASSERT_TRUE(Reassemble(medium, follower, 0, kCluster, LimitsFor(kCluster), counts, found));
  EXPECT_EQ(found.pieces, (Pieces{{0, 7 * kCluster}, {rest * kCluster, photo.size() - 7 * kCluster}}));
  EXPECT_EQ(BytesOf(bytes, found.pieces), photo);
}

// The search's limits end it: a photo whose rest lies further than the gap allowed is not found.
TEST(JpegReassembly, LimitsEndTheSearchAndCountIt) {
  PHOTO_OR_SKIP(photo, kKinds[0], 5, "640x480");
  constexpr std::uint32_t kCluster = 4096;
  DiskBuilder disk(kCluster);
  disk.Place(Slice(photo, 0, 6 * kCluster));
  disk.Noise(40, 3);
  disk.Place(Slice(photo, 6 * kCluster, photo.size()));
  const std::vector<std::uint8_t> bytes = disk.Finish();
  MemoryBytes medium(bytes);
  JpegFollower follower(medium);
  SearchLimits limits = LimitsFor(kCluster);
  limits.candidatesPerBreak = 20;
  SearchCounts counts;
  Reassembly found;
  EXPECT_FALSE(Reassemble(medium, follower, 0, kCluster, limits, counts, found));
  EXPECT_GE(counts.candidates, 20u * limits.breaksTried);
  limits = LimitsFor(kCluster);
  limits.workBytes = 1;
  counts = {};
  EXPECT_FALSE(Reassemble(medium, follower, 0, kCluster, limits, counts, found));
  EXPECT_EQ(counts.cutShort, 1u);
  counts = {};
  EXPECT_TRUE(Reassemble(medium, follower, 0, kCluster, LimitsFor(kCluster), counts, found));
  EXPECT_EQ(BytesOf(bytes, found.pieces), photo);
}

// Headers the follower does not read: progressive and arithmetic-coded files, damaged tables.
TEST(JpegReassembly, OnlyBaselineHuffmanHeadersAreFollowed) {
  PHOTO_OR_SKIP(photo, kKinds[0], 6);
  JpegLayout layout;
  ASSERT_TRUE(ReadJpegLayout(photo, layout));
  const std::uint8_t sofMarker[] = {0xFF, 0xC0};
  const std::uint8_t dhtMarker[] = {0xFF, 0xC4};
  const auto sof = std::search(photo.begin(), photo.end(), std::begin(sofMarker), std::end(sofMarker));
  ASSERT_NE(sof, photo.end());
  const auto dht = std::search(photo.begin(), photo.end(), std::begin(dhtMarker), std::end(dhtMarker));
  ASSERT_NE(dht, photo.end());
  struct Case {
    const char* name;
    std::ptrdiff_t at;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"progressive", sof - photo.begin() + 1, 0xC2},
      {"arithmetic", sof - photo.begin() + 1, 0xC9},
      {"12-bit", sof - photo.begin() + 4, 12},
      {"too many codes", dht - photo.begin() + 5, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> changed = photo;
    changed[static_cast<std::size_t>(c.at)] = c.value;
    EXPECT_FALSE(ReadJpegLayout(changed, layout));
  }
  bool needMore = false;
  EXPECT_FALSE(ReadJpegLayout(Slice(photo, 0, 100), layout, &needMore));
  EXPECT_TRUE(needMore);
}

// The cluster size a volume's boot sector states, from volumes the tools make.
TEST(JpegReassembly, BootSectorsTellTheClusterSize) {
  struct Case {
    const char* name;
    const char* make;  // formats the image file named last
    std::uint64_t cluster;
  };
  const Case cases[] = {
      {"fat32-4k", "mkfs.vfat -F 32 -s 8", 4096},
      {"fat16-2k", "mkfs.vfat -F 16 -s 4", 2048},
      {"exfat-32k", "mkfs.exfat -c 32K", 32768},
      {"ntfs-4k", "mkntfs -q -F -f -c 4096", 4096},
      {"ntfs-64k", "mkntfs -q -F -f -c 65536", 65536},
  };
  palisade::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tool = std::string(c.make).substr(0, std::string(c.make).find(' '));
    if (!HaveTool(tool)) continue;
    const std::string image = dir.File(c.name);
    ASSERT_EQ(RunCommand("truncate -s 80M " + ShellQuote(image) + " && " + c.make + " " + ShellQuote(image) +
                         " >/dev/null 2>&1"), 0);
    std::vector<std::uint8_t> sector(512);
    std::ifstream in(image, std::ios::binary);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(sector.data()), 512));
    EXPECT_EQ(BootSectorClusterBytes(sector), c.cluster);
    sector[510] = 0;  // no boot sector signature: no answer
    EXPECT_EQ(BootSectorClusterBytes(sector), 0u);
  }
}

// Through the carver: a formatted card's photo in two pieces with another photo between is carved
// as one file, its runs are the pieces, and a fresh engine over the same medium finds them again.
TEST(JpegReassembly, CarverRecordsAReassembledFileAndItsRuns) {
  PHOTO_OR_SKIP(photo, kKinds[2], 7, "640x480");
  PHOTO_OR_SKIP(between, kKinds[2], 8);
  constexpr std::uint32_t kUnit = 512;
  DiskBuilder disk(kUnit);
  const std::size_t firstLength = 9 * kUnit;
  const std::uint64_t start = disk.Place(Slice(photo, 0, firstLength));
  const std::uint64_t other = disk.Place(between);
  disk.Noise(3, 11);
  const std::uint64_t rest = disk.Place(Slice(photo, firstLength, photo.size()));
  disk.Noise(8, 12);
  const std::vector<std::uint8_t> bytes = disk.Finish();

  CFileTypeRecovery engine(ScanFolderIndex::Instance());
  ASSERT_EQ(engine.OpenBytes(std::make_unique<MemoryByteSource>(bytes), kUnit, 1), 0);
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(bytes), kUnit), 0);
  const std::uint64_t units = bytes.size() / kUnit;
  std::uint64_t found = 0;
  std::vector<std::uint64_t> carvedAt;
  for (std::uint64_t u = 0; u < units;) {
    std::uint64_t advance = 1;
    if (engine.CarveUnit(kUnit, bytes.data() + u * kUnit, kUnit, u, u, units, 0, reader, advance, found) == 0)
      carvedAt.push_back(u);
    u += advance;
  }
  EXPECT_EQ(carvedAt, (std::vector<std::uint64_t>{start, other}));
  EXPECT_EQ(engine.JoinCounts().reassembled, 1u);

  FoundFileRecord record;
  record.engineKind = EngineKind::kFileType;
  record.entrySector = start;
  record.size = photo.size();
  record.intactFlag = kDataReassembled;
  record.bytesPerCluster = kUnit;
  record.SetName(std::to_string(start) + ".jpg");
  CFileTypeRecovery fresh(ScanFolderIndex::Instance());
  ASSERT_EQ(fresh.OpenBytes(std::make_unique<MemoryByteSource>(bytes), kUnit, 1), 0);
  FileRuns runs;
  ASSERT_EQ(fresh.GetFileRuns(&record, runs), 0);
  ASSERT_EQ(runs.runs.size(), 2u);
  EXPECT_EQ(runs.runs[0].imageOffset, start * kUnit);
  EXPECT_EQ(runs.runs[0].length, firstLength);
  EXPECT_EQ(runs.runs[1].imageOffset, rest * kUnit);
  EXPECT_EQ(runs.Length(), photo.size());
  // A medium that no longer holds the rest: one run, as any carved file.
  record.size += 1;
  ASSERT_EQ(fresh.GetFileRuns(&record, runs), 0);
  EXPECT_EQ(runs.runs.size(), 1u);
}

}  // namespace
}  // namespace palisade::carving::reassembly::test
