// Header recognition on real files, on the edge cases that tell a format from its look-alikes, and
// the tests the file-system engines use.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/byte_order.h"
#include "engine/carving/matches_extension.h"
#include "engine/carving/signature_table.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

// Puts the file at the start of a memory disk and types it from its first 512 bytes. The whole
// file goes on the disk and not just those bytes, because a recogniser may read on through the
// context: an OLE2 header or a ZIP's first member does not tell by itself which kind of document
// follows.
FileTypeId RecogniseFirstUnit(const std::vector<std::uint8_t>& file, bool tsFlag = false) {
  DiskBuilder builder;
  builder.Place(file);
  MemoryDisk image(builder.Finish());
  image.ctx.tsFlag = tsFlag;
  return RecogniseUnit(image.ctx, image.At(0), 512).type;
}

TEST(SignatureTable, HasItsRowsInOrderWithTypeNamesFromFirstRows) {
  const auto table = SignatureTable();
  // The table is the sum of its blocks, with the text rows as the last one. A row added to a block
  // without raising that block's count fails here, before the loops below use the counts as
  // borders between blocks.
  ASSERT_EQ(table.size(), kSignatureRowCount + kAddedRowCount + kFamilyRowCount + kMoreAddedRowCount + kUserRowCount + kTextRowCount);
  // Text is what no typed format claims: its rows come last.
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(table[i].format->recognise == &RecogniseText, i >= table.size() - kTextRowCount) << table[i].extension;
  // Both ends of the first block are pinned by name, so a row slipped in at its front or past its
  // end shows up even when the counts were raised to match.
  EXPECT_EQ(table.front().extension, "mpeg");
  EXPECT_EQ(table[kSignatureRowCount - 1].extension, "ttf");
  EXPECT_EQ(FirstRowOfType(kTypeDoc)->extension, "doc");
  EXPECT_EQ(FirstRowOfType(kTypeXlsx)->extension, "xlsx");
  // The first row with a type gives the type its name, so the order of rows matters: moving
  // another row of this type above the rmvb row would change the name it goes by.
  EXPECT_EQ(FirstRowOfType(kTypeRm)->extension, "rmvb");
  EXPECT_EQ(FirstRowOfType(kTypeHeic)->extension, "heic");
  // NoType has no row and the answer is a null pointer, so a caller that may hold NoType has to
  // test the result before it reads an extension from it.
  EXPECT_EQ(FirstRowOfType(NoType), nullptr);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SignatureRow& row = table[i];
    SCOPED_TRACE(std::string(row.extension));
    // The added kinds come after the 84 rows, with ids after NoType.
    EXPECT_EQ(i < kSignatureRowCount, row.type < NoType);
    const bool carved = row.format->findLength != nullptr;
    // These four types are recognised but have no length finder, so a header of theirs gets a type
    // and no file can be sized from it.
    const bool notCarved = row.type == kTypeExe || row.type == kTypeDll || row.type == kTypeSys || row.type == kTypeGho;
    // With two booleans, unequal means exactly one is true: a row either finds lengths or is one
    // of the four exceptions. A new kind without a length finder must be added to the list above,
    // and one of the four that gains a finder must leave it.
    EXPECT_NE(carved, notCarved);
  }
}

struct CorpusCase {
  // Relative to the folder the test reads from: the made corpus in one test, the external samples
  // in another, where a name may climb out with "../".
  const char* file;
  FileTypeId type;
};

TEST(Recognisers, ClaimRealFilesAsTheirType) {
  const CorpusCase cases[] = {
      {"archive.7z", kType7z},       {"archive.zip", kTypeZip},      {"cabinet.cab", kTypeCab},
      {"clip.3gp", kType3gp},        {"clip.avi", kTypeAvi},         {"clip.flv", kTypeFlv},
      {"clip.mkv", kTypeMkv},        {"clip.mov", kTypeMov},         {"clip.mp4", kTypeMp4},
      {"clip.mpg", kTypeMpeg},       {"clip.mxf", kTypeMxf},         {"clip.rm", kTypeRm},
      {"clip.swf", kTypeSwf},        {"clip.ts", kTypeTs},           {"clip.wmv", kTypeWmv},
      {"document.doc", kTypeDoc},    {"document.docx", kTypeDocx},   {"document.pdf", kTypePdf},
      {"exif.jpg", kTypeJpg},        {"jfif.jpg", kTypeJpg},         {"font.ttf", kTypeTtf},
      {"image.bmp", kTypeBmp},       {"image.gif", kTypeGif},        {"image.ico", kTypeIco},
      {"image.png", kTypePng},       {"image.psd", kTypePsd},        {"image.tif", kTypeTif},
      {"member.txt.gz", kTypeGz},    {"program.exe", kTypeExe},      {"slides.ppt", kTypePpt},
      {"slides.pptx", kTypePptx},    {"tables.db", kTypeDb},         {"tone.mmf", kTypeMmf},
      {"tone.mp3", kTypeMp3},        {"tone.wav", kTypeWav},         {"workbook.xls", kTypeXls},
      {"workbook.xlsx", kTypeXlsx},  {"tone.ogg", kTypeOgg},         {"tone.flac", kTypeFlac},
      {"tone.m4a", kTypeM4a},        {"tone.aiff", kTypeAiff},       {"image.webp", kTypeWebp},
      {"image.heic", kTypeHeic},     {"image.icns", kTypeIcns},      {"document.ps", kTypePs},
      {"member.txt.xz", kTypeXz},    {"font.woff", kTypeWoff},      {"stripped.jpg", kTypeJpg},
      {"tone-id3v1.mp3", kTypeMp3},  {"archive.rar", kTypeRar},
      {"tone-isom.m4a", kTypeM4a},   {"clip.lrv", kTypeLrv},         {"clip.thm", kTypeThm},
      {"image.avif", kTypeAvif},     {"book.epub", kTypeEpub},       {"slides.odp", kTypeOdp},
      {"image.jxl", kTypeJxl},       {"image-box.jxl", kTypeJxl},    {"image.djvu", kTypeDjvu},
      {"document.djvu", kTypeDjvu},  {"image.psb", kTypePsb},        {"tone-wb.amr", kTypeAmr},
  };
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = ReadCorpus(c.file);
    // An unreadable fixture gives an empty vector. Stopping here reports it as such, where going
    // on would show it as a wrong type. ASSERT leaves the whole test, so the cases after it do not
    // run.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(RecogniseFirstUnit(file), c.type);
  }
}

// The RAR5 fixture is written by our own script from the format's published layout: another
// reader must take it as a sound archive, or the tests on it prove nothing.
TEST(Recognisers, TheMadeRar5IsASoundArchiveToAnotherReader) {
  PALISADE_REQUIRE_TOOL("bsdtar");
  palisade::test::TempDir out;
  ASSERT_EQ(palisade::test::RunCommand("bsdtar -x -C " + palisade::test::ShellQuote(out.File("")) + " -f " +
                                       palisade::test::ShellQuote(CorpusFile("archive.rar"))),
            0);
  const auto member = palisade::test::ReadFileBytes(out.File("member.txt"));
  // The size is asserted before the text is compared, because the next check takes 38 characters
  // from the start and would run past the end of a shorter member.
  ASSERT_EQ(member.size(), 1560u);
  EXPECT_EQ(std::string(member.begin(), member.begin() + 38), "Palisade carving corpus archive member");
  EXPECT_EQ(palisade::test::ReadFileBytes(out.File("noise.bin")).size(), 3000u);
  std::string listing;
  // A second reader is a bonus and not a condition: "command -v" succeeds only where lsar is
  // installed, and elsewhere the test rests on bsdtar alone. What lsar prints is kept to explain a
  // failure.
  if (palisade::test::RunCommand("command -v lsar >/dev/null") == 0) {
    EXPECT_EQ(palisade::test::RunCommand("lsar -t " + palisade::test::ShellQuote(CorpusFile("archive.rar")), &listing), 0)
        << listing;
  }
}

TEST(Recognisers, ClaimExternalSamplesOfFormatsWithoutAMadeFixture) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const std::string dir = palisade::test::ExternalTestDataDir() + "/file-type-fixtures/";
  // Expected types follow the content and not the file name: the .jar is expected as a plain ZIP,
  // since it is one and has no type of its own here, and the .aif takes the type whose made
  // fixture ends in .aiff.
  const CorpusCase cases[] = {
      {"fixture.mid", kTypeMid},   {"fixture.rar", kTypeRar},           {"fixture-sample.pst", kTypePst},
      {"fixture.swf", kTypeSwf},   {"fixture.ogg", kTypeOgg},           {"fixture.flac", kTypeFlac},
      {"fixture.m4a", kTypeM4a},   {"fixture-mif1.heic", kTypeHeic},    {"fixture.aif", kTypeAiff},
      {"fixture.amr", kTypeAmr},   {"fixture.webp", kTypeWebp},         {"fixture.icns", kTypeIcns},
      {"fixture.tar.xz", kTypeXz}, {"fixture.chm", kTypeChm},           {"fixture.ps", kTypePs},
      {"fixture.woff", kTypeWoff}, {"fixture-imovie.mp4", kTypeMp4},    {"fixture.wav", kTypeWav},
      {"fixture.rtf", kTypeRtf},   {"fixture.xml", kTypeXml},           {"fixture.jpg", kTypeJpg},
      {"../camera-raw-samples/GoPro.jpg", kTypeJpg},
      {"fixture.webm", kTypeWebm}, {"fixture.mkv", kTypeMkv},
      {"fixture.epub", kTypeEpub}, {"fixture.odt", kTypeOdt},           {"fixture.ods", kTypeOds},
      {"fixture.jar", kTypeZip},   {"../camera-raw-samples/JXL2.jxl", kTypeJxl},
      {"../camera-raw-samples/QuickTime.heic", kTypeHeic},
  };
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = palisade::test::ReadFileBytes(dir + c.file);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(RecogniseFirstUnit(file), c.type);
  }
}

// One unit of 512 bytes, zero except the bytes given at their offsets.
struct Patch {
  std::size_t offset;
  // A patch written as a plain literal ends at its first zero byte, since it is converted from a C
  // string. Patches with zeros inside are therefore built with Bytes.
  std::string bytes;
};
// Patches are copied in the order given, so a later one overwrites an earlier one where they
// overlap. Nothing checks the bounds: offset plus length must stay within 512, as with the second
// MP3 header, which ends at 417 + 4 = 421.
std::vector<std::uint8_t> Unit(std::initializer_list<Patch> patches) {
  std::vector<std::uint8_t> unit(512, 0);
  for (const Patch& p : patches) std::memcpy(unit.data() + p.offset, p.bytes.data(), p.bytes.size());
  return unit;
}
// Takes ints so that characters and values above 0x7F can stand in one list without a narrowing
// error. Zero bytes are kept, because the string is built by push_back and carries its own length.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Many refused units are an accepted one with a small change, so a case shows which field decided.
// An icon with one entry has a directory of 6 + 16 = 22 bytes: an image at 0x16 passes, one at
// 0x17 does not. A bitmap's pixels may start right after its headers, 14 + 108 = 122, but not at
// 100 when the headers take 14 + 124 = 138.
TEST(Recognisers, TellFormatsFromTheirLookAlikes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> unit;
    FileTypeId type;
  };
  // The library and system cases put this signature at 0x80, the offset stored at 0x3C, and set
  // the flags 22 bytes further on: 0x2002 is an executable library, 0x3002 adds the system bit,
  // and flags of zero are refused. In the case placed at 0x1F0 the flags would lie at 496 + 22 =
  // 518, outside the unit.
  const std::string pe = Bytes({'P', 'E', 0, 0});
  // A baseline frame header of one component, 16 by 16, and the scan header after it.
  const std::string sof = Bytes({0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0});
  // MPEG 1 layer III, 128 kbit/s at 44.1 kHz: frames of 417 bytes.
  const std::string mp3Frame = Bytes({0xFF, 0xFB, 0x90, 0x64});
  // A file header (type 2) with a sound checksum where the main header must be.
  const std::string rar5FileFirst = [] {
    // Four bytes are kept for the checksum, then come the header size 3, which counts the bytes
    // after it, the type 2 and two zero fields.
    std::string block = Bytes({0, 0, 0, 0, 3, 2, 0, 0});
    // The checksum covers the header from its size byte on and not its own four bytes, so it is
    // taken over the last four of the eight. Were it wrong, the unit could be refused for that
    // alone and the case would say nothing about the header type.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(block.data() + 4), 4));
    // Stored low byte first, as the format keeps its integers.
    for (int i = 0; i < 4; ++i) block[static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
    return block;
  }();
  // In the JPEG cases the next segment's offset follows from the length before it, which counts
  // its own two bytes but not the marker. A table segment of length 0x43 after the two opening
  // bytes ends at 2 + 2 + 67 = 71, so sof goes there; with two tables, 0x84 leads to 136 and the
  // second table's number sits at 71. Change a length and the offset must move with it, or the
  // unit is refused for a reason other than the one its name gives.
  const Case cases[] = {
      {"jpeg with a quantisation table first", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0, 0x43, 0x00})}, {71, sof}}),
       kTypeJpg},
      {"jpeg with two quantisation tables in one segment",
       Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0, 0x84, 0x00})}, {71, Bytes({0x01})}, {136, sof}}), kTypeJpg},
      {"jpeg whose quantisation tables do not fill their segment",
       Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0, 0x44, 0x00})}, {72, sof}}), NoType},
      {"jpeg quantisation table numbered 4", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0, 0x43, 0x04})}, {71, sof}}),
       NoType},
      {"jpeg with a huffman table first",
       Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xC4, 0, 0x14, 0x00, 0, 1})}, {24, sof}}), kTypeJpg},
      {"jpeg huffman table of no codes", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xC4, 0, 0x13, 0x00})}, {23, sof}}), NoType},
      {"jpeg with a comment first", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xFE, 0, 5, 'a', 'b', 'c'})}, {9, sof}}),
       kTypeJpg},
      {"jpeg with an adobe segment first", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xEE, 0, 7})}, {6, "Adobe"}, {11, sof}}),
       kTypeJpg},
      {"jpeg application segment without its name", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xE2, 0, 4, 0x01})}, {8, sof}}),
       NoType},
      {"jpeg whose frame header counts five components",
       Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 23, 8, 0, 16, 0, 16, 5})}}), NoType},
      {"jpeg restart interval of three bytes", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xDD, 0, 5, 0, 1, 0})}}), NoType},
      {"jpeg whose second segment is no marker", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xFE, 0, 4, 'a', 'b', 0x12})}}),
       NoType},
      {"jpeg that scans before any table", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0})}}),
       NoType},
      {"jpeg segment without a length", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0, 1})}}), NoType},
      {"jpeg extension marker first", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xF7, 0, 5, 'a', 'b', 'c'})}, {9, sof}}), NoType},
      {"jpeg jfif", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xE0})}, {6, "JFIF"}}), kTypeJpg},
      {"jpeg exif segment named jfif", Unit({{0, Bytes({0xFF, 0xD8, 0xFF, 0xE1})}, {6, "JFIF"}}), NoType},
      {"gif 89a", Unit({{0, "GIF89a"}}), kTypeGif},
      {"gif upper-case letter", Unit({{0, "GIF89A"}}), NoType},
      {"rar 4", Unit({{0, Bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00})}}), kTypeRar},
      {"rar 5 whose main header checksum fails",
       Unit({{0, Bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00, 0x33, 0x1A, 0xC5, 0x32, 3, 1, 0, 0})}}), NoType},
      {"rar 5 that opens with a file header",
       Unit({{0, Bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00})}, {8, rar5FileFirst}}), NoType},
      {"mp3 frame that no frame follows", Unit({{0, Bytes({0xFF, 0xFB, 0x90, 0x64})}}), NoType},
      {"mp3 frames", Unit({{0, mp3Frame}, {417, mp3Frame}}), kTypeMp3},
      {"mpeg audio frames of layer ii", Unit({{0, Bytes({0xFF, 0xFD, 0x90, 0x64})}, {417, Bytes({0xFF, 0xFD, 0x90, 0x64})}}),
       NoType},
      {"mp3 frame with the reserved emphasis", Unit({{0, Bytes({0xFF, 0xFB, 0x90, 0x66})}, {417, Bytes({0xFF, 0xFB, 0x90, 0x66})}}),
       NoType},
      {"id3v2 with a size byte of 80", Unit({{0, Bytes({'I', 'D', '3', 3, 0, 0, 0, 0x80, 0, 0})}}), NoType},
      {"mpeg audio frame", Unit({{0, Bytes({0xFF, 0xFD, 0xE4, 0x00})}}), kTypeMp2},
      {"mpeg pack without system header", Unit({{0, Bytes({0, 0, 1, 0xBA})}}), NoType},
      {"swf compressed", Unit({{0, "CWS"}, {3, Bytes({10})}}), kTypeSwf},
      {"swf uncompressed version 8", Unit({{0, "FWS"}, {3, Bytes({8})}}), kTypeSwf},
      {"swf uncompressed version 61", Unit({{0, "FWS"}, {3, Bytes({61})}}), NoType},
      {"ogg first page", Unit({{0, Bytes({'O', 'g', 'g', 'S', 0, 2})}}), kTypeOgg},
      {"ogg page that continues a stream", Unit({{0, Bytes({'O', 'g', 'g', 'S', 0, 0})}}), NoType},
      {"ogg first page numbered 1", Unit({{0, Bytes({'O', 'g', 'g', 'S', 0, 2})}, {18, Bytes({1})}}), NoType},
      {"m4a brand", Unit({{0, Bytes({0, 0, 0, 0x1C})}, {4, "ftypM4A "}}), kTypeM4a},
      {"heif brand", Unit({{0, Bytes({0, 0, 0, 0x18})}, {4, "ftypmif1"}}), kTypeHeic},
      {"mp4 brand of cameras (mp41)", Unit({{0, Bytes({0, 0, 0, 0x18})}, {4, "ftypmp41"}}), kTypeMp4},
      {"mp4 brand no row claims", Unit({{0, Bytes({0, 0, 0, 0x18})}, {4, "ftypmp40"}}), NoType},
      {"webp", Unit({{0, "RIFF"}, {8, "WEBPVP8L"}}), kTypeWebp},
      {"riff form webp with another chunk first", Unit({{0, "RIFF"}, {8, "WEBPEXIF"}}), NoType},
      {"aiff-c", Unit({{0, "FORM"}, {8, "AIFC"}}), kTypeAiff},
      {"iff form of another kind", Unit({{0, "FORM"}, {8, "ILBM"}}), NoType},
      {"postscript", Unit({{0, "%!PS-Adobe-3.0\n"}}), kTypePs},
      {"postscript-like text", Unit({{0, "%!PSX"}}), NoType},
      {"xml declaration", Unit({{0, "<?xml version=\"1.0\"?>"}}), kTypeXml},
      {"processing instruction named xml-stylesheet", Unit({{0, "<?xml-stylesheet href=\"a\"?>"}}), NoType},
      {"xz whose header checksum fails", Unit({{0, Bytes({0xFD, '7', 'z', 'X', 'Z', 0, 0, 4, 1, 2, 3, 4})}}), NoType},
      {"compiled help of version 3", Unit({{0, "ITSF"}, {4, Bytes({3})}, {8, Bytes({0x60})}}), kTypeChm},
      {"compiled help with another header length", Unit({{0, "ITSF"}, {4, Bytes({3})}, {8, Bytes({0x58})}}), NoType},
      {"midi", Unit({{0, Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6})}, {14, "MTrk"}}), kTypeMid},
      {"bmp with reserved bytes", Unit({{0, "BM"}, {6, Bytes({1})}, {14, Bytes({40})}}), NoType},
      {"bmp", Unit({{0, "BA"}, {14, Bytes({40})}}), kTypeBmp},
      {"bmp version 4", Unit({{0, "BM"}, {10, Bytes({122})}, {14, Bytes({108})}}), kTypeBmp},
      {"bmp with bit masks", Unit({{0, "BM"}, {10, Bytes({70})}, {14, Bytes({56})}}), kTypeBmp},
      {"bmp of an unknown header size", Unit({{0, "BM"}, {10, Bytes({80})}, {14, Bytes({41})}}), NoType},
      {"bmp whose pixels start inside its header", Unit({{0, "BM"}, {10, Bytes({100})}, {14, Bytes({124})}}), NoType},
      {"tiff with a camera make and no sensor data (a scanner's)",
       Unit({{0, "II*"}, {4, Bytes({8})}, {8, Bytes({1, 0, 0x0F, 1, 2, 0, 6, 0, 0, 0, 0x40})}, {0x40, "NIKON"}}), kTypeTif},
      {"tiff with a camera make and sub-directories",
       Unit({{0, "II*"}, {4, Bytes({8})},
             {8, Bytes({2, 0, 0x0F, 1, 2, 0, 6, 0, 0, 0, 0x40, 0, 0, 0, 0x4A, 1, 4, 0, 1, 0, 0, 0, 0, 1})},
             {0x40, "NIKON"}}),
       kTypeNef},
      {"tiff with a dng version", Unit({{0, "MM"}, {2, Bytes({0, 0x2A, 0, 0, 0, 8, 0, 1, 0xC6, 0x12, 0, 1, 0, 0, 0, 4, 1, 4})}}),
       kTypeDng},
      {"canon cr2", Unit({{0, "II*"}, {4, Bytes({0x10})}, {8, "CR\x02"}}), kTypeCr2},
      {"olympus orf", Unit({{0, "IIRO"}, {4, Bytes({8})}}), kTypeOrf},
      {"panasonic rw2", Unit({{0, "IIU"}, {4, Bytes({0x18})}}), kTypeRw2},
      {"fujifilm raf", Unit({{0, "FUJIFILMCCD-RAW 0201"}}), kTypeRaf},
      {"fujifilm magic without a version", Unit({{0, "FUJIFILMCCD-RAW xx01"}}), NoType},
      {"canon crw", Unit({{0, "II"}, {2, Bytes({0x1A})}, {6, "HEAPCCDR"}}), kTypeCrw},
      {"minolta mrw", Unit({{0, Bytes({0, 'M', 'R', 'M'})}, {8, Bytes({0, 'P', 'R', 'D'})}}), kTypeMrw},
      {"sigma x3f", Unit({{0, "FOVb"}, {6, Bytes({2})}}), kTypeX3f},
      {"canon cr3 brand", Unit({{0, Bytes({0, 0, 0, 0x18})}, {4, "ftypcrx "}}), kTypeCr3},
      {"gzip with a comment flag", Unit({{0, Bytes({0x1F, 0x8B, 0x08, 0x10})}, {8, Bytes({2, 3})}}), NoType},
      {"gzip", Unit({{0, Bytes({0x1F, 0x8B, 0x08, 0x08})}, {8, Bytes({2, 0xFF})}}), kTypeGz},
      {"mts first packet", Unit({{8, Bytes({0, 0, 0xB0, 0x11, 0, 0, 0xC1, 0})}}), kTypeMts},
      {"outlook", Unit({{0, "!BDN"}, {8, "SM"}}), kTypePst},
      {"ghost image", Unit({{0, Bytes({0xFE, 0xEF, 0, 0})}}), kTypeGho},
      {"flash source without the full ole magic", Unit({{0, Bytes({0xD0, 0xCF, 0x11, 0xE0})}}), kTypeFla},
      {"library", Unit({{0, "MZ"}, {0x3C, Bytes({0x80})}, {0x80, pe}, {0x80 + 22, Bytes({0x02, 0x20})}}), kTypeDll},
      {"system file", Unit({{0, "MZ"}, {0x3C, Bytes({0x80})}, {0x80, pe}, {0x80 + 22, Bytes({0x02, 0x30})}}),
       kTypeSys},
      {"object file, not executable", Unit({{0, "MZ"}, {0x3C, Bytes({0x80})}, {0x80, pe}}), NoType},
      {"pe header too far", Unit({{0, "MZ"}, {0x3C, Bytes({0xF0, 0x01})}, {0x1F0, pe}}), NoType},
      {"icon whose image does not follow the directory",
       Unit({{0, Bytes({0, 0, 1, 0, 1, 0})}, {6 + 8, Bytes({0x10})}, {6 + 12, Bytes({0x17})}}), NoType},
      {"icon", Unit({{0, Bytes({0, 0, 1, 0, 1, 0})}, {6 + 8, Bytes({0x10})}, {6 + 12, Bytes({0x16})}}), kTypeIco},
      {"zeros", Unit({}), NoType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecogniseFirstUnit(c.unit), c.type);
  }
}

TEST(Recognisers, TakeNoMissingOrShortBuffer) {
  CarveContext ctx;
  // The start of a true JFIF header, cut to ten bytes: its content would suit the JPEG row, so it
  // is the length that must turn it away.
  const std::uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
  EXPECT_EQ(RecogniseUnit(ctx, nullptr, 512).type, NoType);
  for (const SignatureRow& row : SignatureTable()) {
    SCOPED_TRACE(std::string(row.extension));
    // The rows' functions are called directly, so a null check made in RecogniseUnit cannot stand
    // in for one a recogniser lacks.
    EXPECT_EQ(row.format->recognise(ctx, nullptr, 512), NoType);
    EXPECT_EQ(row.format->recognise(ctx, jfif, sizeof jfif), NoType);  // too short even for JPEG
  }
}

// An OLE2 header whose first directory sector is sector 2, so the directory is at unit 3.
std::vector<std::uint8_t> OleHeader() {
  auto header = Unit({{0, Bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})}});
  // The low byte of a little-endian field whose other bytes stay zero. Sector 0 begins after the
  // 512-byte header, so sector n lies at (n + 1) * 512: sector 2 at 1536, which is unit 3. Tests
  // that place a directory must put two units between it and the header.
  header[0x30] = 2;
  return header;
}

TEST(Recognisers, WordWithSmallSectorsIsTypedFromItsSecondUnitAlone) {
  // The two bytes that open a Word document stream, low byte first. With small sectors the stream
  // can begin right after the header, which is the case tested here.
  auto unit1 = Unit({{0, Bytes({0xEC, 0xA5})}});
  DiskBuilder b;
  b.Place(OleHeader());
  b.Place(unit1);
  MemoryDisk disk(b.Finish());  // no directory unit at all: reading it would fail
  // The counter runs on across reads, so only the difference over the call means something.
  const std::uint64_t readsBefore = ReadSectorsCallCount();
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(0), 512).type, kTypeDoc);
  // One read is the unit after the header; the header itself was handed over in memory. A second
  // read would mean the directory was sought although the Word mark had already settled the type.
  EXPECT_EQ(ReadSectorsCallCount() - readsBefore, 1u);
}

TEST(Recognisers, OleTypeComesFromTheDirectory) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> directory;
    FileTypeId type;
  };
  // Makes the UTF-16LE form of ASCII text by putting a zero after each character. The braces build
  // a two-character string; appending "\0" as a literal would add nothing.
  const auto utf16 = [](const std::string& text) {
    std::string s;
    for (char c : text) s += std::string{c, '\0'};
    return s;
  };
  // Directory entries are 128 bytes, so names at 0, 128 and 256 are those of the first three, and
  // 0x50 is the class id inside the first. The Word class id case also has a Workbook stream and
  // is still a document: the class id outranks the stream names. The upper-case WORKBOOK shows
  // that names match whatever their case, and when neither is known the file keeps the general OLE
  // type.
  const Case cases[] = {
      {"workbook stream, unknown class id", Unit({{0, utf16("Root Entry")}, {128, utf16("WORKBOOK")}}), kTypeXls},
      {"powerpoint stream", Unit({{256, utf16("PowerPoint Document")}}), kTypePpt},
      {"word class id",
       Unit({{0x50, Bytes({6, 9, 2, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46})}, {128, utf16("Workbook")}}),
       kTypeDoc},
      {"excel 5 class id", Unit({{0x50, Bytes({0x10, 8, 2, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46})}}), kTypeXls},
      {"nothing known", Unit({{0, utf16("Root Entry")}, {128, utf16("Contents")}}), kTypeOle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskBuilder b;
    b.Place(OleHeader());
    // Fills the unit after the header with something that is not the Word mark, so the type is not
    // settled there and the search goes on to the directory.
    b.Place(Unit({{0, "not a known stream"}}));
    // Keeps unit 2 occupied so that the directory lands on unit 3, where OleHeader points.
    b.Zeros(1);
    b.Place(c.directory);
    MemoryDisk disk(b.Finish());
    EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(0), 512).type, c.type);
  }
  // The disk ends after the header, so the directory it points to cannot be read. The file is then
  // still taken as OLE of no known kind and is not dropped.
  MemoryDisk headerOnly(OleHeader());
  EXPECT_EQ(RecogniseUnit(headerOnly.ctx, headerOnly.At(0), 512).type, kTypeOle);
}

// A stored ZIP archive: a local header per member, member bodies, central directory, end record.
std::vector<std::uint8_t> StoredZip(const std::vector<std::pair<std::string, std::size_t>>& members) {
  std::vector<std::uint8_t> zip;
  std::vector<std::uint8_t> central;
  // Writes the value low byte first over bytes that exist already. It does not grow the buffer, so
  // each record is created at its full fixed size, 30, 46 or 22 bytes, before its fields are set.
  const auto put = [](std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  std::uint16_t count = 0;
  for (const auto& [name, size] : members) {
    std::vector<std::uint8_t> local(30, 0);
    put(local, 0, 0x04034B50, 4);
    // The packed and unpacked sizes are equal because the body is stored as it is; the method
    // field stays zero, which means stored.
    put(local, 18, static_cast<std::uint32_t>(size), 4);
    put(local, 22, static_cast<std::uint32_t>(size), 4);
    put(local, 26, static_cast<std::uint32_t>(name.size()), 2);
    std::vector<std::uint8_t> entry(46, 0);
    put(entry, 0, 0x02014B50, 4);
    put(entry, 28, static_cast<std::uint32_t>(name.size()), 2);
    // The member's offset is the archive's size before its local header is appended, so this must
    // come ahead of the inserts below. After a first member "_rels/.rels" of 200 bytes, the second
    // starts at 30 + 11 + 200 = 241.
    put(entry, 42, static_cast<std::uint32_t>(zip.size()), 4);
    zip.insert(zip.end(), local.begin(), local.end());
    zip.insert(zip.end(), name.begin(), name.end());
    // The body is a run of 'x', which can look neither like a record's signature nor like a part's
    // name.
    zip.resize(zip.size() + size, 'x');
    central.insert(central.end(), entry.begin(), entry.end());
    central.insert(central.end(), name.begin(), name.end());
    ++count;
  }
  std::vector<std::uint8_t> end(22, 0);
  put(end, 0, 0x06054B50, 4);
  put(end, 10, count, 2);
  // The directory is gathered apart and added only now, so it follows the last body and the member
  // offsets stored in it stay true.
  zip.insert(zip.end(), central.begin(), central.end());
  zip.insert(zip.end(), end.begin(), end.end());
  return zip;
}

// A package is a ZIP whose member names show the kind of document, so the recogniser has to walk
// the members, and the limit bounds how far it goes. "Word/document.xml" with a capital is still a
// document.
TEST(Recognisers, ZipPackageIsClassifiedWithinTwentyUnits) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::size_t>> members;
    FileTypeId type;
  };
  // In the case past the limit the first body alone fills twenty units: the workbook's header
  // starts at 30 + 5 + 10240 = 10275, in the twenty-first unit, so the archive stays a plain ZIP
  // although it holds a workbook part.
  const Case cases[] = {
      {"workbook part early", {{"[Content_Types].xml", 300}, {"xl/workbook.xml", 100}}, kTypeXlsx},
      {"document part early", {{"_rels/.rels", 200}, {"Word/document.xml", 100}}, kTypeDocx},
      {"presentation part early", {{"ppt/presentation.xml", 10}}, kTypePptx},
      {"parts only after twenty units", {{"a.bin", 20 * 512}, {"xl/workbook.xml", 10}}, kTypeZip},
      {"plain archive", {{"readme.txt", 1000}, {"notes.txt", 10}}, kTypeZip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskBuilder b;
    b.Place(StoredZip(c.members));
    // Most of these archives are shorter than twenty units; the zeros let a look that far ahead
    // stay on the disk.
    b.Zeros(20);
    MemoryDisk disk(b.Finish());
    EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(0), 512).type, c.type);
  }
}

TEST(Recognisers, UnitInsideATransportStreamIsNoNewFile) {
  const auto ts = ReadCorpus("clip.ts");
  // The unit tested inside the stream is its 48th, so the file must reach beyond 48 * 512 bytes
  // for that unit to be all stream data.
  ASSERT_GT(ts.size(), 48u * 512);
  DiskBuilder b;
  // Noise ahead of the stream puts its start at unit 3, so units before it exist and do not hold
  // packets of it.
  b.Noise(3, 1);
  const std::uint64_t start = b.Place(ts);
  MemoryDisk disk(b.Finish());
  disk.ctx.tsFlag = true;
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(start), 512).type, kTypeTs);
  // 47 units are 128 packets: the next unit that begins with a packet.
  const std::uint64_t inside = start + 47;
  // Confirms that the unit really opens with a packet's sync byte. Without this, NoType below
  // could just mean that the unit does not look like a transport stream at all.
  ASSERT_EQ(disk.bytes()[inside * 512], 0x47);
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(inside), 512).type, NoType);
  disk.ctx.tsFlag = false;  // while another type is being sized, the stream's units are headers
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(inside), 512).type, kTypeTs);
  // A stream carved already is not found again at a unit inside it.
  disk.ctx.tsFlag = true;
  // The same unit was accepted above, so it is the recorded extent that turns it away now.
  disk.tsExtents.push_back({start, start + 100});
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(start), 512).type, NoType);
}

TEST(Recognisers, MtsPacketWithRunningTimeCodeIsNoNewFileWhileAnMtsIsSized) {
  // The first four bytes are the time code ahead of the packet, here not zero; the "mts first
  // packet" case above has the same packet with a zero time code. The two calls below judge the
  // same bytes, so the flag alone makes the difference.
  auto unit = Unit({{0, Bytes({0x12, 0x34, 0x56, 0x78})}, {8, Bytes({0, 0, 0xB0, 0x11, 0, 0, 0xC1, 0})}});
  MemoryDisk disk(unit);
  disk.ctx.mtsFlag = true;
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(0), 512).type, NoType);
  disk.ctx.mtsFlag = false;
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(0), 512).type, kTypeMts);
}

TEST(FileSystemMetadata, UnitsOfFileSystemStructuresAreKnown) {
  // "NTFS" in UTF-16LE. The four letters RSTR are too common to prove a log page, so it takes this
  // name further on in the unit as well; the restart-like text case lacks it.
  const std::string ntfs16 = Bytes({'N', 0, 'T', 0, 'F', 0, 'S', 0});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> unit;
    bool metadata;
  };
  // A boot sector is known by the system name at offset 3 and not by its jump alone, as the
  // mkfs.fat case shows. A FAT directory is known by its first two entries, "." and "..": entries
  // are 32 bytes with the attribute at 11, hence 11 and 32 + 11 = 43 for the directory bit.
  const Case cases[] = {
      {"ntfs boot sector", Unit({{0, Bytes({0xEB, 0x52, 0x90})}, {3, "NTFS    "}}), true},
      {"fat32 boot sector", Unit({{0, Bytes({0xEB, 0x58, 0x90})}, {3, "MSWIN4.1"}}), true},
      {"boot sector of an unknown system", Unit({{0, Bytes({0xEB, 0x3C, 0x90})}, {3, "mkfs.fat"}}), false},
      {"file record", Unit({{0, "FILE0"}}), true},
      {"index record", Unit({{0, "INDX"}}), true},
      {"log restart area", Unit({{0, "RSTR"}, {300, ntfs16}}), true},
      {"restart-like text", Unit({{0, "RSTR"}}), false},
      {"attribute definitions", Unit({{0, Bytes({'$', 0, 'S', 0, 'T', 0, 'A', 0})}}), true},
      {"fat directory", Unit({{0, ".          "}, {11, Bytes({0x10})}, {32, "..         "}, {43, Bytes({0x10})}}),
       true},
      {"zeros", Unit({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsFileSystemMetadataUnit(c.unit.data(), 512), c.metadata);
  }
  // The unit opens with a signature accepted above, but the stated length of 31 is too short to
  // judge, and the answer is no. The temporary vector lives until the call returns, so its pointer
  // holds.
  EXPECT_FALSE(IsFileSystemMetadataUnit(Unit({{0, "FILE"}}).data(), 31));
}

TEST(MatchesExtension, JudgesOnlyWhatTheTableKnows) {
  const auto doc = ReadCorpus("document.doc");
  const auto jpg = ReadCorpus("jfif.jpg");
  // The reader is over the Word file, since telling its kind takes more than the first unit. The
  // JPEG cases get the same reader, and their answer has to come from the unit in memory.
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(doc)), 0);
  struct Case {
    const char* extension;
    // Points at one of the two files read above, which outlive the table. Both must hold at least
    // 512 bytes, as the call below passes that length without a check.
    const std::vector<std::uint8_t>* unit;
    bool matches;
  };
  // An extension the table does not know gets true, as nothing speaks against it: "txt" passes on
  // a Word file. A known one must fit the content, whatever its case, so "xls" fails on the same
  // file. "fla" passes, because a Flash source is recognised by the four bytes that open an OLE2
  // file too.
  const Case cases[] = {
      {"txt", &doc, true},  {"doc", &doc, true},  {"DOC", &doc, true},   {"xls", &doc, false},
      {"fla", &doc, true},  {"mso07", &doc, false}, {"jpg", &jpg, true}, {"JPEG", &jpg, true},
      {"png", &jpg, false}, {"jpg", &doc, false},
      // The kinds carved beyond the table are not judged: a deleted song keeps its icon.
      {"ogg", &doc, true},  {"flac", &jpg, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(MatchesExtension(c.unit->data(), 512, c.extension, &reader, 512, 0), c.matches);
  }
}

}  // namespace
}  // namespace palisade::carving::test
