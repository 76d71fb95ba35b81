// The kinds told apart by what their structure holds: songs and a camera's side files among
// MP4 files and JPEGs, documents among ZIP archives, large Photoshop documents, and still
// pictures whose mark is short (a bare JPEG XL codestream) or long (its container, DjVu).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/matches_extension.h"
#include "engine/carving/signature_table.h"
#include "engine/carving/structure_walk.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

FileTypeId RecogniseFile(const std::vector<std::uint8_t>& file) {
  DiskBuilder builder;
  builder.Place(file);
  MemoryDisk image(builder.Finish());
  return RecogniseUnit(image.ctx, image.At(0), 512).type;
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::vector<std::uint8_t> IsoBox(const std::string& type, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> box;
  PutBe32(box, static_cast<std::uint32_t>(8 + body.size()));
  box.insert(box.end(), type.begin(), type.end());
  box.insert(box.end(), body.begin(), body.end());
  return box;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Track {
  std::string handler;  // vide, soun
  std::string name;
  std::uint32_t width;
};

// A track: its header (version 0, the width at 76 of its body, 16.16 fixed) and its media's handler.
std::vector<std::uint8_t> TrackBox(const Track& t) {
  std::vector<std::uint8_t> tkhd(84, 0);
  tkhd[76] = static_cast<std::uint8_t>(t.width >> 8), tkhd[77] = static_cast<std::uint8_t>(t.width);
  std::vector<std::uint8_t> hdlr(8, 0);
  hdlr.insert(hdlr.end(), t.handler.begin(), t.handler.end());
  hdlr.resize(hdlr.size() + 12, 0);
  hdlr.insert(hdlr.end(), t.name.begin(), t.name.end());
  hdlr.push_back(0);
  return IsoBox("trak", Join({IsoBox("tkhd", tkhd), IsoBox("mdia", IsoBox("hdlr", hdlr))}));
}

// An MP4 file: its type box, then the media data and the movie box in the order given.
std::vector<std::uint8_t> Movie(const std::string& brand, std::initializer_list<Track> tracks, bool movieFirst,
                                std::size_t mediaBytes = 2000) {
  std::vector<std::uint8_t> ftypBody(brand.begin(), brand.end());
  ftypBody.resize(8, 0);
  ftypBody.insert(ftypBody.end(), brand.begin(), brand.end());
  std::vector<std::uint8_t> moovBody;
  for (const Track& t : tracks) {
    const auto trak = TrackBox(t);
    moovBody.insert(moovBody.end(), trak.begin(), trak.end());
  }
  const auto moov = IsoBox("moov", moovBody);
  const auto mdat = IsoBox("mdat", RandomBytes(mediaBytes, 5));
  return movieFirst ? Join({IsoBox("ftyp", ftypBody), moov, mdat}) : Join({IsoBox("ftyp", ftypBody), mdat, moov});
}

TEST(FamilyRecognisers, TellSongsAndCameraCopiesFromVideoByTheirTracks) {
  const Track camera{"vide", "GoPro AVC  ", 848};
  const Track cameraFull{"vide", "GoPro AVC  ", 1920};
  const Track editor{"vide", "VideoHandler", 640};
  const Track sound{"soun", "SoundHandler", 0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    FileTypeId type;
  };
  const Case cases[] = {
      {"sound only, movie box after 300 KB of media", Movie("isom", {sound}, false, 300000), kTypeM4a},
      {"sound only, movie box first", Movie("mp42", {sound}, true), kTypeM4a},
      {"picture and sound", Movie("isom", {editor, sound}, false), kTypeMp4},
      {"camera's low-resolution copy", Movie("mp41", {camera, sound}, false), kTypeLrv},
      {"camera's full recording", Movie("mp41", {cameraFull, sound}, false), kTypeMp4},
      {"small video of another program", Movie("mp41", {editor}, true), kTypeMp4},
      {"no tracks at all", Movie("isom", {}, true), kTypeMp4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecogniseFile(c.file), c.type);
  }
  // A movie box past the end of the disk (the media data's size names more than is there)
  // leaves the plain type.
  auto cut = Movie("isom", {sound}, false, 3000);
  cut.resize(cut.size() - TrackBox(sound).size() - 8);
  EXPECT_EQ(RecogniseFile(cut), kTypeMp4);
}

// Offset of the first occurrence of `what` in bytes.
std::size_t Find(const std::vector<std::uint8_t>& bytes, const std::string& what) {
  const auto it = std::search(bytes.begin(), bytes.end(), what.begin(), what.end(),
                              [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

TEST(FamilyRecognisers, KnowACameraThumbnailByItsMakeAndSize) {
  const auto thm = ReadCorpus("clip.thm");
  ASSERT_EQ(RecogniseFile(thm), kTypeThm);
  // The frame header's width (160) one pixel wider; the Make entry made a Software one.
  auto wider = thm;
  const std::size_t sof = Find(wider, "\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  ASSERT_EQ(wider[sof + 8], 160);
  wider[sof + 8] = 161;
  EXPECT_EQ(RecogniseFile(wider), kTypeJpg);
  auto noMake = thm;
  const std::size_t make = Find(noMake, std::string("\x01\x0F\x00\x02", 4));
  ASSERT_NE(make, std::string::npos);
  noMake[make + 1] = 0x31;
  EXPECT_EQ(RecogniseFile(noMake), kTypeJpg);
}

TEST(FamilyRecognisers, KnowDocumentPackagesByTheirStoredFirstMember) {
  const auto epub = ReadCorpus("book.epub");
  ASSERT_EQ(RecogniseFile(epub), kTypeEpub);
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"deflated", 8, 8},                            // the first member's method
      {"a sizes that disagree", 22, 0x15},           // its stored and full sizes differ
      {"named otherwise", 30 + 7, 'S'},              // "mimetypS"
      {"another kind", 30 + 8 + 12, 'X'},            // "application/Xpub+zip"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = epub;
    changed[c.offset] = c.value;
    EXPECT_EQ(RecogniseFile(changed), kTypeZip);
  }
}

TEST(FamilyRecognisers, TellStillPicturesFromTheirLookAlikes) {
  auto psd = ReadCorpus("image.psb");
  ASSERT_EQ(RecogniseFile(psd), kTypePsb);
  psd[5] = 1;  // version 1
  EXPECT_EQ(RecogniseFile(psd), kTypePsd);
  auto djvu = ReadCorpus("image.djvu");
  ASSERT_EQ(RecogniseFile(djvu), kTypeDjvu);
  djvu[15] = 'X';  // form DJVX
  EXPECT_EQ(RecogniseFile(djvu), NoType);
  auto box = ReadCorpus("image-box.jxl");
  ASSERT_EQ(RecogniseFile(box), kTypeJxl);
  box[23] = 'X';  // brand "jxX"
  EXPECT_EQ(RecogniseFile(box), NoType);
}

// A deleted file's record keeps its name: a song saved as .mp4, a camera's thumbnail as .jpg, a
// book as .zip or a large document as .psd is what its name says all the same.
TEST(FamilyRecognisers, SubKindsMatchTheNamesOfTheirFamily) {
  struct Case {
    const char* file;
    const char* extension;
    bool matches;
  };
  const Case cases[] = {
      {"tone-isom.m4a", "mp4", true}, {"clip.lrv", "mp4", true},   {"clip.thm", "jpg", true},
      {"book.epub", "zip", true},     {"slides.odp", "zip", true}, {"image.psb", "psd", true},
      {"image.png", "jpg", false},    {"clip.thm", "png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as ." + c.extension);
    DiskBuilder builder;
    builder.Place(ReadCorpus(c.file));
    MemoryDisk disk(builder.Finish());
    EXPECT_EQ(MatchesExtension(disk.At(0), 512, c.extension, &disk.reader, 512, 0), c.matches);
  }
}

// Two bytes mark a bare codestream: its headers must do the rest, or sensor data and compressed
// streams would be cut at every chance pair.
TEST(FamilyRecognisers, ClaimFewRandomUnitsThatBeginAsABareCodestream) {
  int claimed = 0;
  constexpr int kUnits = 20000;
  for (int seed = 0; seed < kUnits; ++seed) {
    auto unit = RandomBytes(512, static_cast<std::uint32_t>(seed));
    unit[0] = 0xFF, unit[1] = 0x0A;
    claimed += RecogniseFile(unit) == kTypeJxl;
  }
  EXPECT_LT(claimed, kUnits / 250) << claimed << " of " << kUnits;  // 0.19 % when written
}

TEST(FamilyRecognisers, ClaimTheBareCodestreamsOfSeveralEncoderSettings) {
  PALISADE_REQUIRE_TOOL("cjxl");
  PALISADE_REQUIRE_TOOL("convert");
  palisade::test::TempDir dir;
  // (Not "--group_order=1": a table of contents in another order is entropy coded, not followed.)
  const char* const settings[] = {"-d 1", "-d 0", "-q 100", "-d 2 -e 3", "-d 1 -p", "--progressive_dc=1", "-e 1"};
  const char* const sizes[] = {"64x48", "300x200", "1000x700"};
  for (const char* size : sizes) {
    const std::string png = dir.File(std::string("p") + size + ".png");
    ASSERT_EQ(palisade::test::RunCommand("convert -size " + std::string(size) + " plasma:fractal " + png), 0);
    for (const char* s : settings) {
      SCOPED_TRACE(std::string(size) + " " + s);
      const std::string out = dir.File("t.jxl");
      ASSERT_EQ(palisade::test::RunCommand("cjxl --quiet " + png + " " + out + " " + s), 0);
      const auto file = palisade::test::ReadFileBytes(out);
      EXPECT_EQ(RecogniseFile(file), kTypeJxl);
      // Its frames' tables of contents give its length.
      WalkSource src(file);
      const Walk walk = WalkJxl(src);
      EXPECT_EQ(walk.outcome, Walk::Outcome::kEnd);
      EXPECT_EQ(walk.length, file.size());
    }
  }
}

}  // namespace
}  // namespace palisade::carving::test
