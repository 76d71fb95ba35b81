// The combined professional engine end to end on image files: the sector pass over a volume with
// no file system, stopping and resuming, reopening a finished scan, the carved-duplicate rule, and
// an NTFS volume that was formatted over as FAT32.

#include "engine/pass/professional_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/file_category.h"
#include "shell/scan_folder_index.h"
#include "storage/disk_reader.h"
#include "tests/engine/ntfs/ntfs_test_volume.h"
#include "tests/engine/ntfs/pro_ntfs_fixtures.h"
#include "tests/support/copy_out.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ShellQuote;

std::string Fixture(const std::string& name) { return test::SourceDir() + "/tests/fixtures/carving/" + name; }

// Everything a scan lists, as comparable rows: engine kind, entry sector, size, name.
using Row = std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, std::string>;
// Returns a set, so two scans compare equal whatever order they list files in, and records that
// agree in all four fields collapse into one row. The name is copied into a string, so the rows
// stay usable after the engine and its list are gone.
std::set<Row> Rows(const std::vector<FoundFileRecord>& list) {
  std::set<Row> rows;
  for (const FoundFileRecord& r : list) {
    rows.emplace(static_cast<std::uint32_t>(r.engineKind), r.entrySector, r.size, std::string(r.Name()));
  }
  return rows;
}

// Asks for the known types plus the "|.other" pattern in one call. The check is an EXPECT because
// gtest's ASSERT macros return without a value and so cannot stand in a function that returns a
// list.
std::vector<FoundFileRecord> AllFiles(pass::CProfessionalRecovery& engine) {
  std::vector<FoundFileRecord> list;
  EXPECT_EQ(engine.ListByType(AllTypesFilter() + "|.other", list), 0);
  return list;
}

// Passed to an engine as the user pointer of its callback, so it must outlive the Scan call that
// reports to it. With stopAt left at 0 the callback never asks for a stop.
struct Progress {
  std::vector<std::int32_t> shown;  // progress x scale / 100, as the scan window shows it
  std::uint64_t stopAt = 0;         // return ScanCancelled once this many sectors are done
  std::uint64_t lastTotal = 0;
  static std::int32_t Callback(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t, std::uint64_t done,
                               std::uint64_t total, std::uint64_t, std::int32_t) {
    auto* self = static_cast<Progress*>(user);
    // Integer arithmetic, rounded down: progress 10 with scale 90 is noted as 10 * 90 / 100 = 9.
    self->shown.push_back(progress * scale / 100);
    // A report with total 0 leaves the previous value standing, so lastTotal ends as the last
    // total that was not zero.
    if (total != 0) self->lastTotal = total;
    // Once done reaches stopAt, each further report gets the same answer, so the request to stop
    // does not depend on one particular call.
    return self->stopAt != 0 && done >= self->stopAt ? ScanCancelled : 0;
  }
};

// The scan folder index is one object shared by the whole process. Each test gets a new fixture
// object with its own temporary folder, and the index is pointed there before any engine is made,
// so a test finds only the scans it made itself.
class ProScan : public ::testing::Test {
 protected:
  void SetUp() override { ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog")); }
  // Runs before m_dir is destroyed, so the index is back on its default folder by the time the
  // temporary one goes away.
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }

  // 8 MiB of pseudo-random bytes with real files written at the given sectors.
  std::string RawImage(const std::vector<std::pair<std::uint64_t, std::string>>& files) {
    // 8 MiB is 16384 sectors of 512 bytes. A file placed at a sector must end inside that, because
    // the copy below does not check the bound: one at sector 15000 has 1384 sectors left.
    std::vector<std::uint8_t> bytes(8u << 20);
    // The seed is fixed, so each call makes the same background and two images differ only where
    // their files lie. Tests that compare file lists or expect no finds in the noise depend on
    // this.
    std::uint32_t x = 12345;
    for (std::uint8_t& b : bytes) {
      x = x * 1664525u + 1013904223u;
      // The top byte is used because the low bits of a generator that wraps at 2^32 repeat after
      // very short periods.
      b = static_cast<std::uint8_t>(x >> 24);
    }
    for (const auto& [sector, name] : files) {
      const std::vector<std::uint8_t> file = test::ReadFileBytes(Fixture(name));
      EXPECT_FALSE(file.empty()) << name;
      std::copy(file.begin(), file.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512));
    }
    // The name is the same on every call, so a test that needs two images has to rename the first
    // before asking for the second.
    const std::string path = m_dir.File("raw.img");
    EXPECT_TRUE(test::WriteFileBytes(path, bytes));
    return path;
  }

  test::TempDir m_dir;
};

TEST_F(ProScan, AVolumeWithoutFileSystemIsReadWholeFromNinePercent) {
  const std::string image = RawImage({{2048, "exif.jpg"}, {9000, "image.png"}});
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 3), 0);
  EXPECT_FALSE(engine.HasFastEngine());
  EXPECT_FALSE(engine.Resuming());
  Progress progress;
  engine.SetCallbacks(&Progress::Callback, &progress, 100);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  ASSERT_GE(progress.shown.size(), 2u);
  // With no fast engine the sector pass starts at once, and its reports begin where the fast
  // phase's share ends: 10 * 90 / 100 = 9.
  EXPECT_EQ(progress.shown.front(), 9);
  EXPECT_EQ(progress.shown.back(), 100);
  // The total equals the full sector count because no file system says which sectors could be left
  // out.
  EXPECT_EQ(progress.lastTotal, engine.VolumeSectorCount());
  const std::set<Row> rows = Rows(AllFiles(engine));
  std::set<std::string> names;
  for (const Row& r : rows) names.insert(std::get<3>(r));
  // A carved file has no directory entry to name it, so its name is its first sector plus the
  // extension. Only presence is checked, and further finds in the noise would not fail the test.
  EXPECT_TRUE(names.count("2048.jpg")) << rows.size();
  EXPECT_TRUE(names.count("9000.png"));
}

TEST_F(ProScan, AStoppedScanContinuesWhereItStoppedAndEndsWithTheSameFiles) {
  // The stop comes at half of 16384 sectors, which is 8192. Three files start before that point
  // and two after it, so the stopped scan must have found something but not everything. Moving the
  // files has to keep some on each side.
  const std::vector<std::pair<std::uint64_t, std::string>> files = {
      {1000, "exif.jpg"}, {3000, "image.png"}, {7000, "jfif.jpg"}, {12000, "image.gif"}, {15000, "document.pdf"}};
  const std::string image = RawImage(files);
  std::set<Row> uninterrupted;
  {
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(image, 3), 0);
    ASSERT_EQ(engine.Scan(nullptr), 0);
    uninterrupted = Rows(AllFiles(engine));
    ASSERT_GE(uninterrupted.size(), files.size());
  }
  // A second copy of the image under its own name, so the index sees a volume not scanned yet.
  const std::string copy = m_dir.File("copy.img");
  std::filesystem::copy_file(image, copy);
  std::set<Row> firstHalf;
  {
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(copy, 3), 0);
    Progress progress;
    // Set after OpenImage, since the sector count belongs to the opened volume.
    progress.stopAt = engine.VolumeSectorCount() / 2;
    engine.SetCallbacks(&Progress::Callback, &progress, 100);
    ASSERT_EQ(engine.Scan(nullptr), ScanCancelled);
    firstHalf = Rows(AllFiles(engine));
    EXPECT_FALSE(firstHalf.empty());
    EXPECT_LT(firstHalf.size(), uninterrupted.size());
  }
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(copy, 3), 0);
  // This is a new engine object, so what it knows of the stopped scan comes from what was saved
  // for the image. The checks of the saved position below make sense only if this holds.
  ASSERT_TRUE(engine.Resuming());
  // Stopped near the middle (the carver may stop first, inside a file it was sizing).
  const std::uint64_t savedDone = engine.SavedPosition().sectorsDone;
  // The range is wide on purpose: for 16384 sectors, anything above 5461 and below the end passes.
  EXPECT_GT(savedDone, engine.VolumeSectorCount() / 3);
  EXPECT_LT(savedDone, engine.VolumeSectorCount());
  // A nonzero extent length marks a scan with sectors still to read; the tests that reopen a
  // finished scan expect 0 here.
  EXPECT_NE(engine.SavedPosition().extentLength, 0u);
  Progress progress;
  engine.SetCallbacks(&Progress::Callback, &progress, 100);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  // It went on from there: its first report is already that far.
  ASSERT_FALSE(progress.shown.empty());
  // The same scaling as a scan from the start, moved on by the share already done. With 8192 of
  // 16384 sectors saved this is (50 + 10) * 90 / 100 = 54, and with none saved it would be the
  // usual 9. The first report may already include newly read sectors, hence at least.
  EXPECT_GE(progress.shown.front(),
            static_cast<std::int32_t>((savedDone * 100 / engine.VolumeSectorCount() + 10) * 90 / 100));
  const std::set<Row> resumed = Rows(AllFiles(engine));
  // The equality below covers this too, but the loop names each file that was lost on resuming.
  // The equality also fails when resuming adds rows the uninterrupted scan does not have.
  for (const Row& r : firstHalf) EXPECT_TRUE(resumed.count(r)) << std::get<3>(r);
  EXPECT_EQ(resumed, uninterrupted);
}

TEST_F(ProScan, AVolumeOfADriveIsScannedAndReopenedByItsDriveNumberAndSectors) {
  const std::string image = RawImage({{5000, "image.png"}});
  // The image stands in for drive 0; the volume is its second half.
  test::ScopedEnv drives("PALISADE_DRIVES", image);
  // 16384 sectors halved is 8192. The picture at sector 5000 is therefore in the first half only.
  const std::uint64_t half = (8u << 20) / 512 / 2;
  std::set<Row> first;
  {
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenDisk(0, half, half, 4), 0);
    EXPECT_FALSE(engine.Resuming());
    ASSERT_EQ(engine.Scan(nullptr), 0);
    first = Rows(AllFiles(engine));
  }
  // This also requires that the noise in sectors 8192 to 16383 yields no find at all, so another
  // seed in RawImage could make it fail.
  ASSERT_EQ(first.size(), 0u);  // the picture lies before the volume
  pass::CProfessionalRecovery other{ScanFolderIndex::Instance()};
  ASSERT_EQ(other.OpenDisk(0, 0, half, 4), 0);
  EXPECT_FALSE(other.Resuming());  // another window of the same drive
  ASSERT_EQ(other.Scan(nullptr), 0);
  std::set<std::string> names;
  for (const Row& r : Rows(AllFiles(other))) names.insert(std::get<3>(r));
  // This window begins at sector 0 of the drive, so counting from the volume or from the drive
  // gives the same 5000.
  EXPECT_TRUE(names.count("5000.png"));
  pass::CProfessionalRecovery again{ScanFolderIndex::Instance()};
  ASSERT_EQ(again.OpenDisk(0, half, half, 4), 0);
  // Scanning the other window in between must not disturb the saved scan of this one. Resuming()
  // is true for a finished scan as well; the extent length of 0 is what tells it from a stopped
  // one.
  EXPECT_TRUE(again.Resuming());
  EXPECT_EQ(again.SavedPosition().extentLength, 0u);
}

TEST_F(ProScan, AnotherDiskImageOfTheSameSizeStandingForTheSameDriveIsNotTakenForTheScannedOne) {
  const std::string first = RawImage({{5000, "image.png"}});
  const std::string second = m_dir.File("second.img");
  // Moves the first image aside, because the next RawImage call writes to the same path. From here
  // on the variable first names the second image's file.
  std::filesystem::rename(first, second);
  const std::string firstAgain = RawImage({{6000, "image.gif"}});
  const std::uint64_t sectors = (8u << 20) / 512;
  const auto namesOf = [](pass::CProfessionalRecovery& engine) {
    std::set<std::string> names;
    for (const Row& r : Rows(AllFiles(engine))) names.insert(std::get<3>(r));
    return names;
  };
  {
    // Declared before the engine, so the engine is destroyed while the drive still maps to this
    // image. The block ends the mapping before drive 0 is given to the other image.
    test::ScopedEnv drives("PALISADE_DRIVES", firstAgain);
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenDisk(0, 0, sectors, 4), 0);
    ASSERT_EQ(engine.Scan(nullptr), 0);
    EXPECT_TRUE(namesOf(engine).count("6000.gif"));
  }
  test::ScopedEnv drives("PALISADE_DRIVES", second);
  pass::CProfessionalRecovery other{ScanFolderIndex::Instance()};
  ASSERT_EQ(other.OpenDisk(0, 0, sectors, 4), 0);
  EXPECT_FALSE(other.Resuming());  // same drive number, start and count, but another disk
  ASSERT_EQ(other.Scan(nullptr), 0);
  const std::set<std::string> names = namesOf(other);
  EXPECT_TRUE(names.count("5000.png"));
  // The gif exists only in the first image, so finding it here would mean the saved list of the
  // other disk had been used.
  EXPECT_FALSE(names.count("6000.gif"));
}

TEST_F(ProScan, AFinishedScanIsReopenedWithoutReadingAndAChangedImageStartsAgain) {
  const std::string image = RawImage({{2048, "exif.jpg"}});
  std::set<Row> first;
  std::string firstFolder;
  {
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(image, 3), 0);
    ASSERT_EQ(engine.Scan(nullptr), 0);
    first = Rows(AllFiles(engine));
  }
  {
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(image, 3), 0);
    ASSERT_TRUE(engine.Resuming());
    EXPECT_EQ(engine.SavedPosition().extentLength, 0u);
    // Taken while this scan is the current one, because the next OpenImage moves the shared index
    // to another folder.
    firstFolder = ScanFolderIndex::Instance().GetScanFolder();
    // Counted after OpenImage, so whatever opening reads is left out and only Scan itself has to
    // do without reading.
    const std::uint64_t readsBefore = ReadSectorsCallCount();
    ASSERT_EQ(engine.Scan(nullptr), 0);
    EXPECT_EQ(ReadSectorsCallCount(), readsBefore);
    EXPECT_EQ(Rows(AllFiles(engine)), first);
  }
  // A new last-write time: the old scan folder goes, a new scan starts.
  std::filesystem::last_write_time(image, std::filesystem::last_write_time(image) + std::chrono::hours(1));
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 3), 0);
  EXPECT_FALSE(engine.Resuming());
  // Checked before Scan runs: opening the changed image is already enough to remove the old
  // folder.
  EXPECT_FALSE(std::filesystem::exists(firstFolder));
  ASSERT_EQ(engine.Scan(nullptr), 0);
  EXPECT_EQ(Rows(AllFiles(engine)), first);
}

TEST_F(ProScan, OnAnNtfsVolumeOnlyTheClustersItsBitmapCallsFreeAreRead) {
  PALISADE_REQUIRE_NTFS_FIXTURE_TOOLS();
  PALISADE_REQUIRE_TOOL("blkls");
  const std::string image = test::CachedFixture("pro-ntfs-live.img", [](const std::string& path) {
    const std::string mount = path + ".mnt";
    const bool ok =
        test::RunCommand("set -e; truncate -s 32M " + ShellQuote(path) + "; mkntfs -F -f -q " + ShellQuote(path) +
                         " >/dev/null 2>&1; mkdir -p " + ShellQuote(mount) + "; ntfs-3g " + ShellQuote(path) + " " +
                         ShellQuote(mount) + "; cp " + ShellQuote(Fixture("exif.jpg")) + " " +
                         ShellQuote(mount + "/photo.jpg") + "; umount " + ShellQuote(mount)) == 0;
    // Outside the status kept in ok, so the mount point is removed after a failed build too, and a
    // failure to remove it does not reject the image.
    test::RunCommand("rmdir " + ShellQuote(mount));
    return ok;
  });
  ASSERT_FALSE(image.empty());
  // The Sleuth Kit's count of unallocated sectors is what the pass must read.
  std::string unallocated;
  // blkls writes the contents of the unallocated blocks to its output and wc counts the bytes, so
  // dividing by 512 gives sectors: 1048576 bytes would be 2048 sectors.
  ASSERT_EQ(test::RunCommand("blkls " + ShellQuote(image) + " | wc -c", &unallocated), 0);
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 3), 0);
  ASSERT_TRUE(engine.HasFastEngine());
  Progress progress;
  engine.SetCallbacks(&Progress::Callback, &progress, 100);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  // lastTotal holds the last total reported, that of the sector pass, so whatever the fast phase
  // reported before it does not matter here.
  EXPECT_EQ(progress.lastTotal, std::stoull(unallocated) / 512);
  EXPECT_LT(progress.lastTotal, engine.VolumeSectorCount());
  EXPECT_LE(progress.shown.front(), 9);  // the fast phase's share
  // The live photo's clusters are allocated: it is not carved.
  std::vector<FoundFileRecord> photos;
  ASSERT_EQ(engine.ListByType("*.jpg", photos), 0);
  for (const FoundFileRecord& r : photos) EXPECT_NE(r.engineKind, EngineKind::kFileType) << r.Name();
}

TEST_F(ProScan, AnNtfsVolumeFormattedAsFat32GivesBackItsFoldersThroughTheCombinedEngine) {
  PALISADE_REQUIRE_NTFS_FIXTURE_TOOLS();
  const std::string originals = test::OriginalFiles();
  const std::string image = test::FormattedOverNtfs(originals);
  ASSERT_FALSE(image.empty());
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 2), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  std::vector<FoundFileRecord> root;
  // A null folder stands for the root. Each level below is listed by passing the record found in
  // the level above, with the depth one higher.
  ASSERT_EQ(engine.ListFolder(nullptr, 0, root), 0);
  const FoundFileRecord photos = test::FindByName(root, "Photos");
  // The volume is FAT32 now, so a folder with this engine kind can only have come from the old
  // NTFS records and not from the present file system.
  EXPECT_EQ(photos.engineKind, EngineKind::kProfessionalNtfs);
  std::vector<FoundFileRecord> inPhotos;
  ASSERT_EQ(engine.ListFolder(&photos, 1, inPhotos), 0);
  const FoundFileRecord trip = test::FindByName(inPhotos, "Trip");
  std::vector<FoundFileRecord> inTrip;
  ASSERT_EQ(engine.ListFolder(&trip, 2, inTrip), 0);
  const FoundFileRecord beach = test::FindByName(inTrip, "beach.bin");
  std::string folder;
  ASSERT_EQ(engine.GetFolderPath(&beach, folder), 0);
  // The path starts below the root without a leading slash, leaves out the file's own name and
  // ends in a slash.
  EXPECT_EQ(folder, "Photos/Trip/");
  const std::string out = m_dir.File("beach.bin");
  ASSERT_EQ(palisade::test::CopyOut(engine,&beach, out), 0);
  EXPECT_EQ(test::ReadFileBytes(out), test::ReadFileBytes(originals + "/beach.bin"));
  std::uint32_t count = 0;
  ASSERT_EQ(engine.CountFiles(nullptr, 0, count), 0);
  EXPECT_GE(count, 3u);
}

}  // namespace
}  // namespace palisade

namespace palisade {
namespace {

// A FAT16 card from which a photo and its thumbnail (a JPEG named .THM) were deleted, and a JPEG
// that no directory entry names lies in free space.
std::string CardWithDeletedPhotos() {
  // Deleting on FAT frees the clusters but leaves their bytes, so both photos can still be found
  // by content. With bs=512 the seek counts sectors, and conv=notrunc keeps dd from cutting the
  // card off behind the JPEG it writes. The commands are joined by &&, so one failure rejects the
  // whole image.
  return test::CachedFixture("pro-deleted-photos.img", [](const std::string& path) {
    const std::string img = ShellQuote(path);
    return test::RunCommand("truncate -s 16M " + img + " && mkfs.vfat -F 16 " + img + " >/dev/null && mcopy -i " + img +
                            " " + ShellQuote(Fixture("exif.jpg")) + " ::/PHOTO.JPG && mcopy -i " + img + " " +
                            ShellQuote(Fixture("jfif.jpg")) + " ::/PHOTO.THM && mdel -i " + img +
                            " ::/PHOTO.JPG ::/PHOTO.THM && dd if=" + ShellQuote(Fixture("jfif.jpg")) + " of=" + img +
                            " bs=512 seek=30000 conv=notrunc status=none") == 0;
  });
}

TEST(ProScanDedupe, ACarvedJpegAtTheStartOfAListedJpgOrThmIsNotListedTwice) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = CardWithDeletedPhotos();
  ASSERT_FALSE(image.empty());
  test::TempDir dir;
  // This test does not use the ProScan fixture, so it moves the index to its own folder here and
  // puts it back at the end.
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  ASSERT_TRUE(engine.HasFastEngine());
  ASSERT_EQ(engine.Scan(nullptr), 0);
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(engine.ListByType("*.jpg|*.thm", list), 0);
  // A multiset, because a plain set would hide the very thing tested: a file listed twice would
  // still count as one.
  std::multiset<std::string> kinds;
  std::vector<std::string> carved;
  for (const FoundFileRecord& r : list) {
    // Keyed by extension because a deleted short FAT name loses its first character while the
    // extension survives. Lower case makes the entry PHOTO.JPG count as "listed jpg".
    kinds.insert(std::string(r.engineKind == EngineKind::kFileType ? "carved " : "listed ") +
                 LowerAscii(ExtensionOf(r.Name())));
    if (r.engineKind == EngineKind::kFileType) carved.emplace_back(r.Name());
  }
  EXPECT_EQ(kinds.count("listed jpg"), 1u);
  EXPECT_EQ(kinds.count("listed thm"), 1u);
  // Only the JPEG no entry names is carved.
  EXPECT_EQ(carved, std::vector<std::string>{"30000.jpg"});
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade

namespace palisade {
namespace {

using test::ShellQuote;

// DFTT test image 7 (Windows XP NTFS with deleted files), its boot sector zeroed: no file system is
// recognised, so the whole volume is read and the record pass alone must bring the files back.
TEST(ProScanExternal, ADamagedNtfsBootSectorStillGivesBackTheDeletedFilesAsPublished) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  PALISADE_REQUIRE_TOOL("unzip");
  PALISADE_REQUIRE_TOOL("md5sum");
  const std::string archive = test::ExternalTestDataDir() + "/dftt/7-undel-ntfs.zip";
  // The archive is only read: unzip -p sends the image to its output, and the zeros go into the
  // extracted copy. Without conv=notrunc, dd would leave a file of just 512 bytes.
  const std::string image = test::CachedFixture("external-7-ntfs-undel-no-boot.dd", [&](const std::string& path) {
    return test::RunCommand("unzip -p " + ShellQuote(archive) + " 7-undel-ntfs/7-ntfs-undel.dd > " + ShellQuote(path) +
                            " && dd if=/dev/zero of=" + ShellQuote(path) +
                            " bs=512 count=1 conv=notrunc status=none") == 0;
  });
  ASSERT_FALSE(image.empty());
  test::TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  EXPECT_FALSE(engine.HasFastEngine());
  ASSERT_EQ(engine.Scan(nullptr), 0);
  // The published MD5s of the deleted files (sing2.dat's folder record now holds res1.dat).
  const std::map<std::string, std::string> published = {{"res1.dat", "9036637712b491904cd0bfbdbe648453"},
                                                        {"sing1.dat", "59b20779f69ff9f0ac5fcd2c38835a79"},
                                                        {"mult1.dat", "ffd27bd782bdce67750b6b9ee069d2ef"},
                                                        {"frag1.dat", "7a3bc5b763bef201202108f4ba128149"},
                                                        {"frag2.dat", "0e80ab84ef0087e60dfc67b88a1cf13e"},
                                                        {"dir1/mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"},
                                                        {"dir1/dir2/frag3.dat", "21121699487f3fbbdb9a4b3391b6d3e0"},
                                                        {"LostFolder37/sing2.dat", "c229626f6a71b167ad7e50c4f2fccdb1"}};
  const std::map<std::string, FoundFileRecord> tree = ntfs::test::CollectTree(engine);
  // Only the published files are looked up; other entries in the tree do not fail the test.
  for (const auto& [path, md5] : published) {
    SCOPED_TRACE(path);
    const auto found = tree.find(path);
    ASSERT_NE(found, tree.end());
    EXPECT_EQ(found->second.engineKind, EngineKind::kProfessionalNtfs);
    // The record number serves as the file name because the keys contain slashes.
    const std::string out = dir.File("out/" + std::to_string(found->second.recordId));
    ASSERT_EQ(palisade::test::CopyOut(engine,&found->second, out), 0);
    std::string sum;
    ASSERT_EQ(test::RunCommand("md5sum " + ShellQuote(out), &sum), 0);
    // md5sum prints 32 hex digits followed by the file name, so only the first 32 characters are
    // compared.
    EXPECT_EQ(sum.substr(0, 32), md5);
  }
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade
