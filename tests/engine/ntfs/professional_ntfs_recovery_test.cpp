// The professional NTFS engine on a hand-built volume: an old $MFT inside the image, a folder, a
// file found twice, a folder record overwritten by a file.

#include "engine/ntfs/professional_ntfs_recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ntfs/file_record_candidate.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/ntfs/pro_ntfs_fixtures.h"
#include "tests/engine/ntfs/record_builder.h"
#include "tests/support/copy_out.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using ntfs::test::RecordBuilder;

constexpr std::uint64_t kImageSectors = 4096;  // 2 MiB: the size table guesses 8 sectors per cluster
// The old volume began at sector 512; its $MFT is 16 clusters at cluster 64, so record 0 lies at
// sector 1024 and record n at 1024 + 2n.
constexpr std::uint64_t kOldVolumeStart = 512;
constexpr std::uint64_t kMftSector = 1024;
// A 1024-byte record spans two 512-byte sectors, so record 41 lies at 1024 + 82 = 1106. This holds
// only inside the $MFT's one run: 16 clusters of 8 sectors are 128 sectors, room for records 0 to
// 63.
constexpr std::uint64_t SectorOf(std::uint32_t record) { return kMftSector + 2 * record; }

// Each test lays records into an image held in memory; ScanAll then writes it to a file and feeds
// the engine sector by sector. The scan logs and the image file both live in the test's own
// temporary folder.
class ProNtfsVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog"));
    ScanFolderIndex::Instance().StartNewScanFolder();
    m_image.assign(kImageSectors * 512, 0);
  }
  // ScanFolderIndex is one instance for the whole process, so the base folder set in SetUp would
  // otherwise stay in force for the tests that follow.
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }

  // There is no bounds check: the caller keeps sector * 512 plus the size within the 2 MiB image.
  // A later Put replaces what lies there, which is how a test erases or adds a record after
  // PutStandardRecords.
  void Put(std::uint64_t sector, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(&m_image[sector * 512], bytes.data(), bytes.size());
  }
  void PutStandardRecords() {
    // The run bytes read as a one-byte length and a two-byte offset: 0x10 = 16 clusters at cluster
    // 0x0040 = 64. At 8 sectors per cluster that is sector 512 of the volume, so a record 0 met at
    // sector 1024 puts the volume's start at 512.
    Put(SectorOf(0),
        RecordBuilder(1024, 0, 1).FileName(5, u"$MFT").NonResident(0x80, {0x21, 0x10, 0x40, 0x00}, 65536).Bytes());
    // The short DOS name comes first on purpose: the tests expect the folder to be listed as
    // Photos, so the engine has to pass over PHOTOS~1.
    Put(SectorOf(40), RecordBuilder(1024, 40, 3).FileName(5, u"PHOTOS~1", 2).FileName(5, u"Photos").Bytes());
    Put(SectorOf(41), RecordBuilder(1024, 41, 0).FileName(40, u"a.txt").ResidentData({'h', 'i'}).Bytes());
    // Record 43 was a folder; a file took its place.
    Put(SectorOf(42), RecordBuilder(1024, 42, 1).FileName(43, u"b.txt").ResidentData({'b'}).Bytes());
    // b.txt names record 43 as its parent, but that record now describes a file. It cannot serve
    // as a folder, so b.txt is expected under LostFolder43 while c.txt itself sits in the root.
    Put(SectorOf(43), RecordBuilder(1024, 43, 1).FileName(5, u"c.txt").ResidentData({'c'}).Bytes());
  }
  // What the combined engine does: every candidate in sector order, directories left out.
  void ScanAll(CProfessionalNtfsRecovery& engine) {
    const std::string path = m_dir.File("volume.img");
    ASSERT_TRUE(test::WriteFileBytes(path, m_image));
    ASSERT_EQ(engine.OpenImage(path, 7), 0);
    ASSERT_EQ(engine.BeginProScan(nullptr), 0);
    // Every sector is tried, since a lost $MFT may start on any of them. The bound leaves room for
    // a full 1024-byte record: the last start is sector 4094.
    for (std::uint64_t s = 0; s + 1 < kImageSectors; ++s) {
      std::span<std::uint8_t> bytes(&m_image[s * 512], 1024);
      if (!ntfs::IsFileRecordCandidate(bytes, 512) || ntfs::IsDirectoryRecord(bytes)) continue;
      (void)engine.HandleCandidateRecord(bytes, s);
    }
    (void)engine.FinishProScan();
  }
  static std::vector<std::string> Names(const std::vector<FoundFileRecord>& list) {
    std::vector<std::string> names;
    for (const FoundFileRecord& r : list) names.emplace_back(r.Name());
    return names;
  }

  test::TempDir m_dir;
  std::vector<std::uint8_t> m_image;
};

TEST_F(ProNtfsVolume, RebuildsFoldersThroughTheOldMft) {
  PutStandardRecords();
  CProfessionalNtfsRecovery engine{ScanFolderIndex::Instance()};
  ScanAll(engine);
  ASSERT_EQ(engine.MftLocations().count(kMftSector), 1u);

  std::vector<FoundFileRecord> root;
  ASSERT_EQ(engine.ListFolder(nullptr, 0, root), 0);
  // Photos is a directory, which ScanAll never hands over; it can appear only because the engine
  // read record 40 from the image itself while following a.txt's parent. The order matters too, as
  // root[1] and root[2] are used below.
  EXPECT_EQ(Names(root), (std::vector<std::string>{"c.txt", "LostFolder43", "Photos"}));
  const FoundFileRecord& photos = root[2];
  EXPECT_EQ(photos.folderFlag, 1u);
  EXPECT_EQ(photos.ownKey, 40u);
  EXPECT_EQ(photos.engineKind, EngineKind::kProfessionalNtfs);
  EXPECT_EQ(photos.entrySector, SectorOf(40));

  std::vector<FoundFileRecord> inPhotos;
  ASSERT_EQ(engine.ListFolder(&photos, 1, inPhotos), 0);
  ASSERT_EQ(Names(inPhotos), (std::vector<std::string>{"a.txt"}));
  const FoundFileRecord& file = inPhotos[0];
  EXPECT_EQ(file.volumeStart, kOldVolumeStart);
  EXPECT_EQ(file.entrySector, SectorOf(41));
  EXPECT_EQ(file.size, 2u);
  EXPECT_EQ(file.volumeId, 7u);
  EXPECT_EQ(file.bytesPerCluster, 8u * 512);
  std::string path;
  ASSERT_EQ(engine.GetFolderPath(&file, path), 0);
  // The path is that of the folder holding the file: it ends in a slash and leaves out the file's
  // name.
  EXPECT_EQ(path, "Photos/");

  std::vector<FoundFileRecord> lost;
  ASSERT_EQ(engine.ListFolder(&root[1], 1, lost), 0);
  EXPECT_EQ(Names(lost), (std::vector<std::string>{"b.txt"}));
  std::uint32_t count = 0;
  ASSERT_EQ(engine.CountFiles(nullptr, 0, count), 0);
  EXPECT_EQ(count, 3u);
}

TEST_F(ProNtfsVolume, TheSameRecordFoundTwiceGivesTwoEntries) {
  PutStandardRecords();
  // Sector 3000 is outside the $MFT, which covers sectors 1024 to 1151. The record number, parent
  // and name equal those of the first copy, so merging entries by any of these would lose one.
  Put(3000, RecordBuilder(1024, 41, 0).FileName(40, u"a.txt").ResidentData({'h', 'i'}).Bytes());
  CProfessionalNtfsRecovery engine{ScanFolderIndex::Instance()};
  ScanAll(engine);
  std::vector<FoundFileRecord> all;
  // The 1 is a result code, not the number of entries: the list holds at least the two copies of
  // a.txt.
  ASSERT_EQ(engine.ListByType("*.txt", all), 1);
  std::size_t copies = 0;
  for (const FoundFileRecord& r : all) copies += r.Name() == "a.txt" ? 1 : 0;
  EXPECT_EQ(copies, 2u);
}

// The assumed $MFT is counted back from the record in hand: record 41 at sector 1106 gives (1106 -
// 82) / 8 = cluster 128 from sector 0, so record 40 is sought at 128 * 8 + 80 = 1104, where it
// really is. This works out because the $MFT is unbroken and starts on a multiple of 8 sectors.
TEST_F(ProNtfsVolume, WithoutAnyMftEveryWalkAssumesOneAroundTheRecord) {
  PutStandardRecords();
  Put(SectorOf(0), std::vector<std::uint8_t>(1024, 0));  // the $MFT record is gone
  CProfessionalNtfsRecovery engine{ScanFolderIndex::Instance()};
  ScanAll(engine);
  EXPECT_TRUE(engine.MftLocations().empty());
  std::vector<FoundFileRecord> root;
  ASSERT_EQ(engine.ListFolder(nullptr, 0, root), 0);
  ASSERT_EQ(root.size(), 3u);
  ASSERT_EQ(root[2].Name(), "Photos");  // still found: the $MFT is contiguous here
  std::vector<FoundFileRecord> inPhotos;
  ASSERT_EQ(engine.ListFolder(&root[2], 1, inPhotos), 0);
  ASSERT_EQ(inPhotos.size(), 1u);
  EXPECT_EQ(inPhotos[0].volumeStart, 0u);  // the opened volume's start
}

TEST_F(ProNtfsVolume, DirectoriesAndSystemRecordsAreNotListedByThePass) {
  PutStandardRecords();
  Put(SectorOf(6), RecordBuilder(1024, 6, 1).FileName(5, u"$Bitmap").ResidentData({0}).Bytes());
  CProfessionalNtfsRecovery engine{ScanFolderIndex::Instance()};
  ScanAll(engine);
  std::vector<FoundFileRecord> all;
  (void)engine.ListByType(".other", all);
  for (const FoundFileRecord& r : all) EXPECT_NE(r.Name(), "$Bitmap");
  // Three files and two folders (Photos, LostFolder43): neither $Bitmap nor the $MFT record.
  EXPECT_EQ(engine.GetFoundCount(), 5u);
}

TEST(ProNtfsEngine, WithoutAStoreAnswersEmpty) {
  CProfessionalNtfsRecovery engine{ScanFolderIndex::Instance()};
  std::vector<FoundFileRecord> list;
  // Starts at 1 so that the 0 expected below proves CountFiles wrote its result.
  std::uint32_t count = 1;
  EXPECT_EQ(engine.ListFolder(nullptr, 0, list), 0);
  EXPECT_EQ(engine.CountFiles(nullptr, 0, count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(engine.GetFoundCount(), 0u);
  std::string path;
  // A null record is an error here, whereas for ListFolder and CountFiles it stands for the root.
  EXPECT_EQ(engine.GetFolderPath(nullptr, path), kErrorInvalidParameter);
  EXPECT_EQ(engine.ClusterSizeGuess(), 8u);
}

}  // namespace
}  // namespace palisade

namespace palisade {
namespace {

using test::FindByName;
using test::FormattedOverNtfs;
using test::OriginalFiles;

TEST(ProNtfsFormatted, FindsTheOldFilesWithTheirFoldersAndCopiesThemExactly) {
  PALISADE_REQUIRE_NTFS_FIXTURE_TOOLS();
  const std::string originals = OriginalFiles();
  ASSERT_FALSE(originals.empty());
  const std::string image = FormattedOverNtfs(originals);
  ASSERT_FALSE(image.empty());
  test::TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  ScanFolderIndex::Instance().StartNewScanFolder();

  CProfessionalNtfsRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  ASSERT_EQ(engine.BeginProScan(nullptr), 0);
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(image);
  // Adding 2 on the left instead of subtracting on the right keeps the unsigned bound from
  // wrapping on an empty image.
  for (std::uint64_t s = 0; s + 2 <= bytes.size() / 512; ++s) {
    std::span<std::uint8_t> record(&bytes[s * 512], 1024);
    if (!ntfs::IsFileRecordCandidate(record, 512) || ntfs::IsDirectoryRecord(record)) continue;
    (void)engine.HandleCandidateRecord(record, s);
  }
  ASSERT_EQ(engine.FinishProScan(), 0);
  // The old volume starts at sector 16384 and its $MFT at cluster 4, which is 4 * 8 = 32 sectors
  // further on.
  EXPECT_EQ(engine.MftLocations().count(16384 + 32), 1u);
  // The size table gives 1 sector per cluster for a 64 MiB card, so 8 has to come from the records
  // met; it matches the 4096-byte clusters the fixture asks mkntfs for.
  EXPECT_EQ(engine.ClusterSizeGuess(), 8u);

  std::vector<FoundFileRecord> root;
  ASSERT_EQ(engine.ListFolder(nullptr, 0, root), 0);
  // FindByName reports a missing name as a failure but still returns an empty record, so the test
  // runs on with it.
  const FoundFileRecord photos = FindByName(root, "Photos");
  const FoundFileRecord docs = FindByName(root, "Docs");
  std::vector<FoundFileRecord> inPhotos;
  ASSERT_EQ(engine.ListFolder(&photos, 1, inPhotos), 0);
  const FoundFileRecord trip = FindByName(inPhotos, "Trip");
  std::vector<FoundFileRecord> inTrip;
  ASSERT_EQ(engine.ListFolder(&trip, 2, inTrip), 0);
  const FoundFileRecord beach = FindByName(inTrip, "beach.bin");
  // Cluster numbers in the old records count from this sector, not from the start of the FAT32
  // volume that now covers the card.
  EXPECT_EQ(beach.volumeStart, 16384u);
  EXPECT_EQ(beach.size, 100000u);
  std::string path;
  ASSERT_EQ(engine.GetFolderPath(&beach, path), 0);
  EXPECT_EQ(path, "Photos/Trip/");

  // The whole Docs folder and the single file, restored and compared with the originals.
  const std::string out = dir.File("out");
  ASSERT_EQ(palisade::test::CopyOut(engine,&beach, out + "/beach.bin"), 0);
  EXPECT_EQ(test::ReadFileBytes(out + "/beach.bin"), test::ReadFileBytes(originals + "/beach.bin"));
  const std::string docsOut = out + "/Docs";
  // Given a folder's record, the copy restores the files in it. The two take different paths:
  // notes.txt lies inside its own record, report.bin in clusters found through its runs.
  ASSERT_EQ(palisade::test::CopyOut(engine,&docs, docsOut), 0);
  EXPECT_EQ(test::ReadFileBytes(docsOut + "/report.bin"), test::ReadFileBytes(originals + "/report.bin"));
  EXPECT_EQ(test::ReadFileBytes(docsOut + "/notes.txt"), test::ReadFileBytes(originals + "/notes.txt"));
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade

namespace palisade {
namespace {

// A scan stopped between the old $MFT's record 0 and the records it holds, then resumed by a new
// engine (a new run of the program): the records still get the old volume's start.
TEST(ProNtfsFormatted, AResumedScanStillKnowsTheMftsItsFirstPartMet) {
  PALISADE_REQUIRE_NTFS_FIXTURE_TOOLS();
  const std::string image = test::FormattedOverNtfs(test::OriginalFiles());
  ASSERT_FALSE(image.empty());
  test::TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  ScanFolderIndex::Instance().StartNewScanFolder();
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(image);
  // The 100 sectors hold records 0 to 49, so the first part meets record 0 and the second begins
  // at record 50.
  constexpr std::uint64_t kStop = 16384 + 32 + 100;  // past record 0, before the files' records
  // The range excludes its end, so the two parts meet at kStop without a gap or a sector scanned
  // twice.
  const auto scan = [&](CProfessionalNtfsRecovery& engine, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t s = from; s < to && s + 2 <= bytes.size() / 512; ++s) {
      std::span<std::uint8_t> record(&bytes[s * 512], 1024);
      if (!ntfs::IsFileRecordCandidate(record, 512) || ntfs::IsDirectoryRecord(record)) continue;
      (void)engine.HandleCandidateRecord(record, s);
    }
    (void)engine.FinishProScan();
  };
  // Declared outside the block because it must outlive the first engine: the log's name is all the
  // test passes on to the second.
  std::string logName;
  {
    CProfessionalNtfsRecovery first{ScanFolderIndex::Instance()};
    ASSERT_EQ(first.OpenImage(image, 1), 0);
    ASSERT_EQ(first.BeginProScan(nullptr), 0);
    scan(first, 0, kStop);
    ASSERT_EQ(first.MftLocations().count(16384 + 32), 1u);
    ASSERT_EQ(ScanFolderIndex::Instance().FindLogInScanFolder("Pro_Ntfs_", logName,
                                                              ScanFolderIndex::Instance().GetScanFolder()),
              0);
    ASSERT_FALSE(logName.empty());
  }
  CProfessionalNtfsRecovery resumed{ScanFolderIndex::Instance()};
  ASSERT_EQ(resumed.OpenImage(image, 1), 0);
  ASSERT_EQ(resumed.BeginProScan(logName.c_str()), 0);
  // Checked before any further sector is scanned, and the rest of the scan starts past record 0,
  // so the entry has to come from what the first run stored.
  EXPECT_EQ(resumed.MftLocations().count(16384 + 32), 1u);
  scan(resumed, kStop, bytes.size() / 512);
  std::vector<FoundFileRecord> files;
  ASSERT_EQ(resumed.ListByType(".other", files), 1);
  const FoundFileRecord beach = test::FindByName(files, "beach.bin");
  // Without the restored map the engine would assume an $MFT around the record, and the start
  // would be that of the opened volume, 0.
  EXPECT_EQ(beach.volumeStart, 16384u);
  std::string path;
  ASSERT_EQ(resumed.GetFolderPath(&beach, path), 0);
  EXPECT_EQ(path, "Photos/Trip/");
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade
