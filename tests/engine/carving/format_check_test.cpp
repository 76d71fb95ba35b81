// The format check that judges files copied through file-system records: whole corpus files are
// sound, the same files with their second half taken by other data or cut short are damaged, and
// what the check cannot judge says so.
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/format_check.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

using palisade::test::TempDir;

// The second half (from a 1 KiB cluster boundary, or the middle of a file under 2 KiB) replaced
// by other bytes, as a fragmented deleted file reads when its clusters are taken to be consecutive.
std::vector<std::uint8_t> SecondHalfForeign(std::vector<std::uint8_t> bytes) {
  std::mt19937 gen(17);
  const std::size_t from = bytes.size() < 2048 ? bytes.size() / 2 : bytes.size() / 2 / 1024 * 1024;
  for (std::size_t i = from; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(gen());
  return bytes;
}

std::vector<std::uint8_t> CutShort(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 3 / 5)};
}

const char* Name(FormatVerdict v) {
  return v == FormatVerdict::kSound ? "sound" : v == FormatVerdict::kDamaged ? "damaged" : "not judged";
}

TEST(FormatCheck, WholeFilesAreSoundForeignOrMissingTailsAreDamaged) {
  struct Case {
    const char* file;
    const char* extension;
    bool foreignTailShows;  // false: the structure names sizes only, so foreign data inside passes
  };
  const Case cases[] = {
      {"jfif.jpg", "jpg", true},      {"exif.jpg", "JPG", true},      {"image.png", "png", true},
      {"image.gif", "gif", true},     {"image.tif", "tif", true},     {"image.psd", "psd", true},
      {"clip.mp4", "mp4", true},      {"clip.mov", "mov", true},      {"clip.3gp", "3gp", true},
      {"clip.mkv", "mkv", true},      {"clip.flv", "flv", true},      {"clip.mxf", "mxf", true},
      {"archive.zip", "zip", true},   {"document.docx", "docx", true}, {"workbook.xlsx", "xlsx", true},
      {"member.txt.gz", "gz", true},  {"archive.7z", "7z", true},     {"tables.db", "db", false},
      {"document.doc", "doc", false}, {"program.exe", "exe", false},  {"tone.mmf", "mmf", false},
      {"tone.ogg", "ogg", true},      {"tone.flac", "flac", true},    {"tone.m4a", "m4a", true},
      {"document.ps", "ps", true},    {"member.txt.xz", "xz", true},  {"tone.aiff", "aiff", false},
      {"image.webp", "webp", false},  {"image.heic", "heic", false},  {"image.icns", "icns", false},
      {"font.woff", "woff", false},   {"stripped.jpg", "jpg", true},  {"tone-id3v1.mp3", "mp3", false},
      {"archive.rar", "rar", false},
      {"clip.lrv", "lrv", false},     {"clip.thm", "thm", true},      {"image.avif", "avif", false},
      {"book.epub", "epub", true},    {"slides.odp", "odp", true},    {"image.jxl", "jxl", false},
      {"image-box.jxl", "jxl", false}, {"image.djvu", "djvu", false}, {"document.djvu", "djvu", false},
      {"image.psb", "psb", false},    {"tone-wb.amr", "amr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = ReadCorpus(c.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_STREQ(Name(CheckFormat(c.extension, bytes)), "sound");
    EXPECT_STREQ(Name(CheckFormat(c.extension, CutShort(bytes))), "damaged");
    if (c.foreignTailShows) {
      EXPECT_STREQ(Name(CheckFormat(c.extension, SecondHalfForeign(bytes))), "damaged");
    }
  }
}

TEST(FormatCheck, WhatCannotBeJudgedIsNotCalledDamaged) {
  const auto png = ReadCorpus("image.png");
  const auto noise = RandomBytes(4096, 3);
  EXPECT_EQ(CheckFormat("dat", noise), FormatVerdict::kNotJudged);   // no format to check
  EXPECT_EQ(CheckFormat("jpg", png), FormatVerdict::kNotJudged);     // misnamed, not damaged
  EXPECT_EQ(CheckFormat("wav", ReadCorpus("tone.wav")), FormatVerdict::kNotJudged);  // no walk
  EXPECT_EQ(CheckFormat("png", {}), FormatVerdict::kNotJudged);
  // A break inside the run known to lie together is no sign of foreign clusters; past it, it is.
  const auto jpg = ReadCorpus("jfif.jpg");
  const auto foreign = SecondHalfForeign(jpg);
  EXPECT_EQ(CheckFormat("jpg", foreign, jpg.size()), FormatVerdict::kNotJudged);
  EXPECT_EQ(CheckFormat("jpg", foreign, 1024), FormatVerdict::kDamaged);
  // Zeros after the structure's end are slack, not foreign data.
  auto padded = png;
  padded.resize(png.size() + 700, 0);
  EXPECT_EQ(CheckFormat("png", padded), FormatVerdict::kSound);
  auto trailing = png;
  trailing.push_back(0x42);
  EXPECT_EQ(CheckFormat("png", trailing), FormatVerdict::kDamaged);
  // Streams chained one after another are one sound Ogg file; blank lines and a comment after an
  // XML document's root element belong to it.
  auto chained = ReadCorpus("tone.ogg");
  const auto song = chained;
  chained.insert(chained.end(), song.begin(), song.end());
  EXPECT_EQ(CheckFormat("ogg", chained), FormatVerdict::kSound);
  const std::string xml = "<?xml version=\"1.0\"?>\n<a><b/></a>\n\n<!-- written by hand -->\n";
  EXPECT_EQ(CheckFormat("xml", std::vector<std::uint8_t>(xml.begin(), xml.end())), FormatVerdict::kSound);
}

TEST(FormatCheck, FilesOnDiskAreReadInPieces) {
  TempDir dir;
  // A PNG with a 300 KB text chunk after its header: larger than the reading window, so the walk
  // reaches its later chunks in other pieces.
  const auto png = ReadCorpus("image.png");
  std::vector<std::uint8_t> big(png.begin(), png.begin() + 33);
  const std::uint32_t text = 300000;
  for (const int shift : {24, 16, 8, 0}) big.push_back(static_cast<std::uint8_t>(text >> shift));
  big.insert(big.end(), {'t', 'E', 'X', 't'});
  big.resize(big.size() + text + 4, 'x');
  big.insert(big.end(), png.begin() + 33, png.end());
  for (const auto& [name, bytes, verdict] :
       {std::tuple{"big.png", big, FormatVerdict::kSound}, std::tuple{"cut.png", CutShort(big), FormatVerdict::kDamaged},
        std::tuple{"whole.jpg", ReadCorpus("jfif.jpg"), FormatVerdict::kSound}}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    ASSERT_TRUE(palisade::test::WriteFileBytes(path, bytes));
    EXPECT_EQ(CheckFormatOfFile(std::string(name).substr(std::string(name).find('.') + 1), path), verdict);
  }
  EXPECT_EQ(CheckFormatOfFile("jpg", dir.File("missing.jpg")), FormatVerdict::kNotJudged);
}

}  // namespace
}  // namespace palisade::carving::test
