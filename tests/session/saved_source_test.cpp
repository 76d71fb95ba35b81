// A saved scan of an image is opened again from what its scan kept: "IMAGE --volume K" resolves
// without reading the image's partition table, and listing the scan reads nothing of the medium;
// a rewritten image is read again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/image_volumes.h"
#include "session/recovery_job.h"
#include "session/scan_result.h"
#include "session/scan_run.h"
#include "storage/medium.h"
#include "tests/support/counting_source.h"
#include "tests/support/quiet_observers.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::QuietScan;
using test::QuietRecovery;

TEST(ImageVolumesTest, DamagedLinesAreDroppedAndTheRestRoundTrips) {
  const std::string text =
      "/a.img\t2\t100\t200\tdisk\t2048\t4096\t512\t3\tFAT\t2\n"
      "/b.img\t0\t100\t200\tvolume\t0\t0\t512\t1\tNTFS\t5\n"
      "/c.img\t0\t100\t200\tvolume\t0\t0\t512\t1\tNTFS\n"          // a field short
      "/d.img\t0\t100\t200\tpartition\t0\t0\t512\t1\tFAT\t0\n"     // no such source
      "/e.img\t0\t100\t200\tvolume\t0\t0\t512\t1\tHFS\t0\n"        // no such file system
      "e.img\t0\t100\t200\tvolume\t0\t0\t512\t1\tFAT\t0\n"         // a relative path
      "/f.img\t0\t100\t-1\tvolume\t0\t0\t512\t1\tFAT\t0\n"         // no number
      "/g.img\t0\t100\t200\tvolume\t0\t0\t512\t70000\tFAT\t0\n"    // a volume id past 16 bits
      "\n"
      "/h.img\t1\t9\t8\tdisk\t63\t7\t4096\t2\texFAT\t4";           // the last line without its end
  const std::vector<ImageVolume> volumes = ParseImageVolumes(text);
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].imagePath, "/a.img");
  EXPECT_TRUE(volumes[0].diskImage);
  EXPECT_EQ(volumes[0].firstSector, 2048u);
  EXPECT_EQ(volumes[0].known, (KnownVolume{VolumeKind::kFat, 2}));
  EXPECT_FALSE(volumes[1].diskImage);
  EXPECT_EQ(volumes[1].known.kind, VolumeKind::kNtfs);
  EXPECT_EQ(volumes[2].sectorBytes, 4096u);
  EXPECT_EQ(volumes[2].known, (KnownVolume{VolumeKind::kExFat, 4}));
  EXPECT_EQ(ParseImageVolumes(EncodeImageVolumes(volumes)), volumes);
}

// Only a volume named by its image and number is kept: a lost volume, gap or whole disk of the
// image (named otherwise) would stand for the image's own volume later, and one read through its
// backup boot sector for what the image's start holds.
TEST(ImageVolumesTest, OnlyAVolumeNamedByImageAndNumberIsKept) {
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  ASSERT_EQ(RunCommand("truncate -s 1M " + ShellQuote(image)), 0);
  const auto kept = [&image] {
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(ImageVolumesPath());
    std::vector<ImageVolume> ofImage = ParseImageVolumes(std::string(bytes.begin(), bytes.end()));
    std::erase_if(ofImage, [&](const ImageVolume& v) { return v.imagePath != image; });
    return ofImage;
  };
  Source lost;
  lost.isImage = false;
  lost.diskImage = true;
  lost.drive = 0;
  lost.drivePath = image;
  lost.firstSector = 63;
  lost.sectorCount = 100;
  ASSERT_EQ(RememberImageVolume(lost, KnownVolume{VolumeKind::kFat, 0}), 0);
  EXPECT_TRUE(kept().empty());
  Source backup = lost;
  backup.namedImage = true;
  backup.bootCopyAt = 6;
  backup.bootCopySectors = 1;
  ASSERT_EQ(RememberImageVolume(backup, KnownVolume{VolumeKind::kFat, 0}), 0);
  EXPECT_TRUE(kept().empty());
  Source named = lost;
  named.namedImage = true;
  named.volumeNumber = 2;
  ASSERT_EQ(RememberImageVolume(named, KnownVolume{VolumeKind::kFat, 2}), 0);
  ASSERT_EQ(kept().size(), 1u);
  EXPECT_EQ(kept().front().volume, 2u);
  EXPECT_EQ(kept().front().firstSector, 63u);
}

// Names and sizes of every entry below the root, folder by folder.
std::vector<std::string> Listing(ScanResult& result) {
  std::vector<std::string> rows;
  std::vector<FoundEntry> root;
  (void)result.ListFolder(nullptr, root);
  for (const FoundEntry& e : root) rows.push_back(e.Path() + " " + std::to_string(e.record.size));
  result.VisitFiles(nullptr, [&](const FoundEntry& e) {
    rows.push_back(e.Path() + " " + std::to_string(e.record.size));
    return true;
  });
  result.VisitFilesOf(std::nullopt, [&](const FoundEntry& e) {
    rows.push_back("type " + e.Path());
    return true;
  });
  return rows;
}

class SavedSourceTest : public ::testing::Test {
 protected:
  // A disk of two FAT volumes, the second FAT32 (its root is filed under a cluster its boot sector
  // names), with a deleted file in a folder and a deleted photo in its root.
  void SetUp() override {
    PALISADE_REQUIRE_TOOL("mkfs.vfat");
    PALISADE_REQUIRE_TOOL("sfdisk");
    PALISADE_REQUIRE_TOOL("mcopy");
    disk = dir.File("disk.img");
    const std::string d = ShellQuote(disk);
    const std::string second = ShellQuote(disk + "@@" + std::to_string(20480 * 512));
    const std::string note = ShellQuote(dir.File("note"));
    const std::string photo = ShellQuote(std::string(PALISADE_TEST_SOURCE_DIR) + "/scripts/demo-files/IMG_0001.JPG");
    for (const std::string& c :
         {"truncate -s 60M " + d,
          "printf 'label: dos\\nstart=2048, size=18432, type=6\\nstart=20480, type=c\\n' | sfdisk -q " + d,
          "mkfs.vfat -F 16 --offset 2048 " + d + " 9216 >/dev/null 2>&1",
          "mkfs.vfat -F 32 --offset 20480 " + d + " >/dev/null 2>&1", "echo kept > " + note,
          "mmd -i " + second + " ::/DOCS", "mcopy -i " + second + " " + note + " ::/DOCS/NOTE.TXT",
          "mcopy -i " + second + " " + note + " ::/DOCS/GONE.TXT", "mcopy -i " + second + " " + photo + " ::/P.JPG",
          "mdel -i " + second + " ::/DOCS/GONE.TXT ::/P.JPG"}) {
      ASSERT_EQ(RunCommand(c), 0) << c;
    }
  }

  // The first 512 bytes' partition table cleared, the image's size and time kept: a source that
  // still finds volume 2 did not read the table.
  void ClearPartitionTable() {
    const std::string d = ShellQuote(disk);
    const std::string stamp = ShellQuote(dir.File("stamp"));
    for (const std::string& c : {"touch -r " + d + " " + stamp,
                                 "dd if=/dev/zero of=" + d + " bs=1 seek=446 count=64 conv=notrunc status=none",
                                 "touch -r " + stamp + " " + d}) {
      ASSERT_EQ(RunCommand(c), 0) << c;
    }
  }

  test::TempDir dir;
  std::string disk;
};

TEST_F(SavedSourceTest, ASavedScanOfAVolumeIsListedWithoutProbingOrReadingTheMedium) {
  Source probed;
  ASSERT_EQ(ResolveImageSource(disk, 2u, probed), "");
  ASSERT_EQ(probed.firstSector, 20480u);
  std::vector<std::vector<std::string>> listings;
  for (const ScanMode mode : {ScanMode::kFast, ScanMode::kProfessional}) {
    std::string error;
    std::unique_ptr<ScanRun> run = ScanRun::Open(probed, mode, error);
    ASSERT_NE(run, nullptr) << error;
    QuietScan quiet;
    ASSERT_EQ(run->Run(quiet).end, ScanEnd::kFinished);
    std::unique_ptr<ScanResult> result = run->TakeResult();
    listings.push_back(Listing(*result));
    ASSERT_FALSE(listings.back().empty());
  }
  ClearPartitionTable();
  Source probedNow;
  EXPECT_NE(ResolveImageSource(disk, 2u, probedNow), "");  // the table is gone for a reader of it

  Source saved;
  ASSERT_EQ(ResolveSavedImageSource(disk, 2u, saved), "");
  EXPECT_EQ(saved.Key(), probed.Key());
  EXPECT_EQ(saved.volumeId, probed.volumeId);
  EXPECT_EQ(saved.displayName, probed.displayName);
  ASSERT_TRUE(saved.known.has_value());
  EXPECT_EQ(saved.known->kind, VolumeKind::kFat);
  EXPECT_EQ(saved.known->rootKey, 2u);
  // The same bytes through a medium that counts what is read of it.
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(disk);
  std::size_t at = 0;
  for (const ScanMode mode : {ScanMode::kFast, ScanMode::kProfessional}) {
    SCOPED_TRACE(mode == ScanMode::kFast ? "fast" : "professional");
    auto owned = std::make_unique<test::CountingSource>(bytes);
    test::CountingSource& counting = *owned;
    std::shared_ptr<const Medium> medium;
    ASSERT_EQ(MediumOfSource(std::move(owned), medium), 0);
    Source source = saved;
    source.medium = medium;
    std::string error;
    std::unique_ptr<ScanResult> result = OpenSavedResult(source, mode, error);
    ASSERT_NE(result, nullptr) << error;
    EXPECT_EQ(Listing(*result), listings[at++]);
    EXPECT_EQ(counting.read, 0u);
    // A copy opens the volume it needs, then and only then.
    RecoveryOptions options;
    options.destination = dir.File(mode == ScanMode::kFast ? "fast" : "pro");
    options.layout = Layout::kOriginalFolders;
    RecoveryJob job(*result, Everything{}, options);
    QuietRecovery observer;
    const RecoverySummary summary = job.Run(observer);
    EXPECT_GE(summary.recovered, 1u) << summary.CountsText();
    EXPECT_EQ(test::ReadFileBytes(options.destination + "/DOCS/_ONE.TXT"), test::ReadFileBytes(dir.File("note")));
    EXPECT_GT(counting.read, 0u);
  }
}

TEST_F(SavedSourceTest, ARewrittenImageIsResolvedByReadingItAndItsFastScanIsStale) {
  Source probed;
  ASSERT_EQ(ResolveImageSource(disk, 2u, probed), "");
  std::string error;
  std::unique_ptr<ScanRun> run = ScanRun::Open(probed, ScanMode::kFast, error);
  ASSERT_NE(run, nullptr) << error;
  QuietScan quiet;
  ASSERT_EQ(run->Run(quiet).end, ScanEnd::kFinished);
  run.reset();
  // Rewritten since (its time moved on): the kept record no longer holds, the table is read.
  ASSERT_EQ(RunCommand("touch -d '+1 hour' " + ShellQuote(disk)), 0);
  Source again;
  ASSERT_EQ(ResolveSavedImageSource(disk, 2u, again), "");
  EXPECT_FALSE(again.known.has_value());
  EXPECT_EQ(again.Key(), probed.Key());
  // Nor is the fast scan of a volume of the rewritten image listed: its files may be others now.
  EXPECT_EQ(OpenSavedResult(again, ScanMode::kFast, error), nullptr);
  EXPECT_NE(error.find("changed since it was scanned"), std::string::npos) << error;
  ClearPartitionTable();
  EXPECT_NE(ResolveSavedImageSource(disk, 2u, again), "");
  // No record for a volume that was never scanned.
  Source first;
  EXPECT_NE(ResolveSavedImageSource(disk, 1u, first), "");
}

}  // namespace
}  // namespace palisade::session
