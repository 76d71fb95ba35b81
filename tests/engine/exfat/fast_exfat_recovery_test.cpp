// The fast exFAT engine on a card made by mkfs.exfat with deleted entry sets written into it, and
// The Sleuth Kit as the oracle for what the card holds.

#include "engine/exfat/fast_exfat_recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/byte_order.h"
#include "engine/engine_factory.h"
#include "engine/pass/professional_recovery.h"
#include "platform/error_codes.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/exfat/exfat_card.h"
#include "tests/support/bad_sector_source.h"
#include "tests/support/copy_out.h"
#include "tests/support/counting_source.h"

namespace palisade {
namespace {

namespace et = exfat::test;
using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;

using FastExFatTest = et::EngineTest;

// The card is opened through the factory and listed as a map from full path to record, and that
// map is held against the card's own list in three ways: the set of paths, the fields of each
// record, and the engine's count.
TEST_F(FastExFatTest, FindsDeletedFilesAndFoldersWithTheirNamesAndTimes) {
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), card.image, 'E', false);
  // The factory picks the engine from the image, so its type is checked here first; the
  // static_cast to reach VolumeLabel is valid only because this assertion has passed.
  ASSERT_NE(dynamic_cast<CFastExFatRecovery*>(engine.get()), nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  EXPECT_EQ(static_cast<CFastExFatRecovery*>(engine.get())->VolumeLabel(), "URLAUB");
  const auto all = et::ListAll(*engine);

  // Whole sets are compared, so a path that is missing fails the test just as one too many does. A
  // live file that the engine listed by mistake would show up as an extra path.
  std::set<std::string> expected(card.folders.begin(), card.folders.end());
  for (const et::CardFile& file : card.files) expected.insert(file.path);
  std::set<std::string> found;
  for (const auto& [path, record] : all) found.insert(path);
  EXPECT_EQ(found, expected);
  for (const et::CardFile& file : card.files) {
    SCOPED_TRACE(file.path);
    const auto it = all.find(file.path);
    ASSERT_NE(it, all.end());
    const FoundFileRecord& r = it->second;
    EXPECT_EQ(r.engineKind, EngineKind::kFastExFat);
    EXPECT_EQ(r.size, file.data.size());
    EXPECT_EQ(r.deletedFlag, 1u);
    EXPECT_EQ(r.writeTime, et::ExpectedWriteTime());
    EXPECT_EQ(r.creationTime, et::ExpectedWriteTime());
    EXPECT_EQ(r.accessTime, et::ExpectedAccessTime());
    std::string folderPath;
    EXPECT_EQ(engine->GetFolderPath(&r, folderPath), 0);
    // The two parts are joined without a separator, so GetFolderPath has to end its path with a
    // slash, and give an empty string for a file in the root: "prealloc.bin" must come out with
    // nothing before it.
    EXPECT_EQ(folderPath + std::string(r.Name()), file.path);
  }
  std::uint32_t count = 0;
  EXPECT_EQ(engine->CountFiles(nullptr, 0, count), 0);
  // The count is compared with the files alone, so the deleted folders that ListAll also returns
  // must not be counted.
  EXPECT_EQ(count, card.files.size());
}

TEST_F(FastExFatTest, RecoversEveryKindOfFileByteExact) {
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), card.image, 'E', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  const auto all = et::ListAll(*engine);
  for (const et::CardFile& file : card.files) {
    SCOPED_TRACE(file.path);
    const auto it = all.find(file.path);
    ASSERT_NE(it, all.end());
    // Each file is copied to the same name. This works only because both copies are unlinked
    // before the next turn; a leftover one.bin would push the next copy to another name and the
    // comparison would read the wrong file.
    const std::string target = m_dir.File("one.bin");
    ASSERT_EQ(palisade::test::CopyOut(*engine,&it->second, target), 0);
    EXPECT_EQ(ReadFileBytes(target), file.data);
    // A file already there is kept: the copy takes the next free name beside it.
    ASSERT_EQ(palisade::test::CopyOut(*engine,&it->second, target), 0);
    EXPECT_EQ(ReadFileBytes(m_dir.File("one(1).bin")), file.data);
    ASSERT_EQ(::unlink(target.c_str()), 0);
    ASSERT_EQ(::unlink(m_dir.File("one(1).bin").c_str()), 0);
    // A preview into memory gives the same bytes, up to the buffer's size.
    std::vector<std::uint8_t> memory(1000);
    // byteCount goes in as the buffer's capacity and comes back as the number of bytes delivered:
    // 1000 for a longer file, the file's own size for a shorter one.
    std::uint32_t byteCount = static_cast<std::uint32_t>(memory.size());
    std::string path;
    // The rename is done on a copy, so the record in the map keeps its real name. The preview
    // still finds the data, which shows that extraction does not depend on the name matching the
    // entry on the card.
    FoundFileRecord asOther = it->second;
    asOther.SetName("preview.xyz");  // of no category: the preview goes to memory
    ASSERT_EQ(engine->Extract(&asOther, path, memory.data(), byteCount, nullptr, nullptr), 0);
    ASSERT_EQ(byteCount, std::min<std::size_t>(1000, file.data.size()));
    EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + byteCount, file.data.begin()));
  }
  // A deleted folder comes back with everything below it.
  const auto folder = all.find(et::Utf8(et::kFolderName));
  ASSERT_NE(folder, all.end());
  const std::string out = m_dir.File("folder");
  ASSERT_EQ(palisade::test::CopyOut(*engine,&folder->second, out), 0);
  // The indexes follow the order in which the shared card lists its files: 2 is the note in the
  // subfolder and 1 the file with the very long name. A change to that order breaks these lines.
  EXPECT_EQ(ReadFileBytes(out + "/Unterordner/notiz.txt"), card.files[2].data);
  EXPECT_EQ(ReadFileBytes(out + "/" + et::Utf8(et::kVeryLongName)), card.files[1].data);
}

// A deleted 3 MiB file copies in runs of clusters: whole, zeros past its valid length (which ends
// inside a run), and with a bad sector in its second megabyte every cluster before that one.
TEST_F(FastExFatTest, LargeFilesCopyWholeAndABadSectorKeepsEveryClusterBeforeIt) {
  et::Fixture f;
  const std::string image = m_dir.File("large.img");
  ASSERT_TRUE(f.Create(image, 32ull << 20, 4096, "GROSS"));
  const std::uint32_t cb = f.ClusterBytes();
  const std::size_t size = 3 * 1024 * 1024 + 777;
  const std::uint64_t validLength = 2 * 1024 * 1024 + 100;
  std::vector<std::uint8_t> data = et::Pattern(size, 12);
  // Rounded up so that the tail gets a cluster of its own: 3146505 bytes in clusters of 4096 need
  // 769, the last holding just 777 bytes.
  const std::uint32_t count = static_cast<std::uint32_t>((size + cb - 1) / cb);
  // Allocate returns the first cluster of an unbroken row. The file is written with noFatChain set
  // and so gets no FAT entries, which means its clusters must follow one another for the engine to
  // find them.
  const std::uint32_t first = f.Allocate(count);
  std::vector<std::uint32_t> clusters(count);
  for (std::uint32_t i = 0; i < count; ++i) clusters[i] = first + i;
  (void)f.AddFile(f.Root(), u"video.mp4", clusters, data, true, true, validLength);
  ASSERT_TRUE(f.Save());
  // AddFile has put the full pattern on the image, including the part past the valid length, and
  // only the expected data is zeroed here. A copy that passed the clusters through unchanged would
  // therefore differ from byte 2097252 on, 100 bytes into cluster 512 of the file, counted from 0.
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(validLength), data.end(), 0);

  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'E', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  const auto all = et::ListAll(*engine);
  ASSERT_EQ(all.count("video.mp4"), 1u);
  const FoundFileRecord record = all.at("video.mp4");
  ASSERT_EQ(palisade::test::CopyOut(*engine,&record, m_dir.File("whole.mp4")), 0);
  EXPECT_EQ(ReadFileBytes(m_dir.File("whole.mp4")), data);

  const std::uint64_t fileStart = f.geometry().ClusterByte(first);
  // The bad sector lies in the file's second 1 MiB piece: every sector before it is kept.
  const std::uint64_t keptClusters = 1 + 256 + 10;
  // Two positions are tried: the first sector of cluster 267 of the file, and the fourth sector of
  // that same cluster. The second case shows that the good sectors in front of the bad one are
  // kept even inside a cluster that cannot be read whole.
  for (const std::uint64_t badAt : {fileStart + keptClusters * cb, fileStart + keptClusters * cb + 1536}) {
    SCOPED_TRACE(badAt - fileStart);
    CFastExFatRecovery bad(ScanFolderIndex::Instance());
    ASSERT_EQ(bad.OpenSource(std::make_unique<test::BadSectorSource>(ReadFileBytes(image), badAt), 1), 0);
    ScanFolderIndex::Instance().StartNewScanFolder();
    ASSERT_EQ(bad.Scan(nullptr), 0);
    const auto found = et::ListAll(bad);
    ASSERT_EQ(found.count("video.mp4"), 1u);
    // Both turns use this name, so an earlier copy is removed first. Otherwise the engine would
    // write its copy beside it under the next free name and the old file would be read back.
    const std::string cut = m_dir.File("cut.mp4");
    ::unlink(cut.c_str());
    EXPECT_EQ(palisade::test::CopyOut(bad,&found.at("video.mp4"), cut), kErrorReadFault);
    const std::vector<std::uint8_t> copy = ReadFileBytes(cut);
    // The copy reports the read fault and still leaves its file behind, cut exactly at the bad
    // sector: 1093632 bytes in the first case and 1095168 in the second.
    ASSERT_EQ(copy.size(), (badAt - fileStart) / 512 * 512);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), data.begin()));
  }
}

// A deleted file kept in a row (NoFatChain) whose second cluster the bitmap now gives to a live
// file is overwritten; one beside it whose clusters are all free is intact, and so is the live one.
TEST_F(FastExFatTest, ADeletedRowWithAClusterInUseIsOverwritten) {
  et::Fixture f;
  const std::string image = m_dir.File("reused.img");
  ASSERT_TRUE(f.Create(image, 16ull << 20, 4096, "WIEDER"));
  const std::uint32_t cb = f.ClusterBytes();
  const std::uint32_t old = f.Allocate(3);
  (void)f.AddFile(f.Root(), u"old.bin", {old, old + 1, old + 2}, et::Pattern(3 * cb, 21), true, true);
  const std::uint32_t whole = f.Allocate(2);
  (void)f.AddFile(f.Root(), u"whole.bin", {whole, whole + 1}, et::Pattern(2 * cb, 22), true, true);
  // This first save has to come before the middle cluster is marked used again. Save clears the
  // bitmap bits of every cluster on the fixture's list of deleted ones, so with a single save at
  // the end the live file's cluster would be freed as well.
  ASSERT_TRUE(f.Save());
  // Written after the deletion, into the freed middle cluster.
  f.Mark(old + 1, true);
  (void)f.AddFile(f.Root(), u"new.bin", {old + 1}, et::Pattern(cb, 23), false, true);
  // The list of clusters to free was emptied by the first save and a live file adds nothing to it,
  // so the bit set for old + 1 survives this one.
  ASSERT_TRUE(f.Save());

  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'E', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  const auto all = et::ListAll(*engine);
  ASSERT_EQ(all.count("old.bin"), 1u);
  ASSERT_EQ(all.count("whole.bin"), 1u);
  EXPECT_EQ(all.count("new.bin"), 0u);
  // One used cluster out of three is enough to mark the whole file as overwritten. Its entry set
  // and the bits of its other two clusters are just as the deletion left them.
  EXPECT_EQ(all.at("old.bin").intactFlag, kDataOverwritten);
  EXPECT_EQ(all.at("whole.bin").intactFlag, kDataIntact);
}

// The byte runs the recovery report gives: the image's bytes at them are the file, in pieces
// where it was fragmented (around live gap.bin, by its chain or by the free clusters).
TEST_F(FastExFatTest, ByteRunsReadBackAsTheFile) {
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), card.image, 'E', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  const auto all = et::ListAll(*engine);
  const std::vector<std::uint8_t> image = ReadFileBytes(card.image);
  for (const et::CardFile& file : card.files) {
    SCOPED_TRACE(file.path);
    const auto it = all.find(file.path);
    ASSERT_NE(it, all.end());
    std::vector<ByteRun> runs;
    ASSERT_EQ(engine->GetByteRuns(&it->second, runs), 0);
    std::vector<std::uint8_t> read;
    for (const ByteRun& run : runs) {
      // Runs must come in file order without gaps or overlaps, so each one starts where the bytes
      // gathered so far end: after a first run of 8192 bytes the next must have fileOffset 8192.
      EXPECT_EQ(run.fileOffset, read.size());
      // Checked before the insert, since iterators built past the end of the image would be
      // undefined behaviour.
      ASSERT_LE(run.imageOffset + run.length, image.size());
      read.insert(read.end(), image.begin() + static_cast<std::ptrdiff_t>(run.imageOffset),
                  image.begin() + static_cast<std::ptrdiff_t>(run.imageOffset + run.length));
    }
    // The lengths add up to the file's size and not to whole clusters, so the last run has to stop
    // at the end of the file.
    ASSERT_EQ(read.size(), file.data.size());
    // Past its valid length a file reads as zeros, whatever its clusters hold.
    const std::size_t valid = file.path == "prealloc.bin" ? 5000 : read.size();
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(valid), file.data.begin()));
    // For these two, matching bytes are not enough: the report must also show the break, so a
    // single run fails.
    if (file.path == "fragmented.bin" || file.path == "continued.bin") {
      EXPECT_GE(runs.size(), 2u);
    }
  }
}

TEST_F(FastExFatTest, SavedLogListsAndCopiesAsTheScanDid) {
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  std::string logName;
  std::map<std::string, FoundFileRecord> before;
  {
    // The first engine lives in its own scope and is destroyed before the second one opens. Only
    // the log's name is handed on, so the second engine has to rebuild its list from the saved
    // log.
    CFastExFatRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(card.image, 'E'), 0);
    ASSERT_EQ(engine.Scan(nullptr), 0);
    logName = engine.logName();
    before = et::ListAll(engine);
  }
  CFastExFatRecovery reopened{ScanFolderIndex::Instance()};
  ASSERT_EQ(reopened.OpenImage(card.image, 'E'), 0);
  ASSERT_EQ(reopened.Scan(logName.c_str()), 0);
  const auto after = et::ListAll(reopened);
  ASSERT_EQ(after.size(), before.size());
  const auto folder = after.find(et::Utf8(et::kFolderName));
  ASSERT_NE(folder, after.end());
  // The log supplies the records, but the data still comes from the image, which is why the second
  // engine opens the image before it loads the log. Copying a folder also needs the links between
  // parents and children to have survived the reload.
  ASSERT_EQ(palisade::test::CopyOut(reopened,&folder->second, m_dir.File("again")), 0);
  EXPECT_EQ(ReadFileBytes(m_dir.File("again/Unterordner/notiz.txt")), card.files[2].data);
}

// Listing a saved scan reads the main boot region alone (12 sectors), not the root folder and the
// bitmap: those are read when a copy first needs them, and the copy is the one a fresh open gives.
TEST_F(FastExFatTest, ListingASavedScanReadsTheBootRegionAloneAndACopyTheRest) {
  using palisade::test::CountingSource;
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  std::string logName;
  std::map<std::string, FoundFileRecord> before;
  {
    CFastExFatRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(card.image, 'E'), 0);
    ASSERT_EQ(engine.Scan(nullptr), 0);
    logName = engine.logName();
    before = et::ListAll(engine);
  }
  const std::vector<std::uint8_t> bytes = ReadFileBytes(card.image);
  exfat::Geometry g;
  ASSERT_TRUE(exfat::ReadGeometry(bytes, g));
  auto owned = std::make_unique<CountingSource>(bytes);
  // The reference is taken before ownership passes to the engine. Moving the unique_ptr leaves the
  // object where it is, so the counter stays readable for as long as the engine keeps its source.
  CountingSource& source = *owned;
  CFastExFatRecovery reopened{ScanFolderIndex::Instance()};
  ASSERT_EQ(reopened.OpenSource(std::move(owned), 'E'), 0);
  ASSERT_EQ(reopened.Scan(logName.c_str()), 0);
  const auto after = et::ListAll(reopened);
  // Read after the listing and before the copy, so it covers opening, loading the log and listing
  // together. With 512-byte sectors the 12 sectors make 6144 bytes, and a single further read
  // would break the equality.
  EXPECT_EQ(source.read, std::uint64_t{exfat::kRegionSectors} * g.BytesPerSector());
  ASSERT_EQ(after.size(), before.size());
  const auto folder = after.find(et::Utf8(et::kFolderName));
  ASSERT_NE(folder, after.end());
  ASSERT_EQ(palisade::test::CopyOut(reopened, &folder->second, m_dir.File("again")), 0);
  EXPECT_EQ(ReadFileBytes(m_dir.File("again/Unterordner/notiz.txt")), card.files[2].data);
  // The label is an entry in the root folder, which the listing has not read; by now the copy has
  // caused it to be loaded.
  EXPECT_EQ(reopened.VolumeLabel(), "URLAUB");
}

TEST_F(FastExFatTest, TheSleuthKitReadsTheCardAsTheEngineDoes) {
  PALISADE_REQUIRE_TOOL("fls");
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  std::string listing;
  // The options make fls descend into folders, list deleted entries only and print full paths, so
  // the text after the tab can be compared directly with the card's paths.
  ASSERT_EQ(RunCommand("fls -r -d -p " + ShellQuote(card.image), &listing), 0);
  std::map<std::string, std::string> inodeOf;  // deleted path -> inode
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    const std::size_t star = line.find("* ");
    if (tab == std::string::npos || star == std::string::npos) continue;
    // A line such as "r/r * 21:", a tab and "a.txt" has its star at 4 and its colon at 8. The
    // inode starts at 6 and is 8 - 4 - 2 = 2 characters long, giving "21" for the path "a.txt".
    inodeOf[line.substr(tab + 1)] = line.substr(star + 2, line.find(':') - star - 2);
  }
  for (const et::CardFile& file : card.files) {
    SCOPED_TRACE(file.path);
    ASSERT_EQ(inodeOf.count(file.path), 1u) << listing;
  }
  for (const std::string& folder : card.folders) EXPECT_EQ(inodeOf.count(folder), 1u) << folder;
  // Its reading of the contiguous ones is the data written.
  for (std::size_t i : {0u, 2u}) {
    std::string data;
    // The loop above has asserted that each file's path is in the map, so operator[] finds a real
    // inode here and does not insert an empty one.
    ASSERT_EQ(RunCommand("icat " + ShellQuote(card.image) + " " + inodeOf[card.files[i].path], &data), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), card.files[i].data) << card.files[i].path;
  }
}

TEST_F(FastExFatTest, FreeRangesAreTheClustersTheBitmapHoldsFree) {
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  CFastExFatRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(card.image, 'E'), 0);
  ASSERT_EQ(engine.BuildAllocationMap(), 0);
  const exfat::Geometry& g = engine.geometry();
  // Free ranges are given in 512-byte sectors while the bitmap counts clusters, so everything
  // below is converted with this factor; a cluster of 4096 bytes makes 8 sectors.
  const std::uint64_t spc = g.BytesPerCluster() / 512;
  const std::vector<std::uint8_t> image = ReadFileBytes(card.image);
  // A second volume, opened on the same image without the engine, answers for each cluster whether
  // it is free. Its root information is loaded before the first question, as the bitmap is found
  // through the root folder.
  exfat::Volume volume;
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(card.image, reader), 0);
  ASSERT_EQ(volume.Open(reader, 0, reader.totalSectors, 512), 0);
  ASSERT_TRUE(volume.LoadRootInfo());
  std::uint64_t freeSectors = 0;
  for (std::uint64_t c = 2; c < g.ClusterEnd(); ++c) freeSectors += volume.ClusterFree(c) ? spc : 0;
  std::uint64_t covered = 0;
  std::uint64_t position = 0;
  // NextFreeRange takes the sector to search from and replaces it with the start of the next free
  // range, with its length beside it. A range at sector 80 of length 16 makes the next search
  // start at 96. The call returns 1 even at the end, where a length of 0 is what stops the loop.
  for (std::uint64_t length = 0;; position += length) {
    ASSERT_EQ(engine.NextFreeRange(position, length), 1);
    if (length == 0) break;
    // One sector per cluster is tested, which relies on ranges starting on a cluster boundary.
    for (std::uint64_t s = position; s < position + length; s += spc) {
      ASSERT_TRUE(volume.ClusterFree(g.ClusterAt(s * 512))) << s;
    }
    covered += length;
  }
  // The loop shows that what was reported is free, and the equal totals show that no free cluster
  // was left out.
  EXPECT_EQ(covered, freeSectors);
  CloseReader(reader);
}

TEST_F(FastExFatTest, CancelledScanKeepsWhatItFound) {
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  CFastExFatRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(card.image, 'E'), 0);
  // The callback asks for the stop at its very first call, so the scan may end before it has found
  // anything.
  engine.SetCallbacks([](void*, std::int32_t, std::int32_t, std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t,
                         std::int32_t) -> std::int32_t { return ScanCancelled; },
                      nullptr, 100);
  EXPECT_EQ(engine.Scan(nullptr), ScanCancelled);
  std::vector<FoundFileRecord> list;
  // Only the success of the listing is tested after the stop, since how many records exist by then
  // depends on when the first report came.
  EXPECT_EQ(engine.ListFolder(nullptr, 0, list), 0);
}

TEST_F(FastExFatTest, TheSecondFatAndItsBitmapAreReadWhenTheyAreTheActiveOnes) {
  // The card as a volume with two FATs whose second is active: the first FAT is zeroed, so a chain
  // is only whole when the second is read.
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  // The changes are made to a copy in memory and saved under another name, because the other tests
  // share the card's image.
  std::vector<std::uint8_t> bytes = ReadFileBytes(card.image);
  exfat::Geometry g{};
  ASSERT_TRUE(exfat::ReadGeometry(bytes, g));
  const std::size_t fat = static_cast<std::size_t>(g.FatByte());
  const std::size_t fatBytes = static_cast<std::size_t>(g.fatLength) << g.bytesPerSectorShift;
  // The second FAT goes directly behind the first, and both must end before cluster 2, where the
  // data begins; otherwise the copy below would overwrite file contents.
  ASSERT_LE(fat + 2 * fatBytes, g.ClusterByte(2)) << "no room for a second FAT";
  // The copy comes before the zeroing. In the other order both FATs would be empty and no chain
  // would be left to read.
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(fat), fatBytes, bytes.begin() + static_cast<std::ptrdiff_t>(fat + fatBytes));
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(fat), fatBytes, 0);
  bytes[110] = 2;
  bytes[106] |= 1;
  // The loop has no bound of its own: it steps through the root's 32-byte entries and relies on
  // the bitmap entry being there, as it is on a volume made by mkfs.exfat.
  for (std::uint64_t at = g.ClusterByte(g.rootCluster);; at += 32) {
    if (bytes[at] == exfat::kTypeBitmap) {
      bytes[at + 1] = 1;  // the bitmap of the second FAT
      break;
    }
  }
  // Sector 11 repeats the checksum of sectors 0 to 10 (the flags are outside it).
  const std::uint32_t sum = exfat::RegionChecksum(bytes, 512);
  // The same four bytes are repeated over the whole sector, 128 times in 512 bytes.
  for (std::size_t i = 0; i < 512; i += 4) StoreLe32(&bytes[11 * 512 + i], sum);
  const std::string image = m_dir.File("two-fats.img");
  ASSERT_TRUE(palisade::test::WriteFileBytes(image, bytes));
  CFastExFatRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 'E'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  const auto all = et::ListAll(engine);
  for (const et::CardFile& file : card.files) {
    if (file.path != "fragmented.bin") continue;
    ASSERT_EQ(all.count(file.path), 1u);
    ASSERT_EQ(palisade::test::CopyOut(engine,&all.at(file.path), m_dir.File("f.bin")), 0);
    EXPECT_EQ(ReadFileBytes(m_dir.File("f.bin")), file.data);
    // Its chain comes from the second FAT (the data alone would also fit the free-cluster rule).
    DiskReader reader;
    ASSERT_EQ(OpenImageFile(image, reader), 0);
    exfat::Volume volume;
    ASSERT_EQ(volume.Open(reader, 0, reader.totalSectors, 512), 0);
    // ownKey serves as the file's first cluster number. In the zeroed first FAT that entry is 0,
    // so any other value can only have been read from the second.
    EXPECT_NE(volume.FatEntry(all.at(file.path).ownKey), 0u);
    CloseReader(reader);
  }
}

TEST_F(FastExFatTest, RequestsWithoutARecordOrOnAnUnopenedEngineFail) {
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  CFastExFatRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(card.image, 'E'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  // The list starts with one record so that the size check after the refused call can tell an
  // untouched list from one that was cleared.
  std::vector<FoundFileRecord> list(1);
  // A null record with 0 lists the root; with 1 it is an error.
  EXPECT_EQ(engine.ListFolder(nullptr, 1, list), kErrorInvalidParameter);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(palisade::test::CopyOut(engine,nullptr, m_dir.File("x")), kErrorInvalidParameter);
  std::string path;
  std::uint32_t count = 0;
  EXPECT_EQ(engine.Extract(nullptr, path, nullptr, count, nullptr, nullptr), kErrorInvalidParameter);
  // A volume that is no exFAT one: the open fails and the scan finds nothing.
  const std::string notExFat = m_dir.File("zeros.img");
  ASSERT_TRUE(palisade::test::WriteFileBytes(notExFat, std::vector<std::uint8_t>(1 << 20, 0)));
  CFastExFatRecovery closed{ScanFolderIndex::Instance()};
  EXPECT_EQ(closed.OpenImage(notExFat, 'E'), kErrorInvalidParameter);
  // Scanning after a failed open has to return an error by itself, and the count must stay at 0.
  EXPECT_NE(closed.Scan(nullptr), 0);
  EXPECT_EQ(closed.GetFoundCount(), 0u);
}

TEST_F(FastExFatTest, ProfessionalScanOfAnIntactCardListsEachFileOnce) {
  const et::Card& card = et::SharedCard();
  ASSERT_FALSE(card.image.empty());
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(card.image, 'E'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  std::map<std::string, int> seen;
  for (const auto& [path, record] : et::ListAll(engine)) {
    // The combined scan also returns records of other kinds, which are left out here. What must
    // not happen is that both exFAT engines list the same file.
    if (record.engineKind == EngineKind::kFastExFat || record.engineKind == EngineKind::kProfessionalExFat) {
      // Counted by bare name and not by path, since a second find of the same file could lie in a
      // different folder and would then look like another file.
      ++seen[std::string(record.Name())];
    }
  }
  for (const et::CardFile& file : card.files) {
    // For a file in the root rfind returns npos, and adding 1 wraps it to 0, so the whole path is
    // taken as the name.
    const std::string name = file.path.substr(file.path.rfind('/') + 1);
    // A name that was never seen is created with 0 here, so a lost file fails as well as a doubled
    // one.
    EXPECT_EQ(seen[name], 1) << name;
  }
}

}  // namespace
}  // namespace palisade
