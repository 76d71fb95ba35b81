// The movie follower on ffmpeg's H.264 and HEVC + AAC movies (the movie box first and last): a whole movie
// reads to its end, foreign data in its media is a break, one cut off before its movie box is not
// followed, and movies split over a gap (another photo or noise between) come back byte for byte.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/format_check.h"
#include "engine/carving/reassembly/carve_join.h"
#include "engine/carving/reassembly/fragment_search.h"
#include "engine/carving/reassembly/mp4_follower.h"
#include "tests/engine/carving/carve_fixture.h"
#include "tests/engine/carving/reassembly/pieces_fixture.h"
#include "tests/support/movie_fixture.h"

namespace palisade::carving::reassembly::test {
namespace {

using palisade::carving::test::DiskBuilder;
using palisade::test::MakeMovie;
using palisade::test::ReadFileBytes;
using palisade::carving::test::RandomBytes;

struct Kind {
  const char* name;
  bool movieBoxFirst;
  bool hevc;
};
const Kind kKinds[] = {{"AvcFirst", true, false}, {"AvcLast", false, false}, {"HevcFirst", true, true},
                       {"HevcLast", false, true}};

std::vector<std::uint8_t> Movie(bool movieBoxFirst, bool hevc = false) {
  const std::string path = MakeMovie(movieBoxFirst, hevc);
  return path.empty() ? std::vector<std::uint8_t>{} : ReadFileBytes(path);
}

#define MOVIE_OR_SKIP(var, ...)                               \
  const std::vector<std::uint8_t> var = Movie(__VA_ARGS__);   \
  if (var.empty()) GTEST_SKIP() << "needs ffmpeg (with libx265 for HEVC)"

Followed FollowWhole(const std::vector<std::uint8_t>& bytes, bool& started) {
  MemoryBytes medium(bytes);
  Mp4Follower follower(medium);
  follower.SetSpacing(4096);
  const Pieces whole{{0, kOpen}};
  started = follower.Start(whole);
  return started ? follower.Run(whole, kOpen) : Followed{};
}

class MovieKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(MovieKinds, ReadsTheWholeMovieAndBreaksAtForeignBytes) {
  MOVIE_OR_SKIP(movie, GetParam().movieBoxFirst, GetParam().hevc);
  bool started = false;
  Followed read = FollowWhole(movie, started);
  ASSERT_TRUE(started);
  EXPECT_EQ(read.step, Followed::Step::kEnd);
  EXPECT_EQ(read.at, movie.size());
  {
    MemoryBytes medium(movie);
    Mp4Follower follower(medium);
    ASSERT_TRUE(follower.Start({{0, kOpen}}));
    const auto& samples = follower.Layout().samples;
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(),
                            [&](const Mp4Sample& s) {
                              return s.kind == (GetParam().hevc ? Mp4Sample::Kind::kHevc : Mp4Sample::Kind::kAvc);
                            }),
              100);
    EXPECT_GT(std::count_if(samples.begin(), samples.end(),
                            [](const Mp4Sample& s) { return s.kind == Mp4Sample::Kind::kAac; }),
              150);
  }
  // Noise in the middle of the media data: a break soon after it.
  const std::size_t middle = movie.size() / 2;
  std::vector<std::uint8_t> mixed = movie;
  const std::vector<std::uint8_t> noise = RandomBytes(8192, 5);
  std::copy(noise.begin(), noise.end(), mixed.begin() + static_cast<std::ptrdiff_t>(middle));
  read = FollowWhole(mixed, started);
  ASSERT_TRUE(started);
  EXPECT_EQ(read.step, Followed::Step::kBroken);
  EXPECT_GT(read.at, middle);
  EXPECT_LT(read.at, middle + 8192 + 32768);
}

// A movie copied as if whole, its media data running on into another file's clusters, is damaged
// though its boxes line up; whole, it is sound; damage inside the first run is not told.
TEST_P(MovieKinds, FormatCheckTellsForeignMediaData) {
  MOVIE_OR_SKIP(movie, GetParam().movieBoxFirst, GetParam().hevc);
  EXPECT_EQ(CheckFormat("mp4", movie), FormatVerdict::kSound);
  const std::size_t middle = movie.size() / 2;
  std::vector<std::uint8_t> mixed = movie;
  const std::vector<std::uint8_t> noise = RandomBytes(16384, 7);
  std::copy(noise.begin(), noise.end(), mixed.begin() + static_cast<std::ptrdiff_t>(middle));
  EXPECT_EQ(CheckFormat("mp4", mixed), FormatVerdict::kDamaged);
  EXPECT_EQ(CheckFormat("mp4", mixed, movie.size()), FormatVerdict::kSound);
}

// Movies of other makers from the shared test data (a phone's 3GP, an editor's MP4, a QuickTime
// movie) read whole: no break where nothing is broken.
TEST(Mp4Reassembly, OtherMakersMoviesReadWhole) {
  const std::string external = palisade::test::ExternalTestDataDir();
  if (external.empty()) GTEST_SKIP() << "no ../shared/testdata/external beside the project";
  for (const char* name : {"fixture.3gp", "fixture-imovie.mp4", "fixture.mov"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> movie = ReadFileBytes(external + "/file-type-fixtures/" + name);
    if (movie.empty()) continue;
    bool started = false;
    const Followed read = FollowWhole(movie, started);
    ASSERT_TRUE(started);
    EXPECT_EQ(read.step, Followed::Step::kEnd);
    EXPECT_EQ(read.at, movie.size());
  }
}

// A recording cut off before its movie box was written, or a head that is no movie: nothing to
// follow, so the carver leaves the file as it was.
TEST(Mp4Reassembly, WithoutAMovieBoxNothingIsFollowed) {
  MOVIE_OR_SKIP(late, false);
  Mp4Layout layout;
  ASSERT_FALSE(ReadMp4Layout(late, layout));
  ASSERT_GT(layout.mediaEnd, 0u);
  bool started = true;
  (void)FollowWhole(Slice(late, 0, static_cast<std::size_t>(layout.mediaEnd)), started);
  EXPECT_FALSE(started);
  MOVIE_OR_SKIP(first, true);
  std::vector<std::uint8_t> changed = first;
  changed[4] = 'x';  // no file type box first
  (void)FollowWhole(changed, started);
  EXPECT_FALSE(started);
}

// Clusters of 4 KiB: the movie's first piece, another file (a photo's worth of noise, or the
// start of another movie), then the rest; three pieces with noise between the second and third.
TEST_P(MovieKinds, SearchFindsThePiecesAfterAGap) {
  MOVIE_OR_SKIP(movie, GetParam().movieBoxFirst, GetParam().hevc);
  MOVIE_OR_SKIP(other, !GetParam().movieBoxFirst);
  constexpr std::uint32_t kCluster = 4096;
  struct Case {
    const char* name;
    int pieces;
    bool movieBetween;
  };
  for (const Case& c : {Case{"2 pieces, noise between", 2, false}, Case{"2 pieces, a movie's start between", 2, true},
                        Case{"3 pieces", 3, false}}) {
    SCOPED_TRACE(c.name);
    DiskBuilder disk(kCluster);
    const std::size_t firstLength = 25 * kCluster;
    Pieces expected;
    expected.push_back({disk.Place(Slice(movie, 0, firstLength)) * kCluster, firstLength});
    if (c.movieBetween) disk.Place(Slice(other, 0, 6 * kCluster));
    else disk.Noise(6, 31);
    std::size_t done = firstLength;
    if (c.pieces == 3) {
      const std::size_t second = 20 * kCluster;
      expected.push_back({disk.Place(Slice(movie, done, second)) * kCluster, second});
      done += second;
      disk.Noise(9, 32);
    }
    expected.push_back({disk.Place(Slice(movie, done, movie.size() - done)) * kCluster, movie.size() - done});
    disk.Noise(4, 33);
    const std::vector<std::uint8_t> bytes = disk.Finish();

    MemoryBytes medium(bytes);
    Mp4Follower follower(medium);
    SearchCounts counts;
    Reassembly found;
    ASSERT_TRUE(Reassemble(medium, follower, 0, kCluster, LimitsFor(kCluster), counts, found));
    EXPECT_EQ(found.pieces, expected);
    EXPECT_EQ(BytesOf(bytes, found.pieces), movie);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MovieKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palisade::carving::reassembly::test
