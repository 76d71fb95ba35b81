/*
 * Copies disks held in memory, with faults at chosen places, into real files and compares image,
 * map, report and digest with values worked out from the same bytes. FailingSource plays the disk
 * and logs its reads, StopAfter plays the progress callback and can end a copy, and BadBlocks and
 * DigestChecks read back what was left on disk. Tests of resuming copy to one image path several
 * times, each run starting from the map the last one left, so their steps depend on their order.
 * The last tests use real paths and the digest functions alone.
 */
#include "imaging/image_copier.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "imaging/image_digest.h"
#include "platform/error_codes.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::ShellQuote;

// The sector number is added because 131 * 512 is a multiple of 256: without i >> 9 every sector
// would hold the same bytes, and one copied to the wrong place would go unnoticed. Byte 0 is 1 and
// byte 512 is 2.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9) + 1);
  return bytes;
}

// A disk with bad ranges: a read that touches one fails with a read fault, as a device's does.
// shortFirst: the read first brings what lies before the bad range, as some drivers do.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::vector<std::uint8_t> bytes, std::vector<std::pair<std::uint64_t, std::uint64_t>> bad,
                bool shortFirst = false)
      : m_bytes(std::move(bytes)), m_bad(std::move(bad)), m_shortFirst(shortFirst) {}

  // Logs the read before deciding its fate, so failed attempts show in reads too. The device-wide
  // failure is checked before the bad ranges.
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    // A read that fails reports no bytes, so nothing in the buffer may be taken for data.
    got = 0;
    reads.push_back({offset, count});
    if (failWith != 0 && offset >= failFrom) return failWith;
    for (const auto& [start, length] : m_bad) {
      // Both ranges are half open, so a read that ends exactly where a bad range starts succeeds.
      if (offset < start + length && start < offset + count) {
        // Succeeds with fewer bytes than asked: a read of 65536 bytes at 0 with a bad range from
        // 64836 brings 64836. The next read from there no longer starts before the range and
        // fails.
        if (m_shortFirst && start > offset) return MemoryByteSource(m_bytes).ReadAt(offset, buffer, start - offset, got);
        return kErrorReadFault;
      }
    }
    return MemoryByteSource(m_bytes).ReadAt(offset, buffer, count, got);
  }
  std::int32_t Size(std::uint64_t& bytes) override {
    bytes = m_bytes.size();
    return 0;
  }
  // Clears the bad ranges only; failWith stays in force.
  void Heal() { m_bad.clear(); }

  // Offset and requested length of each read, in order. Tests clear it between runs to see what
  // the later run asks for.
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  std::int32_t failWith = 0;  // from failFrom on, every read fails with this (a card pulled out)
  std::uint64_t failFrom = 0;

 private:
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_bad;
  bool m_shortFirst;
};

// Writes each block that is not finished as position+size and its status character, followed by a
// space: "51200+512- " is one bad sector, and ? marks bytes not tried yet. An empty string means
// all was read. A map that cannot be read gives its problem as text, so the comparison fails and
// shows why.
std::string BadBlocks(const std::string& mapPath, std::uint64_t size) {
  RescueMap map;
  std::string problem;
  if (ReadRescueMap(mapPath, size, map, problem) != 0) return "unreadable map: " + problem;
  std::string text;
  for (const MapBlock& b : map.Blocks()) {
    if (b.status != BlockStatus::kFinished) {
      text += std::to_string(b.pos) + "+" + std::to_string(b.size) + static_cast<char>(b.status) + " ";
    }
  }
  return text;
}

// Has sha256sum check the digest file, so the result does not rest on the program's own hashing.
// image is a bare name, looked up inside dir.
bool DigestChecks(const test::TempDir& dir, const std::string& image) {
  return RunCommand("cd " + ShellQuote(dir.path()) + " && sha256sum --quiet -c " + ShellQuote(image + ".sha256")) == 0;
}

struct Stop {
  // With 0 the copy is never stopped, because calls is already 1 at the first comparison.
  int after = 0;  // pieces before the copy is stopped
  int calls = 0;
  std::vector<std::int32_t> secondsLeft;
  std::vector<std::uint64_t> unreadable;
};

// Records what each call reports and ends the copy by returning ScanCancelled. user has to point
// to a Stop, so the tests that pass nullptr leave the callback unset.
std::int32_t StopAfter(void* user, std::int32_t, std::uint64_t, std::uint64_t, std::int32_t secondsLeft,
                       std::uint64_t unreadable) {
  auto* stop = static_cast<Stop*>(user);
  stop->secondsLeft.push_back(secondsLeft);
  stop->unreadable.push_back(unreadable);
  return ++stop->calls == stop->after ? ScanCancelled : 0;
}

TEST(ImageCopierTest, UnreadableSectorsBecomeZerosInTheImageAndBadBlocksInTheMap) {
  PALISADE_REQUIRE_TOOL("sha256sum");
  // 307712 bytes are 601 sectors: four full pieces and a shorter last one of 45568 bytes.
  constexpr std::size_t kSize = 300 * 1024 + 512;  // not a whole number of 64 KiB pieces
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bad;  // byte ranges the disk cannot read
    const char* blocks;                                        // the map's non-read blocks
    std::uint64_t sectors;
    bool shortFirst;
  };
  // A loss is counted in whole sectors. The range of 1400 bytes from 64836 ends at 66236, so it
  // touches the sectors from 64512 up to 66560: 2048 bytes, four sectors. Short reads must lead to
  // the same map. In the case with three ranges the sectors add up as 1 + 2 + 1.
  const Case cases[] = {
      {"none", {}, "", 0, false},
      {"one sector", {{1000 * 512 / 10, 1}}, "51200+512- ", 1, false},
      {"across a piece boundary", {{65536 - 700, 1400}}, "64512+2048- ", 4, false},
      {"across a piece boundary, short reads first", {{65536 - 700, 1400}}, "64512+2048- ", 4, true},
      {"two in one piece and the last sector", {{131072 + 512, 512}, {131072 + 4096, 1024}, {kSize - 1, 1}},
       "131584+512- 135168+1024- 307200+512- ", 4, false},
      {"a whole piece", {{196608, 65536}}, "196608+65536- ", 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::vector<std::uint8_t> bytes = Pattern(kSize);
    FailingSource source(bytes, c.bad, c.shortFirst);
    ImageCopier copier;
    Stop progress;
    copier.callback = StopAfter;
    const std::string image = dir.File("card.img");
    // After the sector size of 512 come the first sector and the number of sectors; a number of 0
    // takes the source to its end.
    ASSERT_EQ(CopySourceToImage(copier, source, nullptr, 512, 0, 0, image, &progress), 0) << copier.report.problem;
    std::vector<std::uint8_t> expected = bytes;
    for (const auto& [start, length] : c.bad) {
      // Rounds the range outwards to whole sectors: byte 51200 with length 1 becomes 51200 to
      // 51712.
      const std::uint64_t first = start / 512 * 512, end = (start + length + 511) / 512 * 512;
      std::fill(expected.begin() + first, expected.begin() + std::min<std::uint64_t>(end, kSize), 0);
    }
    EXPECT_EQ(ReadFileBytes(image), expected);
    EXPECT_EQ(BadBlocks(image + ".map", kSize), c.blocks);
    EXPECT_EQ(copier.report.unreadableSectors, c.sectors);
    EXPECT_EQ(copier.report.unreadableBytes, c.sectors * 512);
    EXPECT_EQ(copier.report.untriedBytes, 0u);
    EXPECT_EQ(progress.unreadable.back(), c.sectors);  // the count is shown while copying
    // The whole image passed through this one run, so the digest could be formed along the way.
    EXPECT_FALSE(copier.report.digestFromImage);
    EXPECT_EQ(copier.report.sha256.size(), 64u);
    EXPECT_TRUE(DigestChecks(dir, "card.img"));
  }
}

TEST(ImageCopierTest, ASecondRunRereadsOnlyTheBadAreasAndFillsThemIn) {
  PALISADE_REQUIRE_TOOL("sha256sum");
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(256 * 1024);
  // The first range lies in one sector, 69632 to 70144. The second, 200000 to 203000, touches the
  // seven sectors from 199680 to 203264.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> bad = {{70000, 10}, {200000, 3000}};
  FailingSource source(bytes, bad);
  const std::string image = dir.File("card.img");
  ImageCopier first;
  ASSERT_EQ(CopySourceToImage(first, source, nullptr, 512, 0, 0, image, nullptr), 0);
  ASSERT_EQ(first.report.unreadableSectors, 1u + 7u);

  source.Heal();
  // Forgets the first run's reads, or the check of the offsets below would fail on them.
  source.reads.clear();
  ImageCopier second;
  ASSERT_EQ(CopySourceToImage(second, source, nullptr, 512, 0, 0, image, nullptr), 0) << second.report.problem;
  EXPECT_TRUE(second.report.resumed);
  EXPECT_EQ(ReadFileBytes(image), bytes);
  EXPECT_EQ(BadBlocks(image + ".map", bytes.size()), "");
  EXPECT_EQ(second.report.unreadableSectors, 0u);
  // Eight sectors, 4096 bytes out of 262144: nothing that was already in the image is read again.
  EXPECT_EQ(second.report.readBytes, 8u * 512);
  for (const auto& [offset, count] : source.reads) {
    const bool inBad = (offset >= 69632 && offset + count <= 70144) || (offset >= 199680 && offset + count <= 203264);
    EXPECT_TRUE(inBad) << "read " << count << " bytes at " << offset;
  }
  // Earlier bytes never passed through this run: the digest comes from the image itself.
  EXPECT_TRUE(second.report.digestFromImage);
  EXPECT_TRUE(DigestChecks(dir, "card.img"));
}

TEST(ImageCopierTest, AStoppedCopyKeepsItsImageAndMapAndGoesOnFromThem) {
  PALISADE_REQUIRE_TOOL("sha256sum");
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(10 * 65536);
  // One bad sector at 66048, inside the second piece, so the stopped copy leaves both a bad and an
  // untried block in its map.
  FailingSource source(bytes, {{65536 + 512, 512}});
  const std::string image = dir.File("card.img");
  ImageCopier copier;
  Stop stop;
  stop.after = 5;
  copier.callback = StopAfter;
  ASSERT_EQ(CopySourceToImage(copier, source, nullptr, 512, 0, 0, image, &stop), ScanCancelled);
  const std::vector<std::uint8_t> partial = ReadFileBytes(image);
  // The callback comes after a piece is written, so stopping at its fifth call leaves five whole
  // pieces.
  ASSERT_EQ(partial.size(), 5u * 65536);
  EXPECT_TRUE(std::equal(partial.begin(), partial.begin() + 65536, bytes.begin()));
  // The bad sector and the untried rest stay apart: half of the 655360 bytes, from 327680 on, has
  // not been tried.
  EXPECT_EQ(BadBlocks(image + ".map", bytes.size()), "66048+512- 327680+327680? ");
  EXPECT_EQ(copier.report.untriedBytes, 5u * 65536);
  EXPECT_TRUE(copier.report.sha256.empty());
  struct stat st {};
  EXPECT_NE(::stat((image + ".sha256").c_str(), &st), 0) << "no digest for an unfinished image";

  // Without its map an existing image is not touched, unless replacing it was confirmed.
  ImageCopier noMap;
  // Pointing to a map that does not exist makes the image look like a file of unknown origin,
  // although its real map still lies beside it.
  noMap.mapPath = dir.File("other.map");
  EXPECT_EQ(CopySourceToImage(noMap, source, nullptr, 512, 0, 0, image, nullptr), kErrorFileExists);
  EXPECT_EQ(ReadFileBytes(image), partial);

  source.reads.clear();
  ImageCopier rest;
  ASSERT_EQ(CopySourceToImage(rest, source, nullptr, 512, 0, 0, image, nullptr), 0) << rest.report.problem;
  // The log was cleared just before, so its first entry is the resumed run's first read.
  EXPECT_EQ(source.reads.front().first, 66048u) << "the bad sector is tried again first";
  EXPECT_EQ(rest.report.unreadableSectors, 1u);
  std::vector<std::uint8_t> expected = bytes;
  std::fill(expected.begin() + 66048, expected.begin() + 66560, 0);
  EXPECT_EQ(ReadFileBytes(image), expected);
  EXPECT_TRUE(DigestChecks(dir, "card.img"));

  ImageCopier replace;
  // Takes precedence over resuming: image and map are both there, and still the copy starts from
  // the beginning.
  replace.replaceExisting = true;
  source.Heal();
  ASSERT_EQ(CopySourceToImage(replace, source, nullptr, 512, 0, 0, image, nullptr), 0);
  EXPECT_FALSE(replace.report.resumed);
  EXPECT_EQ(ReadFileBytes(image), bytes);
  EXPECT_EQ(BadBlocks(image + ".map", bytes.size()), "");
}

// A map written by hand or by another tool may cut a block inside a sector.
TEST(ImageCopierTest, AMapBlockThatStartsInsideASectorIsStillReadSectorBySector) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(4096);
  // The whole first sector is bad, but the map below calls its first 100 bytes finished. Only the
  // other 412 may be marked bad and zeroed; the 100 bytes in the image stay.
  FailingSource source(bytes, {{0, 512}});
  const std::string image = dir.File("card.img");
  ASSERT_TRUE(test::WriteFileBytes(image, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100)));
  ASSERT_TRUE(test::WriteFileBytes(image + ".map", [] {
    // The first line is the map's status line; the two blocks after it cover all 4096 bytes, 100
    // finished and 3996 untried.
    const std::string map = "0 ? 1\n0 100 +\n100 3996 ?\n";
    return std::vector<std::uint8_t>(map.begin(), map.end());
  }()));
  ImageCopier copier;
  ASSERT_EQ(CopySourceToImage(copier, source, nullptr, 512, 0, 0, image, nullptr), 0) << copier.report.problem;
  EXPECT_EQ(BadBlocks(image + ".map", bytes.size()), "100+412- ");
  std::vector<std::uint8_t> expected = bytes;
  std::fill(expected.begin() + 100, expected.begin() + 512, 0);
  EXPECT_EQ(ReadFileBytes(image), expected);
}

TEST(ImageCopierTest, AVolumeOfADiskWithLargeSectorsStartsAtItsFirstSector) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(64 * 4096);
  FailingSource source(bytes, {{10 * 4096 + 100, 1}});
  ImageCopier copier;
  const std::string image = dir.File("volume.img");
  // Sectors 8 to 47 of a disk with 64 sectors of 4096 bytes. The bad byte lies in sector 10, which
  // is sector 2 of the volume, hence position 8192 in the image.
  ASSERT_EQ(CopySourceToImage(copier, source, nullptr, 4096, 8, 40, image, nullptr), 0);
  std::vector<std::uint8_t> expected(bytes.begin() + 8 * 4096, bytes.begin() + 48 * 4096);
  std::fill(expected.begin() + 2 * 4096, expected.begin() + 3 * 4096, 0);
  EXPECT_EQ(ReadFileBytes(image), expected);
  EXPECT_EQ(BadBlocks(image + ".map", expected.size()), "8192+4096- ");  // positions in the image
  EXPECT_EQ(copier.report.unreadableSectors, 1u);

  ImageCopier past;
  // Sectors 60 to 64 are asked for, but the last one on the disk is 63, so the request is refused
  // instead of shortened.
  EXPECT_EQ(CopySourceToImage(past, source, nullptr, 4096, 60, 5, dir.File("past.img"), nullptr),
            kErrorInvalidParameter);
  EXPECT_FALSE(past.report.problem.empty());
}

TEST(ImageCopierTest, ADeviceThatGoesAwayStopsTheCopyWithItsCodeAndKeepsTheMapTrue) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(8 * 65536);
  FailingSource source(bytes, {});
  source.failWith = kErrorNotReady;
  // Three pieces can be read before the device goes; the other five, 327680 bytes from 196608 on,
  // have to stay untried. Marked bad, they would be reported as damage to the card.
  source.failFrom = 3 * 65536;
  ImageCopier copier;
  const std::string image = dir.File("card.img");
  EXPECT_EQ(CopySourceToImage(copier, source, nullptr, 512, 0, 0, image, nullptr), kErrorNotReady);
  EXPECT_EQ(BadBlocks(image + ".map", bytes.size()), "196608+327680? ");
  EXPECT_EQ(copier.report.unreadableSectors, 0u) << "a missing device is not a bad sector";
}

TEST(ImageCopierTest, AFailedWriteLeavesAMapThatCallsNothingReadThatIsNotInTheImage) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(8 * 65536);
  FailingSource source(bytes, {});
  ImageCopier copier;
  const std::string image = dir.File("card.img");
  // The file-size limit stands in for a full destination: writes past it fail with EFBIG.
  rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves the
  // write to fail with an error the copier can handle.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Starts from the old limits so that only the soft one is lowered; an ordinary user could not
  // raise the hard limit again.
  rlimit small = old;
  // The limit falls 1000 bytes into the fourth piece, so that piece can be written in part. The
  // map must still count it as untried from its start at 196608.
  small.rlim_cur = 3 * 65536 + 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Only kept here and checked after limit and handler are restored, as the limit applies to the
  // whole process.
  const std::int32_t rc = CopySourceToImage(copier, source, nullptr, 512, 0, 0, image, nullptr);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(copier.report.problem.empty());
  EXPECT_EQ(BadBlocks(image + ".map", bytes.size()), "196608+327680? ");
}

TEST(ImageCopierTest, TheTimeLeftWaitsFiveSecondsThenFollowsTheSpeed) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(20 * 65536);
  FailingSource source(bytes, {});
  ImageCopier copier;
  // Each piece takes one second on this clock: 64 KiB a second.
  static std::uint64_t now = 0;
  now = 0;
  // Each call moves the clock on by a second, so the numbers below hold as long as the copier
  // reads it once for each piece. now is static, which lets the lambda do without a capture.
  copier.clockMs = [] { return now += 1000; };
  copier.callback = StopAfter;
  Stop progress;
  ASSERT_EQ(CopySourceToImage(copier, source, nullptr, 512, 0, 0, dir.File("card.img"), &progress), 0);
  ASSERT_EQ(progress.secondsLeft.size(), 20u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(progress.secondsLeft[i], -1) << i;
  EXPECT_EQ(progress.secondsLeft[4], 15);  // five pieces in five seconds, fifteen to go
  EXPECT_EQ(progress.secondsLeft[8], 15) << "kept between estimates";
  // Ten pieces in ten seconds leave ten. One piece earlier eleven were left, yet the old value of
  // 15 was still shown.
  EXPECT_EQ(progress.secondsLeft[9], 10);
}

TEST(ImageCopierTest, TheImageIsNeverTheSourceOrSomethingOtherThanAFile) {
  test::TempDir dir;
  const std::string path = dir.File("disk.img");
  ASSERT_TRUE(test::WriteFileBytes(path, Pattern(65536)));
  // With a map in place the refusal cannot be the one for an existing image without a map. The
  // code expected is that for writing onto the source.
  ASSERT_TRUE(test::WriteFileBytes(path + ".map", {}));
  ImageCopier copier;
  EXPECT_EQ(CopyDeviceToImage(copier, path, 0, 0, path, nullptr), kErrorAccessDenied);
  EXPECT_EQ(ReadFileBytes(path), Pattern(65536));
  ImageCopier toFolder;
  // Permission to replace a file does not extend to a folder.
  toFolder.replaceExisting = true;
  EXPECT_EQ(CopyDeviceToImage(toFolder, path, 0, 0, dir.path(), nullptr), kErrorAccessDenied);
  EXPECT_FALSE(toFolder.report.problem.empty());
}

TEST(ImageDigestTest, TheDigestLineChecksWithSha256sumEvenForAnAwkwardName) {
  PALISADE_REQUIRE_TOOL("sha256sum");
  test::TempDir dir;
  // sha256sum writes a name with a backslash or a newline in escaped form and marks the line with
  // a leading backslash. Unescaped, the second name would break its digest line in two.
  for (const std::string name : {"plain.img", "back\\slash and\nnew line.img"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    ASSERT_TRUE(test::WriteFileBytes(path, Pattern(100000)));
    std::string hex;
    ASSERT_EQ(DigestOfFile(path, 100000, hex), 0);
    ASSERT_TRUE(test::WriteFileBytes(path + ".sha256", [&] {
      const std::string line = DigestLine(hex, name);
      return std::vector<std::uint8_t>(line.begin(), line.end());
    }()));
    std::string out;
    EXPECT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && sha256sum -c " + ShellQuote(name + ".sha256"), &out), 0)
        << out;
  }
}

}  // namespace
}  // namespace palisade
