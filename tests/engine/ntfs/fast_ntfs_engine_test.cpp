// The fast NTFS engine on small volumes built byte by byte in memory: name rules, folders and lost
// folders, a three-fragment $MFT, damaged records.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/byte_order.h"
#include "engine/ntfs/fast_ntfs_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/ntfs/ntfs_test_volume.h"
#include "tests/engine/ntfs/record_builder.h"
#include "tests/support/copy_out.h"

namespace palisade::ntfs {
namespace {

using test::RecordBuilder;

// 512-byte sectors, one sector per cluster, 4096 sectors. The $MFT lies in three fragments:
// clusters 100-115 (records 0-7), 400-415 (8-15) and 200-263 (16-47).
class MiniVolume {
 public:
  MiniVolume() : m_bytes(4096 * 512, 0) {
    std::uint8_t* boot = m_bytes.data();
    std::memcpy(boot + 3, "NTFS    ", 8);
    StoreLe16(boot + 0x0B, 512);
    boot[0x0D] = 1;
    StoreLe64(boot + 0x28, 4095);
    StoreLe64(boot + 0x30, 100);
    StoreLe16(boot + 510, 0xAA55);
    // Mapping pairs with two-byte lengths and offsets: +100, +300, -200.
    Put(0, RecordBuilder(1024, 0, 1)
               .FileName(5, u"$MFT")
               .NonResident(0x80, {0x22, 16, 0, 100, 0, 0x22, 16, 0, 0x2C, 0x01, 0x22, 64, 0, 0x38, 0xFF, 0}, 48 * 1024)
               .Bytes());
  }
  static std::uint64_t SectorOf(std::uint32_t record) {
    if (record < 8) return 100 + 2 * record;
    if (record < 16) return 400 + 2 * (record - 8);
    return 200 + 2 * (record - 16);
  }
  void Put(std::uint32_t record, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(&m_bytes[SectorOf(record) * 512], bytes.data(), bytes.size());
  }
  void PutSector(std::uint64_t sector, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(&m_bytes[sector * 512], bytes.data(), bytes.size());
  }
  std::vector<std::uint8_t>& Bytes() { return m_bytes; }

  std::int32_t Open(CFastNtfsRecovery& engine) {
    DiskReader reader;
    if (OpenSource(reader, std::make_unique<MemoryByteSource>(m_bytes)) != 0) return -1;
    return engine.OpenReader(std::move(reader), 4);
  }

 private:
  std::vector<std::uint8_t> m_bytes;
};

constexpr std::uint16_t kDeleted = 0;
constexpr std::uint16_t kInUse = 1;
constexpr std::uint16_t kDirectory = 2;

class FastNtfsEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog")); }
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }

  std::map<std::string, FoundFileRecord> Scan(MiniVolume& volume) {
    EXPECT_EQ(volume.Open(m_engine), 0);
    EXPECT_EQ(m_engine.Scan(nullptr), 0);
    return test::CollectTree(m_engine);
  }

  palisade::test::TempDir m_dir;
  CFastNtfsRecovery m_engine{ScanFolderIndex::Instance()};
};

TEST_F(FastNtfsEngineTest, ReadsEveryMftFragmentAndMapsBoundaryRecords) {
  MiniVolume volume;
  EXPECT_EQ(volume.Open(m_engine), 0);
  EXPECT_EQ(m_engine.MftRuns(), (std::vector<DataRun>{{16, 100}, {16, 300}, {64, -200}}));
  for (std::uint32_t number : {12u, 15u, 16u, 47u}) {
    volume.Put(number, RecordBuilder(1024, number, kDeleted)
                           .FileName(5, u"f" + std::u16string(1, char16_t(u'a' + number % 26)) + u".dat")
                           .ResidentData({1, 2, 3})
                           .Bytes());
  }
  const auto tree = Scan(volume);
  std::map<std::uint32_t, std::uint64_t> sectors;
  for (const auto& [path, record] : tree) sectors[record.ownKey] = record.entrySector;
  EXPECT_EQ(sectors, (std::map<std::uint32_t, std::uint64_t>{{12, 408}, {15, 414}, {16, 200}, {47, 262}}));
}

TEST_F(FastNtfsEngineTest, AppliesTheNameRulesAndListsOnlyDeletedFiles) {
  MiniVolume volume;
  volume.Put(16, RecordBuilder(1024, 16, kDeleted).FileName(5, u"PHOTOO~1.TXT", 2).FileName(5, u"Photo of us.txt", 1).ResidentData({7}).Bytes());
  volume.Put(17, RecordBuilder(1024, 17, kDeleted).FileName(5, u"README~1.TXT", 2).ResidentData({7}).Bytes());
  volume.Put(18, RecordBuilder(1024, 18, kDeleted).FileName(5, u"Long name.txt", 1).FileName(5, u"LONGNA~1.TXT", 2).ResidentData({7}).Bytes());
  volume.Put(19, RecordBuilder(1024, 19, kInUse).FileName(5, u"live.txt").ResidentData({7}).Bytes());
  volume.Put(20, RecordBuilder(1024, 20, kDirectory).FileName(5, u"deleted folder").Bytes());
  volume.Put(21, RecordBuilder(1024, 21, kDeleted).FileName(5, u"empty.txt").ResidentData({}).Bytes());
  volume.Put(22, RecordBuilder(1024, 22, kDeleted).FileName(5, u"sized.bin", 1, 999).ResidentData({1, 2, 3, 4, 5}).Bytes());
  volume.Put(9, RecordBuilder(1024, 9, kDeleted).FileName(5, u"system.bin").ResidentData({7}).Bytes());
  // Overwritten content: not a JPEG any more, so not intact, and pictures that are not are hidden.
  volume.Put(23, RecordBuilder(1024, 23, kDeleted).FileName(5, u"overwritten.jpg").ResidentData({1, 2, 3}).Bytes());
  const auto tree = Scan(volume);
  std::set<std::string> paths;
  for (const auto& [path, record] : tree) paths.insert(path);
  EXPECT_EQ(paths, (std::set<std::string>{"Photo of us.txt", "README~1.TXT", "Long name.txt", "empty.txt", "sized.bin"}));
  std::uint32_t count = 0;
  ASSERT_EQ(m_engine.CountFiles(nullptr, 0, count), 0);
  EXPECT_EQ(count, 6u);  // the hidden picture is still counted
  EXPECT_EQ(tree.at("empty.txt").intactFlag, kDataIntact);  // an empty file is whole
  EXPECT_EQ(tree.at("sized.bin").size, 5u);  // the $DATA size replaces the $FILE_NAME one
  EXPECT_EQ(tree.at("sized.bin").volumeId, 4u);
  EXPECT_EQ(tree.at("sized.bin").engineKind, EngineKind::kFastNtfs);
  EXPECT_EQ(tree.at("sized.bin").bytesPerCluster, 512u);
  EXPECT_EQ(tree.at("sized.bin").writeTime, 0x01D0000000000002u);
}

TEST_F(FastNtfsEngineTest, RebuildsFoldersAndLosesOnlyTheFoldersThatAreGone) {
  MiniVolume volume;
  volume.Put(30, RecordBuilder(1024, 30, kInUse | kDirectory).FileName(5, u"Pictures").Bytes());
  volume.Put(31, RecordBuilder(1024, 31, kDirectory).FileName(30, u"Trip").Bytes());  // deleted folder
  volume.Put(16, RecordBuilder(1024, 16, kDeleted).FileName(31, u"beach.txt").ResidentData({1}).Bytes());
  volume.Put(32, RecordBuilder(1024, 32, kInUse).FileName(5, u"reused.txt").ResidentData({1}).Bytes());
  volume.Put(17, RecordBuilder(1024, 17, kDeleted).FileName(32, u"orphan.txt").ResidentData({1}).Bytes());
  volume.Put(18, RecordBuilder(1024, 18, kDeleted).FileName(33, u"nowhere.txt").ResidentData({1}).Bytes());  // 33 is blank
  // 34 and 35 name each other as parent: the walk must end.
  volume.Put(34, RecordBuilder(1024, 34, kDirectory).FileName(35, u"A").Bytes());
  volume.Put(35, RecordBuilder(1024, 35, kDirectory).FileName(34, u"B").Bytes());
  volume.Put(19, RecordBuilder(1024, 19, kDeleted).FileName(34, u"loop.txt").ResidentData({1}).Bytes());
  volume.Put(36, RecordBuilder(1024, 36, kDirectory).FileName(36, u"Self").Bytes());  // its own parent
  volume.Put(20, RecordBuilder(1024, 20, kDeleted).FileName(36, u"self.txt").ResidentData({1}).Bytes());
  const auto tree = Scan(volume);
  std::set<std::string> paths;
  for (const auto& [path, record] : tree) paths.insert(path);
  EXPECT_TRUE(paths.count("Pictures/Trip/beach.txt")) << ::testing::PrintToString(paths);
  EXPECT_TRUE(paths.count("LostFolder32/orphan.txt"));
  EXPECT_TRUE(paths.count("LostFolder33/nowhere.txt"));
  const FoundFileRecord& lost = tree.at("LostFolder32/");
  EXPECT_EQ(lost.bytesPerCluster, kNoClusterSize);
  EXPECT_EQ(lost.entrySector, 0u);
  std::string folderPath;
  ASSERT_EQ(m_engine.GetFolderPath(&tree.at("Pictures/Trip/beach.txt"), folderPath), 0);
  EXPECT_EQ(folderPath, "Pictures/Trip/");
  // Folders that only name each other: the cycle is cut at the last folder met, which goes in the root.
  EXPECT_TRUE(paths.count("B/A/loop.txt")) << ::testing::PrintToString(paths);
  EXPECT_TRUE(paths.count("Self/self.txt"));
  std::uint32_t count = 0;
  ASSERT_EQ(m_engine.CountFiles(nullptr, 0, count), 0);
  EXPECT_EQ(count, 5u);
  std::vector<FoundFileRecord> list;
  EXPECT_EQ(m_engine.ListFolder(nullptr, 1, list), 87);
}

TEST_F(FastNtfsEngineTest, DamagedRecordsAreSkippedOneByOne) {
  MiniVolume volume;
  for (std::uint32_t number = 12; number < 48; ++number) {
    std::vector<std::uint8_t> record =
        RecordBuilder(1024, number, kDeleted).FileName(5, u"file.txt").ResidentData({1, 2}).Bytes();
    // Each record gets one field made absurd, a different one each time.
    switch (number % 6) {
      case 0: StoreLe16(&record[0x14], 0xFFF0); break;           // first attribute past the record
      case 1: StoreLe32(&record[0x18], 0xFFFFFFFF); break;       // bytes in use past the record
      case 2: StoreLe32(&record[0x38 + 4], 0x7FFFFFF8); break;   // attribute length huge
      case 3: record[0x38 + 0x58] = 0xFF; break;                 // name longer than its attribute
      case 4: StoreLe16(&record[0x38 + 0x14], 0xFFFF); break;    // value offset outside
      default: break;                                            // intact
    }
    volume.Put(number, record);
  }
  const auto tree = Scan(volume);  // ASan proves nothing is read outside a record
  EXPECT_GE(m_engine.GetFoundCount(), 6u);
}

std::int32_t CountPercent(void* user, std::int32_t percent, std::int32_t scale, std::uint32_t secondsLeft,
                          std::uint64_t, std::uint64_t, std::uint64_t, std::int32_t) {
  auto* calls = static_cast<std::vector<std::int32_t>*>(user);
  calls->push_back(percent);
  EXPECT_EQ(scale, 9);
  EXPECT_EQ(secondsLeft, kNoTimeEstimate);  // scale 9: no estimate
  return 0;
}

TEST_F(FastNtfsEngineTest, ReportsProgressPerChunkAndOnceAtTheEnd) {
  MiniVolume volume;
  std::vector<std::int32_t> calls;
  ASSERT_EQ(volume.Open(m_engine), 0);
  m_engine.SetCallbacks(CountPercent, &calls, 9);
  ASSERT_EQ(m_engine.Scan(nullptr), 0);
  // One chunk per fragment (each below 1024 records), then the closing 100.
  EXPECT_EQ(calls, (std::vector<std::int32_t>{16, 33, 100, 100}));
}

TEST_F(FastNtfsEngineTest, OpenRejectsWhatIsNotAVolume) {
  MiniVolume volume;
  StoreLe16(volume.Bytes().data() + 0x0B, 520);
  EXPECT_EQ(volume.Open(m_engine), 87);
  std::vector<std::uint8_t> tiny(2048, 0);
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(tiny)), 0);
  EXPECT_NE(m_engine.OpenReader(std::move(reader), 1), 0);
}

}  // namespace
}  // namespace palisade::ntfs

namespace palisade::ntfs {
namespace {

TEST_F(FastNtfsEngineTest, CopiesThatCannotBeWholeAreReportedAsFailures) {
  MiniVolume volume;
  // 2000 bytes in clusters 1000-1003, then a file whose runs hold less than its size, and one
  // whose $DATA attribute is a whole sector long (its run list is decoded all the same).
  const std::vector<std::uint8_t> content = test::Pattern(3, 2048);
  volume.PutSector(1000, content);
  volume.Put(16, RecordBuilder(1024, 16, kDeleted).FileName(5, u"whole.bin").NonResident(0x80, {0x21, 4, 0xE8, 0x03, 0}, 2000).Bytes());
  volume.Put(17, RecordBuilder(1024, 17, kDeleted).FileName(5, u"short.bin").NonResident(0x80, {0x21, 2, 0xE8, 0x03, 0}, 2000).Bytes());
  std::vector<std::uint8_t> longList(512 - 0x40, 0);
  longList[0] = 0x21, longList[1] = 4, longList[2] = 0xE8, longList[3] = 0x03;
  volume.Put(18, RecordBuilder(1024, 18, kDeleted).FileName(5, u"many.bin").NonResident(0x80, longList, 2000).Bytes());
  const auto tree = Scan(volume);
  ASSERT_EQ(palisade::test::CopyOut(m_engine,&tree.at("whole.bin"), m_dir.File("whole.bin")), 0);
  EXPECT_TRUE(palisade::test::ReadFileBytes(m_dir.File("whole.bin")) ==
              std::vector<std::uint8_t>(content.begin(), content.begin() + 2000));
  EXPECT_EQ(palisade::test::CopyOut(m_engine,&tree.at("short.bin"), m_dir.File("short.bin")), kErrorReadFault);
  EXPECT_EQ(palisade::test::ReadFileBytes(m_dir.File("short.bin")).size(), 1024u);  // what there was stays
  ASSERT_EQ(palisade::test::CopyOut(m_engine, &tree.at("many.bin"), m_dir.File("many.bin")), 0);
  EXPECT_TRUE(palisade::test::ReadFileBytes(m_dir.File("many.bin")) ==
              std::vector<std::uint8_t>(content.begin(), content.begin() + 2000));
}

}  // namespace
}  // namespace palisade::ntfs

namespace palisade::ntfs {
namespace {

TEST_F(FastNtfsEngineTest, DataOnlyInAnExtensionRecordIsReachedThroughTheAttributeList) {
  MiniVolume volume;
  const std::vector<std::uint8_t> content = test::Pattern(8, 2048);
  volume.PutSector(1500, content);
  volume.Put(16, RecordBuilder(1024, 16, kDeleted).FileName(5, u"listed.bin", 1, 1800).ResidentList({{0x80, 17}}).Bytes());
  volume.Put(17, RecordBuilder(1024, 17, kDeleted).BaseRecord(16).NonResident(0x80, {0x21, 4, 0xDC, 0x05, 0}, 1800).Bytes());
  const auto tree = Scan(volume);
  ASSERT_EQ(tree.size(), 1u);  // the extension record has no name of its own: no entry
  const FoundFileRecord& file = tree.at("listed.bin");
  EXPECT_EQ(file.size, 1800u);  // from the extent of cluster 0, in the extension record
  ASSERT_EQ(palisade::test::CopyOut(m_engine, &file, m_dir.File("listed.bin")), 0);
  EXPECT_TRUE(palisade::test::ReadFileBytes(m_dir.File("listed.bin")) ==
              std::vector<std::uint8_t>(content.begin(), content.begin() + 1800));
}

}  // namespace
}  // namespace palisade::ntfs
