// Where streams without an end marker stop: program streams back to back (a muxer writes no
// end code), camera transport streams whose packets' arrival times break off, and bare JPEG XL
// codestreams, sized by their frames' tables of contents.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/signature_table.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

using palisade::test::TempDir;

// Carves every unit of the image as the professional pass does: start unit -> name and size.
std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> Carve(const std::vector<std::uint8_t>& image) {
  TempDir temp;
  std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> carved;
  for (const auto& [start, r] : CarveImage(image, temp)) carved[start] = {std::string(r.Name()), r.size};
  return carved;
}

std::string At(std::uint64_t unit, const char* extension) { return std::to_string(unit) + "." + extension; }

TEST(StreamEnds, ProgramStreamsBackToBackEachEndWhereTheNextOnesClockStartsAgain) {
  const auto vob = ReadCorpus("clip.mpg");  // ffmpeg's VOB muxer: 2048-byte packs, no end code
  ASSERT_EQ(vob.size() % 2048, 0u);
  DiskBuilder b;
  b.Noise(2, 1);
  const std::uint64_t first = b.Place(vob);
  const std::uint64_t second = b.Place(vob);
  b.Noise(2, 2);
  const auto carved = Carve(b.Finish());
  ASSERT_EQ(carved.count(first), 1u);
  EXPECT_EQ(carved.at(first), std::make_pair(At(first, "mpeg"), std::uint64_t{vob.size()}));
  ASSERT_EQ(carved.count(second), 1u);
  EXPECT_EQ(carved.at(second).second, vob.size());
}

// A camera's stream from the corpus's transport stream: each 188-byte packet behind a 4-byte
// arrival time, `step` ticks apart from `firstTime` on, the first packet's association table as a
// camera writes it (two programs, stream id 0) and its time zero.
std::vector<std::uint8_t> CameraStream(std::uint32_t firstTime, std::uint32_t step, bool cameraStart = true) {
  const auto ts = ReadCorpus("clip.ts");
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 188 <= ts.size(); i += 188) {
    const std::uint32_t time = cameraStart && i == 0 ? 0 : (firstTime + static_cast<std::uint32_t>(i / 188) * step) & 0x3FFFFFFF;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(time >> shift));
    out.insert(out.end(), ts.begin() + static_cast<std::ptrdiff_t>(i), ts.begin() + static_cast<std::ptrdiff_t>(i + 188));
  }
  if (cameraStart) {
    const std::uint8_t pat[] = {0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00};
    std::copy(std::begin(pat), std::end(pat), out.begin() + 4);
  }
  return out;
}

TEST(StreamEnds, CameraStreamEndsWhereItsPacketsArrivalTimesBreakOff) {
  // The middle of another recording right after the clip (written over a deleted one): its
  // packets are sound, their times far from the clip's.
  const auto clip = CameraStream(1000, 1500);
  auto other = CameraStream(700'000'000, 1500, false);
  other.erase(other.begin(), other.begin() + 192 * 40);
  // A clip whose arrival times wrap past 2^30 (steps of 0.27 s here) is one stream all the same.
  const auto wrapping = CameraStream(1000, 7'200'000);
  DiskBuilder b;
  b.Noise(2, 3);
  std::vector<std::uint8_t> joined = clip;
  joined.insert(joined.end(), other.begin(), other.end());
  const std::uint64_t first = b.Place(joined);
  b.Noise(3, 4);
  const std::uint64_t second = b.Place(wrapping);
  b.Noise(3, 5);
  const auto carved = Carve(b.Finish());
  ASSERT_EQ(carved.count(first), 1u);
  EXPECT_EQ(carved.at(first), std::make_pair(At(first, "mts"), std::uint64_t{clip.size()}));
  ASSERT_EQ(carved.count(second), 1u);
  EXPECT_EQ(carved.at(second), std::make_pair(At(second, "mts"), std::uint64_t{wrapping.size()}));
}

// A bare codestream's frames give its length; two back to back are two files.
TEST(StreamEnds, BareJpegXlCodestreamsEndWithTheirLastFrameAndEndNoOtherFile) {
  const auto jxl = ReadCorpus("image.jxl");
  DiskBuilder b;
  b.Noise(2, 6);
  const std::uint64_t first = b.Place(jxl);
  const std::uint64_t second = b.Place(jxl);
  b.Noise(3, 7);
  const std::uint64_t png = b.Place(ReadCorpus("image.png"));
  b.Zeros(2);
  const auto image = b.Finish();
  const auto carved = Carve(image);
  for (const std::uint64_t start : {first, second}) {
    ASSERT_EQ(carved.count(start), 1u);
    EXPECT_EQ(carved.at(start), std::make_pair(At(start, "jxl"), std::uint64_t{jxl.size()}));
  }
  EXPECT_EQ(carved.count(png), 1u);
  // While another file is sized, the two bytes of a bare codestream are no header.
  MemoryDisk disk(image);
  disk.ctx.seekingEnd = true;
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(first), 512).type, NoType);
}

}  // namespace
}  // namespace palisade::carving::test
