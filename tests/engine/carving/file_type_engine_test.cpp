// The carve step on small disks that show one length rule each, and the engine's record, log,
// cancel, recovery and preview behaviour.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "engine/carving/file_type_recovery.h"
#include "engine/carving/format_check.h"
#include "engine/log_names.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/carving/carve_fixture.h"
#include "tests/support/copy_out.h"

namespace palisade::carving::test {
namespace {

using palisade::test::TempDir;

std::vector<std::uint8_t> Text(std::string_view s) { return {s.begin(), s.end()}; }
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<std::uint8_t> Filler(std::size_t n, std::uint8_t value = 0x55) { return std::vector<std::uint8_t>(n, value); }

const std::vector<std::uint8_t> kJfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1};
const std::vector<std::uint8_t> kEoi = {0xFF, 0xD9};
// A PNG's signature and image header chunk: a sound start, so a broken chunk after it leaves the
// length to the end-marker rule.
const std::vector<std::uint8_t> kPngHeader = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
                                              'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE};
const std::vector<std::uint8_t> kIend = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
// A TIFF header and a first directory of one entry whose type is not known: its start holds, its
// walk breaks, and the next-header rule decides.
const std::vector<std::uint8_t> kTiff = {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0, 1, 0, 0x00, 0x01, 0, 0,
                                         1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// An Outlook Express message store: the header of 24BC hex bytes (the store's class, the file
// size at 7C hex), then the rest of the file.
std::vector<std::uint8_t> OutlookExpressStore(std::uint32_t size) {
  std::vector<std::uint8_t> store(size, 0x41);
  const std::uint8_t head[] = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1,
                               0x11, 0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};
  std::fill(store.begin(), store.begin() + 0x24BC, 0);
  std::copy(std::begin(head), std::end(head), store.begin());
  StoreLe32(store.data() + 0x7C, size);
  return store;
}

std::vector<std::uint8_t> Bmp(std::uint32_t sizeField) {
  std::vector<std::uint8_t> b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  StoreLe32(b.data() + 2, sizeField);
  StoreLe32(b.data() + 14, 40);
  return b;
}

std::vector<std::uint8_t> NtfsBootSector() {
  std::vector<std::uint8_t> b(512, 0);
  b[0] = 0xEB;
  b[1] = 0x52;
  b[2] = 0x90;
  std::memcpy(b.data() + 3, "NTFS    ", 8);
  return b;
}

// An engine open on an image file made of the given bytes.
class Carver {
 public:
  explicit Carver(const std::vector<std::uint8_t>& image) : m_image(image) {
    ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog"));
    m_path = m_dir.File("disk.img");
    EXPECT_TRUE(palisade::test::WriteFileBytes(m_path, image));
    EXPECT_EQ(engine.OpenImage(m_path, 1), 0);
    EXPECT_EQ(OpenImageFile(m_path, reader), 0);
  }
  std::int32_t Carve(std::uint64_t unit) {
    advance = 0;
    return engine.CarveUnit(512, m_image.data() + unit * 512, 512, unit, unit, m_image.size() / 512, 7, reader,
                            advance, found);
  }
  FoundFileRecord Only() {
    std::vector<FoundFileRecord> list;
    EXPECT_EQ(engine.ListFolder(nullptr, 0, list), 0);
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? FoundFileRecord{} : list.front();
  }
  [[nodiscard]] const std::string& dir() const { return m_dir.path(); }

  CFileTypeRecovery engine{ScanFolderIndex::Instance()};
  DiskReader reader;
  std::uint64_t advance = 0;
  std::uint64_t found = 0;

 private:
  TempDir m_dir;
  std::vector<std::uint8_t> m_image;
  std::string m_path;
};

std::uint64_t ZipEnd(const std::vector<std::uint8_t>& zip) {
  for (std::size_t i = zip.size() - 22 + 1; i-- > 0;)
    if (LoadLe32(zip.data() + i) == 0x06054B50) return i + 22;
  return 0;
}

TEST(CarveUnit, LengthRules) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    std::uint64_t size;
    std::uint64_t advance;  // 0: the size in whole units
  };
  DiskBuilder pngPair;
  pngPair.Place(Join({kPngHeader, Filler(700), kIend}));
  pngPair.Place(Join({kPngHeader, Filler(100), kIend}));
  DiskBuilder jpegRuns;
  jpegRuns.Place(Join({kJfif, Filler(300), kEoi, Filler(20)}));
  jpegRuns.Zeros(4);
  jpegRuns.Place(Join({kPngHeader, Filler(10), kIend}));
  DiskBuilder bootEnds;
  bootEnds.Place(Join({kTiff, Filler(3 * 512 - kTiff.size())}));
  bootEnds.Place(NtfsBootSector());
  DiskBuilder exeEnds;
  exeEnds.Place(Join({kTiff, Filler(2 * 512 - kTiff.size())}));
  exeEnds.Place(ReadCorpus("program.exe"));
  const auto pdf = Join({Text("%PDF-1.4\n"), Filler(600), Text("trailer\n%%EOF\n"), Filler(300),
                         Text("trailer\n%%EOF\n"), Filler(50, 0), Text("trailer")});
  const auto zip = ReadCorpus("archive.zip");
  DiskBuilder zipThenDocx;
  zipThenDocx.Place(zip);
  zipThenDocx.Place(ReadCorpus("document.docx"));
  const auto mp3 = Join({Text("ID3\x03"), Filler(6, 0), Filler(2000, 0x33), Text("TAG"), Filler(125, 0x20)});
  // A camera's picture: an Exif segment holding a whole thumbnail with its own end of image, then
  // the main image.
  const auto thumb = ReadCorpus("jfif.jpg");
  std::vector<std::uint8_t> exifSegment = Join({{0xFF, 0xE1, 0, 0}, Text(std::string_view("Exif\0\0", 6)), thumb});
  exifSegment[2] = static_cast<std::uint8_t>((exifSegment.size() - 2) >> 8);
  exifSegment[3] = static_cast<std::uint8_t>(exifSegment.size() - 2);
  const auto camera = Join({{0xFF, 0xD8}, exifSegment, {thumb.begin() + 2, thumb.end()}});

  const Case cases[] = {
      {"jpeg ending in its first unit, zeros after", Join({kJfif, Filler(100), kEoi}), 16 + 100 + 2, 0},
      {"jpeg whose end is followed by other bytes runs to the next header", jpegRuns.Finish(), 5 * 512, 0},
      {"png followed by another png", pngPair.Finish(), kPngHeader.size() + 700 + 8, 0},
      // The last end line with its line end.
      {"pdf with an incremental update", pdf, pdf.size() - 50 - 7, 0},
      // The archive's comment belongs to it.
      {"zip with a comment", zip, zip.size(), 0},
      // The end record whose central directory lies just before it is the zip's, not the docx's
      // later in the same block.
      {"zip followed by a docx in the same block", zipThenDocx.Finish(), zip.size(), 0},
      {"mp3 ending with an id3v1 tag", mp3, mp3.size(), 0},
      {"jpeg whose exif segment holds a thumbnail", camera, camera.size(), 0},
      {"bmp of 200 MiB is capped", Bmp(200u << 20), 128u << 20, 1},
      {"bmp with size 0", Bmp(0), 0, 1},
      {"tiff followed by an ntfs boot sector", bootEnds.Finish(), 3 * 512, 0},
      {"tiff followed by an executable", exeEnds.Finish(), 2 * 512, 0},
      {"outlook express store by the size in its header", OutlookExpressStore(0x24BC + 5000), 0x24BC + 5000, 0},
  };
  ASSERT_LT(ZipEnd(zip), zip.size());  // the corpus zip carries a comment
  ASSERT_EQ(pdf[pdf.size() - 50 - 7 - 1], '\n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskBuilder padded;
    padded.Place(c.image);
    padded.Zeros(2);
    Carver run(padded.Finish());
    ASSERT_EQ(run.Carve(0), 0);
    EXPECT_EQ(run.Only().size, c.size);
    EXPECT_EQ(run.advance, c.advance != 0 ? c.advance : (c.size + 511) / 512);
    EXPECT_EQ(run.found, 1u);
  }
}

TEST(CarveUnit, NamesTheFileAfterItsUnitAndSkipsIt) {
  DiskBuilder b;
  b.Zeros(2048);
  const auto jpg = ReadCorpus("jfif.jpg");
  ASSERT_EQ(b.Place(jpg), 2048u);
  b.Zeros(3);
  Carver run(b.Finish());
  EXPECT_EQ(run.Carve(2047), kErrorInvalidParameter);
  EXPECT_EQ(run.advance, 1u);
  ASSERT_EQ(run.Carve(2048), 0);
  const FoundFileRecord r = run.Only();
  EXPECT_EQ(r.Name(), "2048.jpg");
  EXPECT_EQ(r.entrySector, 2048u);
  EXPECT_EQ(r.size, jpg.size());
  EXPECT_EQ(r.recordId, 1u);
  EXPECT_EQ(run.advance, (jpg.size() + 511) / 512);
  EXPECT_EQ(run.engine.GetFoundCount(), 1u);
}

// Formats no Debian tool writes, from the external samples: MIDI ends after its last track, RAR
// at its end-of-archive block, an Outlook store at the end its header names.
TEST(CarveUnit, ExternalSamplesOfFormatsWithoutAMadeFixture) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const std::string dir = palisade::test::ExternalTestDataDir() + "/file-type-fixtures/";
  struct Case {
    const char* file;
    const char* extension;
    bool exact;
  };
  for (const Case c : {Case{"fixture.mid", "mid", true}, Case{"fixture.rar", "rar", true},
                       Case{"fixture-sample.pst", "pst", true}}) {
    SCOPED_TRACE(c.file);
    const auto sample = palisade::test::ReadFileBytes(dir + c.file);
    ASSERT_FALSE(sample.empty());
    DiskBuilder b;
    b.Place(sample);
    b.Zeros(2);
    const std::uint64_t next = b.Place(ReadCorpus("image.png"));
    Carver run(b.Finish());
    ASSERT_EQ(run.Carve(0), 0);
    std::vector<FoundFileRecord> list;
    ASSERT_EQ(run.engine.ListFolder(nullptr, 0, list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name(), std::string("0.") + c.extension);
    EXPECT_EQ(list[0].size, c.exact ? sample.size() : next * 512);
  }
}

// A file cut short, followed by zeros and another file: the carved file keeps every byte that is
// left and never reaches into the next file. Where the cut breaks the structure the type's length
// rule decides (for these the next header); a movie whose last box's size still fits before the
// next file ends after that box.
TEST(CarveUnit, CutShortFilesKeepWhatIsLeftAndStopBeforeTheNextFile) {
  struct Case {
    const char* file;
    bool toNextHeader;
  };
  for (const Case c : {Case{"jfif.jpg", true}, Case{"image.png", true}, Case{"image.gif", true}, Case{"image.tif", true},
                       Case{"clip.mp4", false}, Case{"clip.mkv", true}, Case{"clip.flv", true}, Case{"archive.zip", true},
                       Case{"member.txt.gz", true}, Case{"tables.db", true}, Case{"clip.mxf", true}}) {
    SCOPED_TRACE(c.file);
    const auto whole = ReadCorpus(c.file);
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 5));
    DiskBuilder b;
    b.Place(cut);
    b.Zeros(3);
    const std::uint64_t next = b.Place(ReadCorpus("image.bmp"));
    Carver run(b.Finish());
    ASSERT_EQ(run.Carve(0), 0);
    const std::uint64_t size = run.Only().size;
    if (c.toNextHeader) {
      EXPECT_EQ(size, next * 512);
    } else {
      EXPECT_GE(size, cut.size());
      EXPECT_LE(size, next * 512);
    }
  }
}

// The added kinds cut short: the structure breaks, and the file runs to the next header.
TEST(CarveUnit, AddedKindsCutShortRunToTheNextFile) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const std::string dir = palisade::test::ExternalTestDataDir() + "/file-type-fixtures/";
  for (const char* file : {"fixture.ogg", "fixture.flac", "fixture.m4a", "fixture.webp", "fixture.icns",
                           "fixture.tar.xz", "fixture.chm", "fixture.woff"}) {
    SCOPED_TRACE(file);
    const auto whole = palisade::test::ReadFileBytes(dir + file);
    ASSERT_FALSE(whole.empty());
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 5));
    DiskBuilder b;
    b.Place(cut);
    b.Noise(3, 5);
    const std::uint64_t next = b.Place(ReadCorpus("image.bmp"));
    Carver run(b.Finish());
    ASSERT_EQ(run.Carve(0), 0);
    EXPECT_EQ(run.Only().size, next * 512);
  }
}

// Headers that match by chance in other data: their structure fails at once, so they are not
// carved, and a file being sized runs over them to the next real header.
TEST(CarveUnit, ChanceHeadersAreNotCarvedAndEndNoFile) {
  const auto noise = RandomBytes(2048, 11);
  std::vector<std::uint8_t> zipLocal = Join({Text("PK\x03\x04"), Filler(44, 0)});  // a member without a name
  std::vector<std::uint8_t> sevenZip = Join({{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}, Filler(24, 0x11)});  // bad checksum
  const struct {
    const char* name;
    std::vector<std::uint8_t> header;
  } cases[] = {
      {"jpeg whose first segment has no length", Join({{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, Text("JFIF"), noise})},
      {"png whose first chunk is no image header",
       Join({std::vector<std::uint8_t>(kPngHeader.begin(), kPngHeader.begin() + 8), noise})},
      {"zip member with no name", zipLocal},
      {"mpeg audio frame with no second frame", Join({{0xFF, 0xFD, 0xE4, 0x00}, noise})},
      {"gzip whose deflate stream fails at once", Join({{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 2, 3, 0x07}, Filler(20, 0)})},
      {"7-zip whose start header fails its checksum", sevenZip},
      {"sqlite with a page size of 1000", Join({Text(std::string_view("SQLite format 3\0\x03\xE8", 18)), Filler(100, 0)})},
      {"ogg first page whose checksum fails", Join({Text(std::string_view("OggS\0\x02", 6)), Filler(20, 0), {1, 30}, noise})},
      {"webp whose first chunk runs past its form", Join({Text("RIFF"), {100, 0, 0, 0}, Text("WEBPVP8 "), {0, 1, 0, 0}, noise})},
      {"uncompressed swf whose first tag runs past its length",
       Join({Text("FWS"), {8, 200, 0, 0, 0}, Filler(5, 0), {0x7F, 0x0C, 0xFF, 0xFF, 0, 0}, noise})},
      {"amr without a second frame", Join({Text("#!AMR\n"), {0x3C}, Filler(31, 0x11), {0xFF}, noise})},
      {"outlook express file of an unknown class", Join({{0xCF, 0xAD, 0x12, 0xFE, 1, 2, 3, 4}, Filler(0x80, 0x24)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiskBuilder junk;
    junk.Place(c.header);
    junk.Zeros(2);
    Carver alone(junk.Finish());
    EXPECT_EQ(alone.Carve(0), kErrorInvalidParameter);
    EXPECT_EQ(alone.advance, 1u);
    EXPECT_EQ(alone.engine.HeadersRejected(), 1u);

    DiskBuilder b;
    b.Place(Join({kTiff, Filler(2 * 512 - kTiff.size())}));
    b.Place(c.header);
    b.Zeros(2);
    const std::uint64_t next = b.Place(ReadCorpus("image.bmp"));
    Carver run(b.Finish());
    ASSERT_EQ(run.Carve(0), 0);
    EXPECT_EQ(run.Only().size, next * 512);
  }
}

// A song without a tag in front starts with its first frame; so does many a unit inside a song
// or a video's sound. Bare frames start a file where the carver stands, and end none.
TEST(CarveUnit, BareMpegFramesStartASongAndEndNoFile) {
  const auto song = ReadCorpus("tone-id3v1.mp3");
  ASSERT_FALSE(song.empty());
  ASSERT_EQ(song[9 * 512], 0xFF);  // 288-byte frames: a frame opens unit 9

  DiskBuilder alone;
  alone.Place(song);
  alone.Noise(2, 3);
  Carver run(alone.Finish());
  ASSERT_EQ(run.Carve(0), 0);
  EXPECT_EQ(run.Only().size, song.size());

  DiskBuilder after;
  after.Place(Join({kTiff, Filler(2 * 512 - kTiff.size())}));
  after.Place(song);
  after.Zeros(2);
  const std::uint64_t next = after.Place(ReadCorpus("image.bmp"));
  Carver tiff(after.Finish());
  ASSERT_EQ(tiff.Carve(0), 0);
  EXPECT_EQ(tiff.Only().size, next * 512);
}

// A RAR archive of format 4 ends with its end block, whatever follows it.
TEST(CarveUnit, RarOfFormat4EndsWithItsEndBlock) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const auto rar = palisade::test::ReadFileBytes(palisade::test::ExternalTestDataDir() + "/file-type-fixtures/fixture.rar");
  ASSERT_FALSE(rar.empty());
  DiskBuilder b;
  b.Place(rar);
  b.Noise(2, 7);
  Carver run(b.Finish());
  ASSERT_EQ(run.Carve(0), 0);
  EXPECT_EQ(run.Only().size, rar.size());
  EXPECT_EQ(CheckFormat("rar", rar), FormatVerdict::kSound);
  EXPECT_EQ(CheckFormat("rar", std::span(rar).first(rar.size() - 100)), FormatVerdict::kDamaged);
}

// Media with 4096-byte units: blocks of 16 units, transport packets crossing at other offsets.
TEST(CarveUnit, LargeUnits) {
  constexpr std::uint32_t kUnit = 4096;
  struct Case {
    const char* file;
    std::uint64_t size;  // 0: the file's own size
  };
  const auto docx = ReadCorpus("document.docx");
  for (const Case c : {Case{"jfif.jpg", 0}, Case{"image.png", 0}, Case{"clip.ts", 0}, Case{"document.docx", ZipEnd(docx)},
                       Case{"image.psd", 0}}) {
    SCOPED_TRACE(c.file);
    const auto file = ReadCorpus(c.file);
    DiskBuilder b(kUnit);
    b.Place(file);
    b.Zeros(10 - (file.size() + kUnit - 1) / kUnit);
    b.Place(ReadCorpus("image.gif"));
    const auto image = b.Finish();
    DiskReader reader;
    ASSERT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(image), kUnit), 0);
    TempDir dir;
    ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
    ASSERT_TRUE(palisade::test::WriteFileBytes(dir.File("d.img"), image));
    CFileTypeRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(dir.File("d.img"), 0), 0);
    std::uint64_t advance = 0;
    std::uint64_t found = 0;
    ASSERT_EQ(engine.CarveUnit(kUnit, image.data(), kUnit, 0, 0, image.size() / kUnit, 0, reader, advance, found), 0);
    std::vector<FoundFileRecord> list;
    ASSERT_EQ(engine.ListFolder(nullptr, 0, list), 0);
    ASSERT_EQ(list.size(), 1u);
    const std::uint64_t expected = c.size != 0 ? c.size : file.size();
    EXPECT_EQ(list[0].size, expected);
    EXPECT_EQ(advance, (expected + kUnit - 1) / kUnit);
  }
}

// An executable is carved to the end of its furthest section; one whose section table cannot be
// followed has no length to fall back on and is not carved.
TEST(CarveUnit, ExecutablesAreCarvedByTheirSectionTable) {
  const auto exe = ReadCorpus("program.exe");
  DiskBuilder b;
  b.Place(exe);
  b.Noise(3, 8);
  Carver run(b.Finish());
  ASSERT_EQ(run.Carve(0), 0);
  EXPECT_EQ(run.Only().Name(), "0.exe");
  EXPECT_EQ(run.Only().size, exe.size());
  EXPECT_EQ(run.advance, (exe.size() + 511) / 512);

  auto broken = exe;
  const std::uint32_t pe = LoadLe32(broken.data() + 0x3C);
  StoreLe16(broken.data() + pe + 6, 0);  // no sections
  Carver none(broken);
  EXPECT_EQ(none.Carve(0), kErrorInvalidParameter);
  EXPECT_EQ(none.advance, 1u);
  EXPECT_EQ(none.engine.GetFoundCount(), 0u);
}

// A file with no end marker that runs into the device's end: the units of the last partial
// block are read as well.
TEST(CarveUnit, FileAtTheDeviceEndKeepsItsLastPartialBlock) {
  DiskBuilder b;
  b.Place(Join({kTiff, Filler(200 * 512 - kTiff.size())}));  // one unit, one whole block of 128, then 71 units
  Carver run(b.Finish());
  ASSERT_EQ(run.Carve(0), 0);
  EXPECT_EQ(run.Only().size, 200u * 512);
}

TEST(CarveUnit, TransportStreamEndsWhereItsPacketsStopAndIsNotCarvedAgain) {
  std::vector<std::uint8_t> ts;
  for (int i = 0; i < 1000; ++i) {
    std::vector<std::uint8_t> packet(188, static_cast<std::uint8_t>(i));
    packet[0] = 0x47;
    packet[1] = 0x01;
    ts.insert(ts.end(), packet.begin(), packet.end());
  }
  DiskBuilder b;
  b.Noise(1, 5);
  const std::uint64_t start = b.Place(ts);
  b.Noise(200, 6);
  Carver run(b.Finish());
  run.engine.ClearTsExtents();
  ASSERT_EQ(run.Carve(start), 0);
  const FoundFileRecord r = run.Only();
  EXPECT_EQ(r.size, 1000u * 188);
  EXPECT_EQ(run.advance, (1000u * 188 + 511) / 512);
  // Scanned again from its start (a resumed pass), the stream is known and not carved twice.
  EXPECT_EQ(run.Carve(start), kErrorInvalidParameter);
  run.engine.ClearTsExtents();
  EXPECT_EQ(run.Carve(start), 0);
}

struct CallbackLog {
  std::int32_t answer = 0;
  int calls = 0;
  std::int32_t lastPercent = 0;
  std::uint64_t lastPosition = 0;
};
std::int32_t Answer(void* user, std::int32_t percent, std::int32_t, std::uint32_t secondsLeft, std::uint64_t position,
                    std::uint64_t, std::uint64_t, std::int32_t) {
  auto* log = static_cast<CallbackLog*>(user);
  ++log->calls;
  log->lastPercent = percent;
  log->lastPosition = position;
  EXPECT_EQ(secondsLeft, 7u);
  return log->answer;
}

TEST(CarveUnit, CancelDuringTheLengthSearchRecordsNothing) {
  DiskBuilder b;
  b.Place(Join({kTiff, Filler(300 * 512)}));
  const auto image = b.Finish();
  struct Case {
    std::int32_t answer;
    std::int32_t rc;
    std::uint64_t records;
  };
  for (const Case c : {Case{ScanCancelled, ScanCancelled, 0}, Case{5, 0, 1}, Case{0, 0, 1}}) {
    SCOPED_TRACE(c.answer);
    Carver run(image);
    CallbackLog log{c.answer};
    (void)run.engine.SetCallbacks(Answer, &log, 100);
    EXPECT_EQ(run.Carve(0), c.rc);
    EXPECT_EQ(run.engine.GetFoundCount(), c.records);
    EXPECT_GE(log.calls, 1);
    if (c.answer == 5) {
      EXPECT_EQ(run.Only().size, 512u);  // the length found so far stands
    }
    if (c.answer == 0) {
      EXPECT_EQ(log.calls, 3);  // blocks of 128, 128 and the last 44 units
      EXPECT_EQ(log.lastPosition, 300u);
      EXPECT_EQ(log.lastPercent, 10 + 300 * 100 / 301);
    }
  }
}

TEST(FileTypeEngine, LogNamesCarryTheVolumeStartAndTheTime) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 17;
  t.tm_hour = 9;
  t.tm_min = 5;
  EXPECT_EQ(FormatLogName(LogKind::kFileType, 0, t), "File_Type_0_202612179 5");
  TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  const std::string image = dir.File("d.img");
  ASSERT_TRUE(palisade::test::WriteFileBytes(image, Filler(4096, 0)));
  CFileTypeRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 0), 0);
  EXPECT_EQ(engine.LogName().rfind("File_Type_0_", 0), 0u);
  EXPECT_EQ(engine.OpenImage(dir.File("missing.img"), 0), kErrorFileNotFound);
}

TEST(FileTypeEngine, ResumedLogListsWhatWasCarved) {
  DiskBuilder b;
  b.Place(ReadCorpus("image.png"));
  Carver first(b.Finish());
  ASSERT_EQ(first.Carve(0), 0);
  std::vector<FoundFileRecord> before;
  ASSERT_EQ(first.engine.ListFolder(nullptr, 0, before), 0);
  CFileTypeRecovery resumed{ScanFolderIndex::Instance()};
  ASSERT_EQ(resumed.OpenByPath(512, first.engine.LogName(), 1, first.dir() + "/disk.img"), 0);
  std::vector<FoundFileRecord> after;
  ASSERT_EQ(resumed.ListFolder(nullptr, 0, after), 0);
  EXPECT_EQ(after, before);
  std::uint32_t count = 0;
  ASSERT_EQ(resumed.CountFiles(nullptr, 0, count), 0);
  EXPECT_EQ(count, 1u);
  std::vector<FoundFileRecord> pictures;
  EXPECT_EQ(resumed.ListByType("*.png", pictures), 1);
  EXPECT_EQ(pictures.size(), 1u);
  std::vector<FoundFileRecord> inFolder;
  EXPECT_EQ(resumed.ListFolder(&before.front(), 1, inFolder), 0);
  EXPECT_TRUE(inFolder.empty());
}

TEST(FileTypeEngine, RecoverWritesExactlyTheRecordAndKeepsAFileAlreadyThere) {
  const auto png = ReadCorpus("image.png");
  DiskBuilder b;
  b.Place(png);
  b.Noise(4, 3);
  Carver run(b.Finish());
  ASSERT_EQ(run.Carve(0), 0);
  const FoundFileRecord r = run.Only();
  const std::string out = run.dir() + "/new/folder/0.png";
  ASSERT_EQ(palisade::test::CopyOut(run.engine,&r, out), 0);
  EXPECT_EQ(palisade::test::ReadFileBytes(out), png);
  ASSERT_TRUE(palisade::test::WriteFileBytes(out, Filler(png.size() + 5000)));
  ASSERT_EQ(palisade::test::CopyOut(run.engine,&r, out), 0);
  EXPECT_EQ(palisade::test::ReadFileBytes(out), Filler(png.size() + 5000));
  EXPECT_EQ(palisade::test::ReadFileBytes(run.dir() + "/new/folder/0(1).png"), png);
}

struct CopyLog {
  std::vector<std::int32_t> percents;
  std::int32_t answer = 0;
  session::CopyProgress Progress() {
    return [this](std::int32_t percent) {
      percents.push_back(percent);
      return answer;
    };
  }
};

TEST(FileTypeEngine, RecoverReportsProgressAndStopsWhenTold) {
  DiskBuilder b;
  b.Place(Bmp(2560 * 1024));  // 2.5 MiB: three pieces of 1 MiB or less
  b.Zeros(5200);
  Carver run(b.Finish());
  ASSERT_EQ(run.Carve(0), 0);
  const FoundFileRecord r = run.Only();
  CopyLog log;
  ASSERT_EQ(palisade::test::CopyOut(run.engine, &r, run.dir() + "/a.bmp", log.Progress()), 0);
  EXPECT_EQ(log.percents, (std::vector<std::int32_t>{40, 80, 100}));
  log = CopyLog{{}, 77};
  EXPECT_EQ(palisade::test::CopyOut(run.engine, &r, run.dir() + "/b.bmp", log.Progress()), 77);
  EXPECT_EQ(log.percents, (std::vector<std::int32_t>{40}));
  // A size field beyond the device: what is there is copied, then the missing rest is a read fault.
  FoundFileRecord beyond = r;
  beyond.size = 10u << 20;
  log = CopyLog{};
  EXPECT_EQ(palisade::test::CopyOut(run.engine, &beyond, run.dir() + "/c.bmp", log.Progress()), kErrorReadFault);
  const std::size_t kept = palisade::test::ReadFileBytes(run.dir() + "/c.bmp").size();
  EXPECT_GE(kept, r.size);
  EXPECT_LT(kept, beyond.size);
}

std::int32_t NoteExtract(void* user, std::int32_t percent, std::int32_t error) {
  static_cast<std::vector<std::pair<int, int>>*>(user)->push_back({percent, error});
  return 0;
}

TEST(FileTypeEngine, PreviewGoesToTheTypesTemporaryFileOrToMemory) {
  const auto mp3 = Join({Text("ID3\x03"), Filler(6, 0), Filler(700, 0x33), Text("TAG"), Filler(125, 0x20)});
  DiskBuilder disk;
  disk.Place(mp3);
  Carver run(disk.Finish());
  const std::string scanLog = run.dir() + "/ScanLog/";
  struct Case {
    const char* name;
    std::string path;  // "" for memory
  };
  const Case cases[] = {{"123.mp3", scanLog + "tmp.avi"}, {"5.jpg", scanLog + "tmp.jpg"},
                        {"77.pdf", scanLog + "77.pdf"},   {"8.7z", scanLog + "8.7z"},
                        {"9.ttf", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoundFileRecord r;
    r.SetName(c.name);
    r.size = mp3.size();
    std::vector<std::uint8_t> memory(4096, 0xEE);
    std::uint32_t bytes = static_cast<std::uint32_t>(memory.size());
    std::string path;
    std::vector<std::pair<int, int>> calls;
    ASSERT_EQ(run.engine.Extract(&r, path, memory.data(), bytes, NoteExtract, &calls), 0);
    EXPECT_EQ(path, c.path);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (std::pair<int, int>{100, 0}));
    if (c.path.empty()) {
      ASSERT_EQ(bytes, mp3.size());
      EXPECT_TRUE(std::equal(mp3.begin(), mp3.end(), memory.begin()));
    } else {
      EXPECT_EQ(bytes, 0u);
      EXPECT_EQ(palisade::test::ReadFileBytes(path), mp3);
    }
  }
  // Memory smaller than the file: the file is cut to it.
  FoundFileRecord r;
  r.SetName("9.ttf");
  r.size = mp3.size();
  std::vector<std::uint8_t> small(100);
  std::uint32_t bytes = 100;
  std::string path;
  ASSERT_EQ(run.engine.Extract(&r, path, small.data(), bytes, nullptr, nullptr), 0);
  EXPECT_EQ(bytes, 100u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), mp3.begin()));
}

}  // namespace
}  // namespace palisade::carving::test
