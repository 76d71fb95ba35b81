// The real-file corpus laid out on a disk, each file followed by noise, by zeros and by another
// file, carved unit by unit as the professional scan does, and every carved record checked
// against the file it came from.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "engine/carving/file_type_recovery.h"
#include "engine/carving/signature_table.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/carving/carve_fixture.h"
#include "tests/support/copy_out.h"

namespace palisade::carving::test {
namespace {

using palisade::test::TempDir;

// How the length of a type is judged.
enum class Rule {
  kExact,         // the format's structure or header gives the file's own size
  kToNextHeader,  // no structure to follow: the file runs to the next file's first unit
  kFontTables,    // the table that reaches furthest, padded to 4 bytes
};

// One corpus file with what its record must show. The extension is the one the carver gives, which
// need not be the file's own: clip.mpg is expected as mpeg and clip.rm as rmvb.
struct CorpusEntry {
  const char* file;
  const char* extension;
  Rule rule;
};

// The order of the rows is the order on the disk, so it decides which file follows a third copy at
// once: the last copy of clip.rm runs straight into the first tone.wav. A row whose file can't be
// read or is empty stops SetUp.
const CorpusEntry kCorpus[] = {
    {"jfif.jpg", "jpg", Rule::kExact},          {"exif.jpg", "jpg", Rule::kExact},
    {"image.png", "png", Rule::kExact},         {"image.gif", "gif", Rule::kExact},
    {"image.bmp", "bmp", Rule::kExact},         {"image.tif", "tif", Rule::kExact},
    {"image.psd", "psd", Rule::kExact},         {"image.ico", "ico", Rule::kExact},
    {"document.doc", "doc", Rule::kExact},      {"workbook.xls", "xls", Rule::kExact},
    {"slides.ppt", "ppt", Rule::kExact},        {"document.docx", "docx", Rule::kExact},
    {"workbook.xlsx", "xlsx", Rule::kExact},    {"slides.pptx", "pptx", Rule::kExact},
    {"document.pdf", "pdf", Rule::kExact},      {"clip.mp4", "mp4", Rule::kExact},
    {"clip.mov", "mov", Rule::kExact},          {"clip.3gp", "3gp", Rule::kExact},
    {"clip.mkv", "mkv", Rule::kExact},          {"clip.avi", "avi", Rule::kExact},
    {"clip.flv", "flv", Rule::kExact},          {"clip.mpg", "mpeg", Rule::kExact},
    {"clip.ts", "ts", Rule::kExact},            {"clip.wmv", "wmv", Rule::kExact},
    {"clip.swf", "swf", Rule::kExact},          {"clip.mxf", "mxf", Rule::kExact},
    {"clip.rm", "rmvb", Rule::kToNextHeader},   {"tone.wav", "wav", Rule::kExact},
    {"tone.mp3", "mp3", Rule::kExact},          {"tone.mmf", "mmf", Rule::kExact},
    {"member.txt.gz", "gz", Rule::kExact},      {"archive.7z", "7z", Rule::kExact},
    {"archive.zip", "zip", Rule::kExact},       {"cabinet.cab", "cab", Rule::kExact},
    {"tables.db", "db", Rule::kExact},          {"font.ttf", "ttf", Rule::kFontTables},
    {"program.exe", "exe", Rule::kExact},
    {"tone.ogg", "ogg", Rule::kExact},          {"tone.flac", "flac", Rule::kExact},
    {"tone.m4a", "m4a", Rule::kExact},          {"tone.aiff", "aiff", Rule::kExact},
    {"image.webp", "webp", Rule::kExact},       {"image.heic", "heic", Rule::kExact},
    {"image.icns", "icns", Rule::kExact},       {"document.ps", "ps", Rule::kExact},
    {"member.txt.xz", "xz", Rule::kExact},      {"font.woff", "woff", Rule::kExact},
    {"stripped.jpg", "jpg", Rule::kExact},      {"tone-id3v1.mp3", "mp3", Rule::kExact},
    {"archive.rar", "rar", Rule::kExact},       {"image-core.bmp", "bmp", Rule::kExact},
    {"image-v5.bmp", "bmp", Rule::kExact},      {"song.mid", "mid", Rule::kExact},
    {"tone.opus", "opus", Rule::kExact},        {"tone.aac", "aac", Rule::kExact},
    {"tone-isom.m4a", "m4a", Rule::kExact},     {"clip.lrv", "lrv", Rule::kExact},
    {"clip.thm", "thm", Rule::kExact},          {"image.avif", "avif", Rule::kExact},
    {"book.epub", "epub", Rule::kExact},        {"slides.odp", "odp", Rule::kExact},
    {"image.jxl", "jxl", Rule::kExact},         {"image-box.jxl", "jxl", Rule::kExact},
    {"image.djvu", "djvu", Rule::kExact},       {"document.djvu", "djvu", Rule::kExact},
    {"image.psb", "psb", Rule::kExact},         {"tone-wb.amr", "amr", Rule::kExact},
    {"images.avif", "avif", Rule::kExact},
    {"notes.txt", "txt", Rule::kExact},         {"bom-utf8.txt", "txt", Rule::kExact},
    {"utf16.txt", "txt", Rule::kExact},         {"latin1.txt", "txt", Rule::kExact},
    {"table.csv", "csv", Rule::kExact},         {"data.json", "json", Rule::kExact},
    {"app.log", "log", Rule::kExact},           {"page.html", "html", Rule::kExact},
    {"source.cpp", "cpp", Rule::kExact},        {"script.py", "py", Rule::kExact},
    {"script.sh", "sh", Rule::kExact},          {"stored.zip", "zip", Rule::kExact},
    {"journal.wal", "wal", Rule::kExact},
};

// Works out a font's length from its table directory: the number of tables at byte 4, then records
// of 16 bytes from byte 12, each with its table's offset at 8 and length at 12. Records need not
// stand in the order of their tables, so the largest end wins, not the last. Nothing is checked
// against the size of f, so the caller must pass a whole font.
std::uint64_t FontEnd(const std::vector<std::uint8_t>& f) {
  const auto be16 = [&](std::size_t at) { return (std::uint32_t{f[at]} << 8) | f[at + 1]; };
  // Big-endian like be16: bytes 00 01 02 03 give 0x0001 shifted up by 16, joined with 0x0203, so
  // 0x00010203.
  const auto be32 = [&](std::size_t at) { return (be16(at) << 16) | be16(at + 2); };
  std::uint32_t end = 0;
  // Record 1, for example, begins at byte 28, so its offset is read at 36 and its length at 40.
  for (std::uint32_t i = 0; i < be16(4); ++i) end = std::max(end, be32(12 + 16 * i + 8) + be32(12 + 16 * i + 12));
  // Rounds up to a multiple of 4: 1001 becomes 1004, while 1000 stays 1000. The result can
  // therefore lie up to three bytes past the end of the last table.
  return (end + 3) / 4 * 4;  // with the last table's padding
}

// One copy of a corpus file on the disk. The entry points into kCorpus, and both positions count
// units of 512 bytes.
struct Placed {
  const CorpusEntry* entry;
  std::vector<std::uint8_t> bytes;
  std::uint64_t start = 0;
  std::uint64_t nextStart = 0;  // first unit of the next file (or of the disk's end)
};

// Each corpus file three times: followed by random bytes, by zeros, and at once by the next file.
class CorpusCarve : public ::testing::Test {
 protected:
  // Builds the disk in memory and writes the same bytes to a file, as the engine opens a path
  // while CarveAll hands it units from memory. A fatal failure in here keeps the test body from
  // running, so the tests can rely on a complete m_placed and m_image.
  void SetUp() override {
    ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog"));
    DiskBuilder disk;
    // Noise in front keeps the first file away from unit 0, so a start mistaken for zero would
    // show.
    disk.Noise(5, 99);
    std::uint32_t seed = 1;
    // The loop variable has to be a reference: Placed keeps its address, which must be that of the
    // table's row and not of a copy that dies with the loop.
    for (const CorpusEntry& e : kCorpus) {
      const auto bytes = ReadCorpus(e.file);
      ASSERT_FALSE(bytes.empty()) << e.file;
      // Pass 0 adds noise behind the copy, with a new seed for each file, and pass 1 adds zeros.
      // Pass 2 adds nothing, so the next row's first copy follows directly.
      for (int follower = 0; follower < 3; ++follower) {
        Placed p{&e, bytes};
        p.start = disk.Place(p.bytes);
        if (follower == 0) disk.Noise(3, ++seed);
        if (follower == 1) disk.Zeros(2);
        m_placed.push_back(std::move(p));
      }
    }
    m_image = disk.Finish();
    // Filled in only now, since a copy's successor has no start until it is placed. The last copy
    // has none and takes the disk's length in units.
    for (std::size_t i = 0; i < m_placed.size(); ++i)
      m_placed[i].nextStart = i + 1 < m_placed.size() ? m_placed[i + 1].start : m_image.size() / 512;
    m_imagePath = m_dir.File("corpus.img");
    ASSERT_TRUE(palisade::test::WriteFileBytes(m_imagePath, m_image));
  }

  // Runs the carver over every unit as the sector pass would, moving on by its advance.
  void CarveAll(CFileTypeRecovery& engine) {
    DiskReader reader;
    ASSERT_EQ(OpenImageFile(m_imagePath, reader), 0);
    const std::uint64_t units = m_image.size() / 512;
    std::uint64_t found = 0;
    // The step comes from the carver alone: after a carved file it leaps over the units the file
    // covers, so these are not offered as starts of their own.
    for (std::uint64_t u = 0; u < units;) {
      std::uint64_t advance = 0;
      const std::int32_t rc = engine.CarveUnit(512, m_image.data() + u * 512, 512, u, u, units, 0, reader, advance, found);
      // kErrorInvalidParameter is the ordinary answer for a unit where no file is carved, such as
      // noise or zeros; any other error ends the pass.
      ASSERT_TRUE(rc == 0 || rc == kErrorInvalidParameter) << rc;
      // advance is reset to 0 for each unit, so a call that fails to set it is caught here instead
      // of looping on the same unit for good.
      ASSERT_GE(advance, 1u);
      u += advance;
    }
  }

  TempDir m_dir;
  // Kept in disk order, which the calculation of nextStart depends on.
  std::vector<Placed> m_placed;
  std::vector<std::uint8_t> m_image;
  std::string m_imagePath;
};

// Looks each placed copy up by its start unit and compares the record's name, fixed fields and
// size. The 3 given to OpenImage must come back as each record's volumeId.
TEST_F(CorpusCarve, EveryFileIsCarvedWhereItStartsWithTheLengthItsRuleGives) {
  CFileTypeRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(m_imagePath, 3), 0);
  CarveAll(engine);
  std::vector<FoundFileRecord> records;
  ASSERT_EQ(engine.ListFolder(nullptr, 0, records), 0);
  std::map<std::uint64_t, FoundFileRecord> byStart;
  for (const auto& r : records) byStart[r.entrySector] = r;
  // The map keeps one record per start, so this count is what reveals duplicates and files carved
  // where none was placed. It doesn't end the test, so the loop below can still name the copy at
  // fault.
  EXPECT_EQ(records.size(), m_placed.size());

  for (const Placed& p : m_placed) {
    SCOPED_TRACE(std::string(p.entry->file) + " at unit " + std::to_string(p.start));
    const auto it = byStart.find(p.start);
    // Has to be fatal, as the iterator is dereferenced next.
    ASSERT_NE(it, byStart.end());
    const FoundFileRecord& r = it->second;
    EXPECT_EQ(r.Name(), std::to_string(p.start) + "." + p.entry->extension);
    EXPECT_EQ(r.engineKind, EngineKind::kFileType);
    EXPECT_EQ(r.volumeId, 3);
    EXPECT_EQ(r.intactFlag, 1u);
    EXPECT_EQ(r.bytesPerCluster, kNoClusterSize);
    const std::uint64_t size = p.bytes.size();
    switch (p.entry->rule) {
      case Rule::kExact: EXPECT_EQ(r.size, size); break;
      // The length takes in the noise or zeros behind the file: with a start of 100 and the next
      // file at 110, it is 10 * 512 = 5120 bytes.
      case Rule::kToNextHeader: EXPECT_EQ(r.size, (p.nextStart - p.start) * 512); break;
      case Rule::kFontTables: EXPECT_EQ(r.size, FontEnd(p.bytes)); break;
    }
  }
}

// Copies every carved record out and compares it twice: with the corpus file for the part they
// share, and with the disk image for its whole length, which also covers follower bytes taken in
// by kToNextHeader.
TEST_F(CorpusCarve, RecoveredFilesHoldTheOriginalBytes) {
  CFileTypeRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(m_imagePath, 0), 0);
  CarveAll(engine);
  std::vector<FoundFileRecord> records;
  ASSERT_EQ(engine.ListFolder(nullptr, 0, records), 0);
  std::map<std::uint64_t, FoundFileRecord> byStart;
  for (const auto& r : records) byStart[r.entrySector] = r;
  for (const Placed& p : m_placed) {
    SCOPED_TRACE(std::string(p.entry->file) + " at unit " + std::to_string(p.start));
    const auto it = byStart.find(p.start);
    ASSERT_NE(it, byStart.end());
    // The name begins with the start unit, so the three copies of a file don't collide. That
    // matters because copying out keeps a file already there and writes under another name.
    const std::string out = m_dir.File("out/" + std::string(it->second.Name()));
    ASSERT_EQ(palisade::test::CopyOut(engine,&it->second, out), 0);
    const auto got = palisade::test::ReadFileBytes(out);
    // Fatal, because the comparisons below take their ranges from the size of got.
    ASSERT_EQ(got.size(), it->second.size);
    // The recovered file is the disk's bytes from the start unit; it holds the original whole
    // when the rule covers the file, and the original's first bytes when the rule stops early.
    const std::size_t common = std::min(got.size(), p.bytes.size());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + common, p.bytes.begin()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), m_image.begin() + p.start * 512));
  }
}

}  // namespace
}  // namespace palisade::carving::test

namespace palisade::carving::test {
namespace {

// Files written by other people's programs (the external samples), each followed by noise, by
// zeros and at once by the next: the structure walks give every one its own length.
TEST(ExternalCorpusCarve, SamplesOfOtherProgramsComeOutWhole) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const std::string dir = palisade::test::ExternalTestDataDir() + "/file-type-fixtures/";
  // Names are appended to dir, so the last two climb out of it with "../". Only start and size are
  // compared below, so endings such as .doc.cfb need not match the carved extension.
  const char* const samples[] = {
      "fixture-big-endian.tif", "fixture-little-endian.tif", "fixture.3gp", "fixture.7z", "fixture.flv",
      "fixture.gif", "fixture.jpg", "fixture.mkv", "fixture.webm", "fixture.mov", "fixture-imovie.mp4",
      "fixture.png", "fixture.psd", "fixture.zip", "fixture.docx", "fixture.xlsx", "fixture.pptx",
      "fixture.epub", "fixture.jar", "fixture.odt", "fixture.ods", "fixture.doc.cfb", "fixture.ppt.cfb",
      "fixture.xls.cfb", "fixture.msi.cfb", "fixture.exe", "fixture.sqlite", "fixture-sample.pst",
      "fixture.mp3", "fixture.mpg", "fixture.avi", "fixture.wav", "fixture.bmp", "fixture.ico",
      "fixture.mid", "fixture.rar", "fixture.wma.asf", "fixture.wmv.asf", "fixture.swf", "fixture.ogg",
      "fixture.flac", "fixture.m4a", "fixture-mif1.heic", "fixture.aif", "fixture.amr", "fixture.webp",
      "fixture.icns", "fixture.tar.xz", "fixture.chm", "fixture.ps", "fixture.woff", "fixture.rtf",
      "fixture.xml", "../camera-raw-samples/JXL2.jxl", "../camera-raw-samples/QuickTime.heic",
  };
  TempDir temp;
  ScanFolderIndex::UseBaseFolder(temp.File("ScanLog"));
  DiskBuilder disk;
  disk.Noise(3, 7);
  std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> placed;  // start unit: file, size
  std::uint32_t seed = 100;
  for (const char* name : samples) {
    const auto bytes = palisade::test::ReadFileBytes(dir + name);
    ASSERT_FALSE(bytes.empty()) << name;
    for (int follower = 0; follower < 3; ++follower) {
      placed[disk.Place(bytes)] = {name, bytes.size()};
      if (follower == 0) disk.Noise(3, ++seed);
      if (follower == 1) disk.Zeros(2);
    }
  }
  const auto image = disk.Finish();
  const std::string path = temp.File("samples.img");
  ASSERT_TRUE(palisade::test::WriteFileBytes(path, image));
  CFileTypeRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(path, 0), 0);
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(path, reader), 0);
  const std::uint64_t units = image.size() / 512;
  std::uint64_t found = 0;
  for (std::uint64_t u = 0; u < units;) {
    // Begins at 1 so the walk moves on even if the call leaves it untouched. The return code is
    // dropped: a file that was not carved shows up below as a start without a record.
    std::uint64_t advance = 1;
    (void)engine.CarveUnit(512, image.data() + u * 512, 512, u, u, units, 0, reader, advance, found);
    u += advance;
  }
  std::vector<FoundFileRecord> records;
  ASSERT_EQ(engine.ListFolder(nullptr, 0, records), 0);
  std::map<std::uint64_t, std::uint64_t> sizeAt;
  for (const auto& r : records) sizeAt[r.entrySector] = r.size;
  for (const auto& [start, sample] : placed) {
    SCOPED_TRACE(sample.first + " at unit " + std::to_string(start));
    // Checked before the lookup, since operator[] would insert a size of 0 for a missing start.
    // Records at other units are not examined here.
    ASSERT_EQ(sizeAt.count(start), 1u);
    EXPECT_EQ(sizeAt[start], sample.second);
  }
}

}  // namespace
}  // namespace palisade::carving::test
