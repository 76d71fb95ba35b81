// Movies in pieces on a quick-formatted card, as a user meets them: two ffmpeg movies (the movie
// box first, and last as recorded) copied with mtools into the holes deleted files left, past a
// photo and each other, all deleted and the card formatted again; scanned and recovered with the
// built palisade-cli. Each movie comes back byte for byte, listed as reassembled, its pieces the
// runs of report.xml, and ffprobe reads every frame of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/movie_fixture.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::HaveTool;
using test::ReadFileBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct MovieCard {
  std::string image;
  std::vector<std::string> movies;  // the originals, each in two pieces on the card
};

// 64 MiB of FAT16 in 4 KiB clusters: a 100 KB file, a photo, another 100 KB file; the first one
// deleted and a movie written (into its hole, on past the photo and the second file), then the
// second deleted and the other movie written (into that hole, on after the first movie).
MovieCard MakeMovieCard() {
  MovieCard card;
  card.movies = {test::MakeMovie(true), test::MakeMovie(false)};
  if (card.movies[0].empty() || card.movies[1].empty()) return {};
  const std::string folder = test::BinaryDir() + "/test-fixtures/movie-card";
  card.image = test::CachedFixture("movie-card.img", [&](const std::string& path) {
    const std::string m = " -i " + ShellQuote(path) + " ";
    const std::string filler = folder + "/FILL.BIN", photo = folder + "/IMG_0001.JPG";
    const std::vector<std::string> commands = {
        "mkdir -p " + ShellQuote(folder),
        "head -c 100000 /dev/urandom > " + ShellQuote(filler),
        "convert -size 400x300 -seed 3 plasma: -quality 85 jpg:" + ShellQuote(photo),
        "rm -f " + ShellQuote(path) + " && truncate -s 64M " + ShellQuote(path),
        "mkfs.vfat -F 16 -s 8 " + ShellQuote(path) + " >/dev/null",
        "mcopy" + m + ShellQuote(filler) + " ::/HOLE1.BIN",
        "mcopy" + m + ShellQuote(photo) + " ::/",
        "mcopy" + m + ShellQuote(filler) + " ::/HOLE2.BIN",
        "mdel" + m + "::/HOLE1.BIN",
        "mcopy" + m + ShellQuote(card.movies[0]) + " ::/MOV_0001.MP4",
        "mdel" + m + "::/HOLE2.BIN",
        "mcopy" + m + ShellQuote(card.movies[1]) + " ::/MOV_0002.MP4",
        // Each movie lies in two pieces (two cluster ranges), or the card is not what it claims.
        "test $(mshowfat" + m + "::/MOV_0001.MP4 ::/MOV_0002.MP4 | grep -o '<' | wc -l) -eq 4",
        "mdel" + m + "::/MOV_0001.MP4 ::/MOV_0002.MP4 ::/IMG_0001.JPG",
        "mkfs.vfat -F 16 -s 8 " + ShellQuote(path) + " >/dev/null",
    };
    for (const std::string& c : commands) {
      if (RunCommand("MTOOLS_SKIP_CHECK=1 " + c) != 0) return false;
    }
    return true;
  });
  return card;
}

TEST(MovieReassemblyCliTest, MoviesInPiecesOnAFormattedCardComeBackWhole) {
  for (const char* tool : {"mkfs.vfat", "mcopy", "mdel", "mshowfat", "convert", "ffmpeg", "sha256sum"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const MovieCard card = MakeMovieCard();
  ASSERT_FALSE(card.image.empty());
  TempDir dir;
  const std::string cli = "XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " ";
  std::string out;
  ASSERT_EQ(RunCommand(cli + "scan " + ShellQuote(card.image) + " --quiet 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("in pieces: 2 of 2 broken files put together"), std::string::npos) << out;
  ASSERT_EQ(RunCommand(cli + "ls " + ShellQuote(card.image), &out), 0) << out;
  EXPECT_EQ(Count(out, " joined "), 2u) << out;

  const std::string to = dir.File("out");
  ASSERT_EQ(RunCommand(cli + "recover " + ShellQuote(card.image) + " --all --to " + ShellQuote(to) + " 2>&1", &out), 0)
      << out;
  const std::vector<std::uint8_t> reportBytes = ReadFileBytes(to + "/report.xml");
  const std::string report(reportBytes.begin(), reportBytes.end());
  std::string lostRun;  // where the first movie's second piece lies: "offset length"
  for (const std::string& movie : card.movies) {
    SCOPED_TRACE(movie);
    std::string digest;
    ASSERT_EQ(RunCommand("sha256sum " + ShellQuote(movie), &digest), 0);
    const std::size_t at = report.find(digest.substr(0, 64));
    ASSERT_NE(at, std::string::npos) << "no copy of it";
    const std::size_t begin = report.rfind("<fileobject>", at);
    const std::string object = report.substr(begin, report.find("</fileobject>", at) - begin);
    EXPECT_NE(object.find("<outcome>recovered</outcome>"), std::string::npos) << object;
    EXPECT_EQ(Count(object, "<byte_run "), 2u) << object;
    if (lostRun.empty()) {
      const std::size_t second = object.find("img_offset=\"", object.find("<byte_run ", object.find("<byte_run ") + 1));
      if (second != std::string::npos) {
        const std::size_t len = object.find("len=\"", second);
        lostRun = object.substr(second + 12, object.find('"', second + 12) - second - 12) + " " +
                  object.substr(len + 5, object.find('"', len + 5) - len - 5);
      }
    }
    const std::size_t copied = object.find("<recovered_to>");
    ASSERT_NE(copied, std::string::npos);
    const std::string copy = object.substr(copied + 14, object.find("</recovered_to>") - copied - 14);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(movie));
    if (HaveTool("ffprobe")) {
      std::string frames;
      ASSERT_EQ(RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                           "-of csv=p=0 " + ShellQuote(copy), &frames), 0);
      EXPECT_EQ(frames.substr(0, frames.find_first_of("\r\n")), "100");
    }
  }

  // The first movie's second piece overwritten since: its copy is damaged, not recovered.
  std::istringstream run(lostRun);
  std::uint64_t offset = 0, length = 0;
  ASSERT_TRUE(run >> offset >> length) << lostRun;
  const std::string overwritten = dir.File("overwritten.img");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(card.image) + " " + ShellQuote(overwritten) + " && head -c " +
                       std::to_string(length) + " /dev/urandom | dd of=" + ShellQuote(overwritten) + " bs=1 seek=" +
                       std::to_string(offset) + " conv=notrunc status=none"), 0);
  ASSERT_EQ(RunCommand(cli + "scan " + ShellQuote(overwritten) + " --quiet 2>&1", &out), 0) << out;
  const std::string again = dir.File("again");
  RunCommand(cli + "recover " + ShellQuote(overwritten) + " --all --to " + ShellQuote(again) + " 2>&1", &out);
  EXPECT_NE(out.find("2 recovered, 1 damaged"), std::string::npos) << out;
}

}  // namespace
}  // namespace palisade
