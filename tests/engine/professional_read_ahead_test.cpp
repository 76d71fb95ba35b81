// The professional pass with worker threads reading and testing ahead gives the very result of the
// pass that tests every sector itself: the same files, folders, records and log contents.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/pass/professional_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/ntfs/record_builder.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ShellQuote;

std::string Fixture(const std::string& name) { return test::SourceDir() + "/tests/fixtures/carving/" + name; }

void Plant(std::vector<std::uint8_t>& bytes, std::uint64_t sector, const std::vector<std::uint8_t>& what) {
  const std::size_t at = static_cast<std::size_t>(sector * 512);
  if (what.empty() || at + what.size() > bytes.size()) return;
  std::copy(what.begin(), what.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A FAT16 card whose folders and files were quick-formatted away (the pass rebuilds them from
// their directory sectors), with NTFS file records and carved files of every corpus type planted
// in its free space: at the ends of 64 KiB pieces and of the read-ahead's 1 MiB windows, a
// transport stream right after a picture (the carver's stream state), a record whose second half
// lies in the next piece, files back to back across a window's end, and files with a sector of
// file-system structure inside them (where the carver's length search stops).
std::string MixedCard() {
  return test::CachedFixture("pro-read-ahead-card-6.img", [](const std::string& path) {
    const std::string img = ShellQuote(path);
    const std::string m = " -i " + img + " ";
    std::string commands = "truncate -s 24M " + img + " && mkfs.vfat -F 16 -s 4 " + img + " >/dev/null && mmd" + m +
                           "::/DCIM && mmd" + m + "::/DCIM/100CANON && mmd" + m + "::/DOCS";
    for (const char* file : {"exif.jpg", "jfif.jpg", "image.png", "image.bmp"}) {
      commands += " && mcopy" + m + ShellQuote(Fixture(file)) + " ::/DCIM/100CANON/";
    }
    for (const char* file : {"document.pdf", "document.docx", "workbook.xls", "archive.zip"}) {
      commands += " && mcopy" + m + ShellQuote(Fixture(file)) + " ::/DOCS/";
    }
    // A folder of three clusters: its later ones hold entries but no "." and "..".
    commands += " && mmd" + m + "::/MANY";
    for (int i = 0; i < 60; ++i) {
      commands += " && mcopy" + m + ShellQuote(Fixture("README.md")) + " ::/MANY/NOTE" + std::to_string(i) + ".TXT";
    }
    commands += " && mdel" + m + "::/DOCS/archive.zip && mkfs.vfat -F 16 -s 4 " + img + " >/dev/null";
    if (test::RunCommand(commands) != 0) return false;
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
    if (bytes.empty()) return false;
    std::uint64_t sector = 20000;
    for (const char* name : {"clip.3gp", "clip.avi", "clip.flv", "clip.mkv", "clip.mov", "clip.mp4", "clip.mpg",
                             "clip.mxf", "clip.rm", "clip.swf", "clip.wmv", "document.doc", "font.ttf",
                             "image.gif", "image.ico", "image.psd", "image.tif", "member.txt.gz", "program.exe",
                             "slides.ppt", "slides.pptx", "tables.db", "tone.mmf", "tone.mp3", "tone.wav",
                             "workbook.xlsx", "archive.7z", "cabinet.cab"}) {
      const std::vector<std::uint8_t> file = test::ReadFileBytes(Fixture(name));
      Plant(bytes, sector, file);
      sector += (file.size() + 511) / 512 + 37;
    }
    // Starting in the last sectors of a 1 MiB window (2048 sectors) and of a 64 KiB piece.
    Plant(bytes, 30 * 1024 + 1020, test::ReadFileBytes(Fixture("exif.jpg")));
    Plant(bytes, 32 * 1024 + 126, test::ReadFileBytes(Fixture("image.png")));
    // A picture, a sector that ends the way a transport stream's packets do, then a stream: the
    // carver takes the stream for the tail of that earlier one only when the sector in between
    // was offered to it after the picture.
    const std::vector<std::uint8_t> jpeg = test::ReadFileBytes(Fixture("jfif.jpg"));
    const std::uint64_t gap = 34 * 1024 + (jpeg.size() + 511) / 512;
    Plant(bytes, 34 * 1024, jpeg);
    bytes[gap * 512 + 512 - 188] = 0x47;
    bytes[gap * 512 + 512 - 376] = 0x47;
    Plant(bytes, gap + 1, test::ReadFileBytes(Fixture("clip.ts")));
    const std::vector<std::uint8_t> record = ntfs::test::RecordBuilder(1024, 41, 1).FileName(5, u"lost.txt").Bytes();
    for (std::uint64_t at : {36 * 1024 + 10, 36 * 1024 + 127, 35 * 1024 + 1023, 38 * 1024 + 2}) Plant(bytes, at, record);
    sector = 40 * 1024 - 70;
    for (const char* name : {"image.png", "exif.jpg", "clip.avi", "tone.wav", "document.pdf", "clip.mkv", "tone.flac"}) {
      const std::vector<std::uint8_t> file = test::ReadFileBytes(Fixture(name));
      Plant(bytes, sector, file);
      sector += (file.size() + 511) / 512;
    }
    // An index-buffer sector and the volume's boot sector inside two files.
    std::vector<std::uint8_t> index(512, 0);
    std::copy_n("INDX", 4, index.begin());
    const std::vector<std::uint8_t> boot(bytes.begin(), bytes.begin() + 512);
    Plant(bytes, 42 * 1024 + 5, test::ReadFileBytes(Fixture("clip.mkv")));
    Plant(bytes, 42 * 1024 + 5 + 20, index);
    Plant(bytes, 43 * 1024 + 1000, test::ReadFileBytes(Fixture("tone.wav")));
    Plant(bytes, 43 * 1024 + 1000 + 12, boot);
    // A document whose length search passes over a picture header that fails at once: the
    // search counts it rejected, wherever the document is sized.
    Plant(bytes, 44 * 1024 + 200, test::ReadFileBytes(Fixture("document.pdf")));
    std::vector<std::uint8_t> badPicture = test::ReadFileBytes(Fixture("image.png"));
    badPicture.resize(512);
    std::fill(badPicture.begin() + 8, badPicture.begin() + 16, 0xEE);
    Plant(bytes, 44 * 1024 + 208, badPicture);
    // A stream on its own, carved from its start: the carver sizes it with the stream state.
    Plant(bytes, 45 * 1024 + 300, test::ReadFileBytes(Fixture("clip.ts")));
    return test::WriteFileBytes(path, bytes);
  });
}

using Row = std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, std::string, bool, std::uint32_t>;

struct Scanned {
  std::map<Row, int> rows;
  std::map<std::string, std::vector<std::uint8_t>> logs;  // the scan folder's files
  std::uint64_t rejected = 0;
  std::uint64_t sizedAhead = 0;
};

Scanned ScanWith(const std::string& image, const std::string& base, unsigned threads) {
  Scanned out;
  ScanFolderIndex::UseBaseFolder(base);
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  EXPECT_EQ(engine.OpenImage(image, 1), 0);
  engine.SetPassThreads(threads);
  EXPECT_EQ(engine.Scan(nullptr), 0);
  out.rejected = engine.HeadersRejected();
  out.sizedAhead = engine.FilesSizedAhead();
  EXPECT_EQ(engine.ForEachRecord([&](const FoundFileRecord& r) {
    std::string folder;
    (void)engine.GetFolderPath(&r, folder);
    ++out.rows[Row(static_cast<std::uint32_t>(r.engineKind), r.entrySector, r.size, folder + "/" + std::string(r.Name()),
                   r.IsFolder(), r.intactFlag)];
    return 0;
  }),
            0);
  const std::string folder = ScanFolderIndex::Instance().GetScanFolder();
  std::string listing;
  EXPECT_EQ(test::RunCommand("cd " + ShellQuote(folder) + " && ls", &listing), 0);
  std::size_t start = 0;
  while (start < listing.size()) {
    const std::size_t end = listing.find('\n', start);
    const std::string name = listing.substr(start, end - start);
    if (!name.empty()) out.logs[name] = test::ReadFileBytes(folder + name);
    start = end == std::string::npos ? listing.size() : end + 1;
  }
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
  return out;
}

TEST(ProReadAhead, WorkersGiveTheResultOfTheSequentialPass) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = MixedCard();
  ASSERT_FALSE(image.empty());
  test::TempDir dir;
  const Scanned sequential = ScanWith(image, dir.File("one"), 0);
  // Every kind the pass files: folders and files rebuilt from directory sectors, NTFS records, carved files.
  std::map<std::uint32_t, int> kinds;
  for (const auto& [row, times] : sequential.rows) kinds[std::get<0>(row)] += times;
  EXPECT_EQ(sequential.sizedAhead, 0u);
  EXPECT_GE(sequential.rejected, 1u);
  EXPECT_GE(kinds[static_cast<std::uint32_t>(EngineKind::kProfessionalFat)], 8);
  EXPECT_GE(kinds[static_cast<std::uint32_t>(EngineKind::kProfessionalNtfs)], 4);
  EXPECT_GE(kinds[static_cast<std::uint32_t>(EngineKind::kFileType)], 25);
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const Scanned ahead = ScanWith(image, dir.File("t" + std::to_string(threads)), threads);
    EXPECT_EQ(ahead.rows, sequential.rows);
    // The workers sized most carved files (not the transport stream, nor a file that starts where
    // the pass's stream state tells otherwise), with the same headers rejected on the way.
    EXPECT_GE(ahead.sizedAhead, 20u);
    EXPECT_EQ(ahead.rejected, sequential.rejected);
    ASSERT_EQ(ahead.logs.size(), sequential.logs.size());
    for (const auto& [name, bytes] : sequential.logs) {
      if (name.find("Fingerprint") != std::string::npos) continue;
      const auto other = ahead.logs.find(name);
      ASSERT_NE(other, ahead.logs.end()) << name;
      EXPECT_TRUE(other->second == bytes) << name;
    }
  }
}

}  // namespace
}  // namespace palisade
