// The fast NTFS engine on a real volume: made by mkfs.ntfs, filled and partly deleted through an
// ntfs-3g mount, checked against The Sleuth Kit (fls, icat, blkls) and against the bytes written.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "engine/engine_factory.h"
#include "engine/ntfs/fast_ntfs_recovery.h"
#include "session/recovery_destination.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/ntfs/ntfs_test_volume.h"
#include "tests/support/copy_out.h"
#include "tests/support/counting_source.h"

namespace palisade::ntfs {
namespace {

namespace fs = std::filesystem;
using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::TempDir;
using test::Pattern;

// Puts the 11 opening bytes of a JFIF picture before 20000 pattern bytes, so the file holds 20011
// bytes and looks like a JPEG from its first byte on.
std::vector<std::uint8_t> JpegBytes() {
  std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  const std::vector<std::uint8_t> body = Pattern(4, 20000);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// The first argument to Pattern differs for each file and piece as long as piece stays below 10:
// file 1 uses 110 to 117, file 2 uses 120 to 127. A piece recovered from the wrong file or in the
// wrong order therefore shows up in a comparison.
std::vector<std::uint8_t> FragmentOf(int file, int piece) { return Pattern(100 + 10 * file + piece, 8192); }

// Joins the eight pieces in the order Fill appends them, which gives 8 * 8192 = 65536 bytes. The
// loop bound here and the one in Fill must stay the same.
std::vector<std::uint8_t> Fragmented(int file) {
  std::vector<std::uint8_t> all;
  for (int piece = 0; piece < 8; ++piece) {
    const std::vector<std::uint8_t> part = FragmentOf(file, piece);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Every deleted file of the volume with the bytes it held.
const std::map<std::string, std::vector<std::uint8_t>>& ExpectedFiles() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference. Names and bytes must match what Fill writes, except that gone/orphan.dat is
  // expected under LostFolder64/ because its parent record is taken over.
  static const std::map<std::string, std::vector<std::uint8_t>> files = {
      {"LostFolder64/orphan.dat", Pattern(1, 3000)},
      {"docs/note.txt", Pattern(2, 600)},
      {"docs/empty.txt", {}},
      {"docs/sub/big.bin", Pattern(3, 200000)},
      {"docs/sub/photo.JPG", JpegBytes()},
      {"frag1.bin", Fragmented(1)},
      {"r\xc3\xa9sum\xc3\xa9.txt", Pattern(5, 300)},
  };
  return files;
}

// Returns false when a file cannot be written. The order matters: everything is written first,
// then the deletions run, then one last file is created.
bool Fill(const std::string& m) {
  auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return palisade::test::WriteFileBytes(m + "/" + name, bytes);
  };
  std::error_code ec;
  // "gone" is made first: the lowest record freed, so the one file made after the deletions
  // takes it over and orphan.dat's parent becomes a file.
  fs::create_directories(m + "/gone", ec);
  bool ok = !ec && put("gone/orphan.dat", Pattern(1, 3000));
  fs::create_directories(m + "/docs/sub", ec);
  ok = ok && !ec && put("docs/note.txt", Pattern(2, 600)) && put("docs/empty.txt", {}) &&
       put("docs/sub/big.bin", Pattern(3, 200000)) && put("docs/sub/photo.JPG", JpegBytes()) &&
       put("live.txt", Pattern(6, 50)) && put("r\xc3\xa9sum\xc3\xa9.txt", Pattern(5, 300));
  // Appending in turn to two files makes the volume hand out space to each alternately, so that
  // frag1.bin ends up in several runs. frag2.bin is not deleted and so must not appear among the
  // files found.
  for (int piece = 0; ok && piece < 8; ++piece) {
    ok = test::AppendSynced(m + "/frag1.bin", FragmentOf(1, piece)) &&
         test::AppendSynced(m + "/frag2.bin", FragmentOf(2, piece));
  }
  // Stops before the deletions if a write failed, so a half-filled volume is not taken for a
  // usable one.
  if (!ok) return false;
  fs::remove_all(m + "/gone", ec);
  fs::remove_all(m + "/docs/sub", ec);
  for (const char* name : {"docs/note.txt", "docs/empty.txt", "frag1.bin", "r\xc3\xa9sum\xc3\xa9.txt"}) {
    fs::remove(m + "/" + name, ec);
  }
  // Forty bytes fit inside the file record itself, so this file takes over a record without its
  // data needing clusters that the deleted files had.
  return put("reuse.txt", Pattern(7, 40));
}

// The volume is prepared once for the suite, while each test gets its own temporary folder, engine
// and finished scan. Tests may therefore rescan or build maps on m_engine without affecting one
// another, but must not write to s_image.
class FastNtfsVolumeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_skip = test::MountSkipReason();
    if (!s_skip.empty()) return;
    s_image = palisade::test::CachedFixture("ntfs3g_deleted.img", [](const std::string& path) {
      return test::MakeNtfs3gImage(path, 32, "", Fill);
    });
    // An empty path is taken as a failure to make the image. It becomes a skip reason, so a
    // machine without the tools skips these tests instead of failing them.
    if (s_image.empty()) s_skip = "could not make or mount an NTFS image with mkfs.ntfs and ntfs-3g here";
  }

  // A skip or a failed ASSERT here keeps the test body from running, so the bodies can rely on a
  // scanned engine and a filled m_tree. TearDown still runs, possibly with m_engine null.
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
    // The base folder is shared by the whole process. It is redirected before the engine exists so
    // that the scan's log lands in this test's temporary folder.
    ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog"));
    m_engine = CreateEngineForImage(ScanFolderIndex::Instance(), s_image, 3, false);
    ASSERT_NE(m_engine, nullptr);
    // Makes sure the factory chose the fast engine. Later tests cast to the same class and use the
    // pointer without checking it for null.
    ASSERT_NE(dynamic_cast<CFastNtfsRecovery*>(m_engine.get()), nullptr);
    ASSERT_EQ(m_engine->Scan(nullptr), 0);
    m_tree = test::CollectTree(*m_engine);
  }
  void TearDown() override {
    // The engine goes first, while the folder its log lives in is still the current base folder
    // and still exists.
    m_engine.reset();
    ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
  }

  // Looks up a path as CollectTree spells it, with a trailing slash for folders. A missing path
  // records a failure and yields an empty static record, so the caller gets a valid reference and
  // the test can go on.
  const FoundFileRecord& Entry(const std::string& path) {
    static const FoundFileRecord kNone{};
    auto it = m_tree.find(path);
    EXPECT_NE(it, m_tree.end()) << path << " not found";
    return it == m_tree.end() ? kNone : it->second;
  }

  static inline std::string s_image;
  static inline std::string s_skip;
  // Declared before m_engine, so it is destroyed after it and the folder outlasts the engine that
  // uses it.
  TempDir m_dir;
  std::unique_ptr<IFileRecoveryParse> m_engine;
  std::map<std::string, FoundFileRecord> m_tree;
};

TEST_F(FastNtfsVolumeTest, FindsDeletedFilesInTheirFoldersAndNothingElse) {
  std::set<std::string> files;
  std::set<std::string> folders;
  // Both branches are lvalues of the same type, so the conditional picks the set itself and the
  // path is inserted there, not into a copy.
  for (const auto& [path, record] : m_tree) (record.IsFolder() ? folders : files).insert(path);
  std::set<std::string> expected;
  for (const auto& [path, bytes] : ExpectedFiles()) expected.insert(path);
  // Equality of the sets fails on extra names as well as missing ones, which is how live.txt,
  // frag2.bin and reuse.txt are shown to be left out.
  EXPECT_EQ(files, expected);
  // docs/ was not deleted, yet it is listed because deleted files lie beneath it. gone/ is absent,
  // since its record now belongs to a file.
  EXPECT_EQ(folders, (std::set<std::string>{"LostFolder64/", "docs/", "docs/sub/"}));

  // The Sleuth Kit's deleted, named regular files (its orphans of the reserved records aside) are
  // exactly the records found.
  std::string listing;
  // The options ask for a recursive listing of deleted entries with full paths.
  ASSERT_EQ(RunCommand("fls -r -d -p " + ShellQuote(s_image), &listing), 0);
  std::set<std::uint32_t> tskRecords;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // The prefix is six characters long, so the record number starts at offset 6. stoul stops at
    // the first character that is not a digit: "-/r * 70-128-2:" gives 70.
    if (line.rfind("-/r * ", 0) != 0 || line.find("OrphanFile-") != std::string::npos) continue;
    tskRecords.insert(static_cast<std::uint32_t>(std::stoul(line.substr(6))));
  }
  std::set<std::uint32_t> ours;
  for (const auto& [path, record] : m_tree) {
    // ownKey is compared with the number fls prints, so it has to be the file's MFT record number.
    // Folders are left out because the fls lines kept above are regular files.
    if (!record.IsFolder()) ours.insert(record.ownKey);
  }
  EXPECT_EQ(ours, tskRecords);
  // The count covers folders too: seven files and three folders make 10.
  EXPECT_EQ(m_engine->GetFoundCount(), m_tree.size());

  std::string folderPath;
  ASSERT_EQ(m_engine->GetFolderPath(&Entry("docs/sub/big.bin"), folderPath), 0);
  EXPECT_EQ(folderPath, "docs/sub/");
}

// Two independent checks per file: the bytes Fill wrote, and what icat reads from the same record.
// The second would also expose a right name tied to a wrong record number.
TEST_F(FastNtfsVolumeTest, RecoveredBytesEqualTheOriginalsAndIcat) {
  for (const auto& [path, bytes] : ExpectedFiles()) {
    SCOPED_TRACE(path);
    const FoundFileRecord& record = Entry(path);
    EXPECT_EQ(record.size, bytes.size());
    const std::string out = m_dir.File("out/" + SafeFileName(record.Name()));
    ASSERT_EQ(palisade::test::CopyOut(*m_engine,&record, out), 0);
    const std::vector<std::uint8_t> got = ReadFileBytes(out);
    // Comparing inside EXPECT_TRUE keeps the file contents out of the failure message, which gives
    // the two sizes instead.
    EXPECT_TRUE(got == bytes) << "recovered " << got.size() << " bytes, expected " << bytes.size();
    EXPECT_TRUE(got == test::IcatBytes(s_image, record.ownKey));
  }
}

// The defaulted comparison lets whole vectors of calls be compared at once. RecordCopy fills
// hundred and error with fixed values, so percent is the part that comes from the engine.
struct CopyCall {
  std::int32_t percent, hundred, error;
  friend bool operator==(const CopyCall&, const CopyCall&) = default;
};
// The returned callback keeps a reference to calls, so the vector must outlive the copy. It
// answers 0 to each report.
session::CopyProgress RecordCopy(std::vector<CopyCall>& calls) {
  return [&calls](std::int32_t percent) {
    calls.push_back({percent, 100, 0});
    return 0;
  };
}

TEST_F(FastNtfsVolumeTest, ResidentCopyIsReportedOnceAndEmptyDataIsNotIntact) {
  const FoundFileRecord& note = Entry("docs/note.txt");
  std::string istat;
  ASSERT_EQ(RunCommand("istat " + ShellQuote(s_image) + " " + std::to_string(note.ownKey), &istat), 0);
  // Confirms first that the 600 bytes sit inside the file record. The single report expected below
  // depends on that, and a volume laid out differently should fail here with the istat text.
  ASSERT_NE(istat.find("$DATA (128-2)   Name: N/A   Resident   size: 600"), std::string::npos) << istat;

  std::vector<CopyCall> calls;
  ASSERT_EQ(palisade::test::CopyOut(*m_engine, &note, m_dir.File("note.txt"), RecordCopy(calls)), 0);
  EXPECT_EQ(calls, (std::vector<CopyCall>{{100, 100, 0}}));

  // Without clearing, the report left by note.txt would satisfy the check that big.bin reported at
  // all.
  calls.clear();
  ASSERT_EQ(palisade::test::CopyOut(*m_engine, &Entry("docs/sub/big.bin"), m_dir.File("big.bin"), RecordCopy(calls)), 0);
  ASSERT_FALSE(calls.empty());
  // The number of reports for a file stored in clusters is left open; what counts is that the last
  // one says 100 percent.
  EXPECT_EQ(calls.back(), (CopyCall{100, 100, 0}));

  EXPECT_EQ(Entry("docs/empty.txt").intactFlag, kDataIntact);  // an empty file is whole
  EXPECT_EQ(Entry("docs/note.txt").intactFlag, 1u);
  // This folder stands in for a parent that no longer exists, so its record carries the marker for
  // no cluster size.
  EXPECT_EQ(Entry("LostFolder64/").bytesPerCluster, kNoClusterSize);
}

// Copying a folder's record restores what lies beneath it. The target takes the place of docs/
// itself, so note.txt lands directly in the target and sub/ is created inside it.
TEST_F(FastNtfsVolumeTest, FolderRecoveryRestoresTheTreeBreadthFirst) {
  const std::string root = m_dir.File("restore");
  const std::string target = root + "/docs";
  ASSERT_EQ(palisade::test::CopyOut(*m_engine,&Entry("docs/"), target), 0);
  for (const char* name : {"note.txt", "empty.txt", "sub/big.bin", "sub/photo.JPG"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadFileBytes(target + "/" + name) == ExpectedFiles().at(std::string("docs/") + name));
  }
}

TEST_F(FastNtfsVolumeTest, AFileAlreadyAtTheTargetIsKept) {
  const std::string out = m_dir.File("orphan.dat");
  // The existing file differs from orphan.dat in content and in length, 10000 bytes against 3000,
  // so overwriting or appending would both be noticed. The recovered file must go to a numbered
  // name beside it.
  ASSERT_TRUE(palisade::test::WriteFileBytes(out, Pattern(9, 10000)));
  ASSERT_EQ(palisade::test::CopyOut(*m_engine,&Entry("LostFolder64/orphan.dat"), out), 0);
  EXPECT_TRUE(ReadFileBytes(out) == Pattern(9, 10000));
  EXPECT_TRUE(ReadFileBytes(m_dir.File("orphan(1).dat")) == ExpectedFiles().at("LostFolder64/orphan.dat"));
}

// user must point to the very vector type named here, since the cast from void* checks nothing.
// Each report is kept in order as percent and error.
std::int32_t CountExtract(void* user, std::int32_t percent, std::int32_t error) {
  auto* calls = static_cast<std::vector<std::pair<int, int>>*>(user);
  calls->push_back({percent, error});
  return 0;
}

TEST_F(FastNtfsVolumeTest, PreviewsGoToTheScanLogFolderOrIntoMemory) {
  std::string path;
  std::uint32_t size = 0;
  std::vector<std::pair<int, int>> calls;
  // A null buffer sends the preview to a file and returns its path. The name is fixed and takes
  // the extension in lower case, so photo.JPG becomes tmp.jpg.
  ASSERT_EQ(m_engine->Extract(&Entry("docs/sub/photo.JPG"), path, nullptr, size, CountExtract, &calls), 0);
  EXPECT_EQ(path, m_dir.File("ScanLog") + "/tmp.jpg");
  EXPECT_TRUE(ReadFileBytes(path) == JpegBytes());
  EXPECT_EQ(size, 0u);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, 100);

  // The buffer is smaller than the 600-byte note, so just the first 100 bytes can arrive. The 0xEE
  // filling makes bytes that were not written stand out.
  std::vector<std::uint8_t> memory(100, 0xEE);
  size = static_cast<std::uint32_t>(memory.size());
  calls.clear();
  ASSERT_EQ(m_engine->Extract(&Entry("docs/note.txt"), path, memory.data(), size, CountExtract, &calls), 0);
  // path still held tmp.jpg from the first call, so this shows that a preview into memory empties
  // it.
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(size, 100u);
  const std::vector<std::uint8_t> note = ExpectedFiles().at("docs/note.txt");
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), note.begin()));
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{100, 0}}));

  EXPECT_EQ(m_engine->Extract(nullptr, path, memory.data(), size, CountExtract, &calls), 87);
}

TEST_F(FastNtfsVolumeTest, FreeRangesAgreeWithTheSleuthKit) {
  // The map has to be built before free ranges are asked for. Both sides are then reduced to sets
  // of cluster numbers, so it does not matter how either tool groups neighbouring clusters.
  ASSERT_EQ(m_engine->BuildAllocationMap(), 0);
  auto* ntfs = dynamic_cast<CFastNtfsRecovery*>(m_engine.get());
  const std::uint64_t perCluster = static_cast<std::uint64_t>(ntfs->Geometry().sectorsPerCluster);
  std::set<std::uint64_t> ours;
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  // The guard bounds the walk at 100000 ranges, so a walk that fails to reach the end cannot hang
  // the test.
  for (int guard = 0; guard < 100000; ++guard) {
    // position is both input and output: the call moves it to the next free range from there on.
    // The end is told by a length of 0, not by the return value, which is 1 there too.
    ASSERT_EQ(m_engine->NextFreeRange(position, length), 1);
    if (length == 0) break;
    EXPECT_EQ(position % perCluster, 0u);
    // Turns sectors into clusters. With 8 sectors per cluster, a range at 80 of length 24 adds
    // clusters 10, 11 and 12.
    for (std::uint64_t s = position; s < position + length; s += perCluster) ours.insert(s / perCluster);
    position += length;
  }
  std::string listing;
  ASSERT_EQ(RunCommand("blkls -A -l " + ShellQuote(s_image), &listing), 0);
  std::set<std::uint64_t> tsk;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // A free cluster's line ends in "|f", and stoull reads the number up to the first bar. The
    // size test keeps the subtraction from wrapping on very short lines.
    if (line.size() > 2 && line.compare(line.size() - 2, 2, "|f") == 0) tsk.insert(std::stoull(line));
  }
  // Two empty sets would be equal, so the reference list must hold something for the comparison to
  // mean anything.
  EXPECT_FALSE(tsk.empty());
  EXPECT_EQ(ours, tsk);

  // A start beyond the volume is pulled back to its end and answered as an ordinary end of the
  // walk.
  position = ntfs->VolumeSectors() + 10;
  ASSERT_EQ(m_engine->NextFreeRange(position, length), 1);
  EXPECT_EQ(position, ntfs->VolumeSectors());
  EXPECT_EQ(length, 0u);
}

// Asks for cancellation at the first report, whatever its values are.
std::int32_t CancelAtOnce(void*, std::int32_t, std::int32_t, std::uint32_t, std::uint64_t, std::uint64_t,
                          std::uint64_t, std::int32_t) {
  return ScanCancelled;
}

TEST_F(FastNtfsVolumeTest, ACancelledScanStopsAndAReopenedLogListsTheSameTree) {
  auto* ntfs = dynamic_cast<CFastNtfsRecovery*>(m_engine.get());
  const std::string logPath = ntfs->Store()->MainPath();
  // Scan takes the log's bare file name, so the folder part is cut off. The engine finds the log
  // through the same folder index.
  const std::string logName = logPath.substr(logPath.find_last_of('/') + 1);
  EXPECT_EQ(logName.rfind("Fast_0_", 0), 0u) << logName;

  std::unique_ptr<IFileRecoveryParse> reopened = CreateEngineForImage(ScanFolderIndex::Instance(), s_image, 3, false);
  ASSERT_EQ(reopened->Scan(logName.c_str()), 0);
  EXPECT_EQ(test::CollectTree(*reopened).size(), m_tree.size());

  // A third engine takes the cancelled scan, so the finished one in m_engine and its log are not
  // the ones being interrupted.
  std::unique_ptr<IFileRecoveryParse> cancelled = CreateEngineForImage(ScanFolderIndex::Instance(), s_image, 3, false);
  cancelled->SetCallbacks(CancelAtOnce, nullptr, 100);
  EXPECT_EQ(cancelled->Scan(nullptr), ScanCancelled);
}

// A saved scan listed again reads nothing of the medium beyond the head its detection read (the
// boot sector comes from it; the $MFT's runs wait for a copy), and its copies are still whole.
TEST_F(FastNtfsVolumeTest, ListingASavedScanReadsNoMoreThanTheDetectedHead) {
  using palisade::test::CountingSource;
  const std::string logPath = dynamic_cast<CFastNtfsRecovery&>(*m_engine).Store()->MainPath();
  const std::string logName = logPath.substr(logPath.find_last_of('/') + 1);
  auto owned = std::make_unique<CountingSource>(ReadFileBytes(s_image));
  // The reference is taken before ownership moves into the medium, because owned no longer leads
  // to the source afterwards. It stays usable as long as the medium keeps the source alive.
  CountingSource& source = *owned;
  std::shared_ptr<const Medium> medium;
  ASSERT_EQ(MediumOfSource(std::move(owned), medium), 0);
  const MediumWindow window = ImageWindow(medium);
  std::vector<std::uint8_t> head;
  ASSERT_EQ(ReadDetectionBytes(window, head), 0);
  CFastNtfsRecovery reopened{ScanFolderIndex::Instance()};
  ASSERT_EQ(reopened.Open(window, 3), 0);
  ASSERT_EQ(reopened.Scan(logName.c_str()), 0);
  const std::map<std::string, FoundFileRecord> tree = test::CollectTree(reopened);
  // Must come before the copies below, which do read the medium. Equality means that Open, Scan
  // and the listing added nothing to what ReadDetectionBytes had read.
  EXPECT_EQ(source.read, kDetectionBytes);
  EXPECT_EQ(tree.size(), m_tree.size());
  for (const auto& [path, bytes] : ExpectedFiles()) {
    SCOPED_TRACE(path);
    const auto found = tree.find(path);
    ASSERT_NE(found, tree.end());
    const std::string out = m_dir.File("again/" + SafeFileName(found->second.Name()));
    ASSERT_EQ(palisade::test::CopyOut(reopened, &found->second, out), 0);
    EXPECT_TRUE(ReadFileBytes(out) == bytes);
  }
}

}  // namespace
}  // namespace palisade::ntfs

namespace palisade::ntfs {
namespace {

// A name of 200 characters pushes the $DATA attribute past the first protected word at 510 of a
// 4096-byte record: the name and run list decode right only when every 512-byte block's word is
// restored from its own array entry.
TEST(FastNtfs4kSectorTest, FindsAndRecoversAFileWhoseRecordCrossesProtectedWords) {
  const std::string skip = test::MountSkipReason();
  if (!skip.empty()) GTEST_SKIP() << skip;
  // 196 letters and the four characters of ".bin" make the 200.
  const std::string longName = std::string(196, 'n') + ".bin";
  // Far more than a 4096-byte record can hold, so the content lies in clusters and recovery
  // depends on the run list being read correctly.
  const std::vector<std::uint8_t> content = Pattern(11, 50000);
  const std::string image = palisade::test::CachedFixture("ntfs3g_4k_sectors.img", [&](const std::string& path) {
    return test::MakeNtfs3gImage(path, 32, "-s 4096", [&](const std::string& m) {
      const std::string file = m + "/" + longName;
      if (!palisade::test::WriteFileBytes(file, content)) return false;
      std::error_code ec;
      fs::remove(file, ec);
      return !ec;
    });
  });
  if (image.empty()) GTEST_SKIP() << "could not make or mount a 4096-byte-sector NTFS image here";
  TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  CFastNtfsRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  // Checks that the volume really has the large sectors and records this test is about. With
  // smaller ones it could pass without touching the case.
  EXPECT_EQ(engine.Geometry().bytesPerSector, 4096);
  EXPECT_EQ(engine.Geometry().recordBytes, 4096);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  const std::map<std::string, FoundFileRecord> tree = test::CollectTree(engine);
  // The one deleted file lay in the root, so no folder entry accompanies it and the first entry of
  // the tree must be the file.
  ASSERT_EQ(tree.size(), 1u);
  const FoundFileRecord& record = tree.begin()->second;
  EXPECT_EQ(record.Name(), longName);
  EXPECT_EQ(record.size, content.size());
  ASSERT_EQ(palisade::test::CopyOut(engine,&record, dir.File("out.bin")), 0);
  EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == content);
  EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == test::IcatBytes(image, record.ownKey));
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade::ntfs

namespace palisade::ntfs {
namespace {

// A deleted file whose clusters a file written since was given is overwritten; one deleted after
// that, its clusters still free, is intact. The Sleuth Kit's copy of the first tells the truth.
TEST(FastNtfsReusedClustersTest, ADeletedFileWhoseClustersAreInUseAgainIsOverwritten) {
  const std::string skip = test::MountSkipReason();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const std::vector<std::uint8_t> old = Pattern(31, 6 << 20);
  const std::vector<std::uint8_t> later = Pattern(32, 100000);
  TempDir dir;
  const std::string image = dir.File("reused.img");
  // Unlike the cached images, this one is made anew in the temporary folder, and failing to make
  // it fails the test. The order inside decides the outcome: old.bin is freed before new.bin is
  // written, and nothing is written after later.bin is freed.
  ASSERT_TRUE(test::MakeNtfs3gImage(image, 16, "", [&](const std::string& m) {
    std::error_code ec;
    if (!test::AppendSynced(m + "/old.bin", old)) return false;
    fs::remove(m + "/old.bin", ec);
    // More than the space behind old.bin: the new file takes clusters old.bin had.
    if (ec || !test::AppendSynced(m + "/new.bin", Pattern(33, 10 << 20))) return false;
    if (!test::AppendSynced(m + "/later.bin", later)) return false;
    fs::remove(m + "/later.bin", ec);
    return !ec;
  }));
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  CFastNtfsRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  const std::map<std::string, FoundFileRecord> tree = test::CollectTree(engine);
  ASSERT_EQ(tree.count("old.bin"), 1u);
  ASSERT_EQ(tree.count("later.bin"), 1u);
  // Establishes the premise: if icat still returned the old bytes, no cluster had been reused and
  // the overwritten flag below would be the wrong thing to expect.
  ASSERT_NE(test::IcatBytes(image, tree.at("old.bin").ownKey), old) << "the new file did not reuse old.bin's clusters";
  EXPECT_EQ(tree.at("old.bin").intactFlag, kDataOverwritten);
  EXPECT_EQ(tree.at("later.bin").intactFlag, kDataIntact);
  EXPECT_EQ(test::IcatBytes(image, tree.at("later.bin").ownKey), later);
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

// Scans twice with the same engine. If the second scan appended to the first one's entries, the
// list by type would grow to about twice its size.
TEST_F(FastNtfsVolumeTest, ScanningAgainReplacesTheLogInsteadOfAddingToIt) {
  std::vector<FoundFileRecord> before;
  ASSERT_EQ(m_engine->ListByType(".other|*.txt|*.bin|*.dat|*.jpg", before), 1);
  ASSERT_EQ(m_engine->Scan(nullptr), 0);
  std::vector<FoundFileRecord> after;
  ASSERT_EQ(m_engine->ListByType(".other|*.txt|*.bin|*.dat|*.jpg", after), 1);
  EXPECT_EQ(after.size(), before.size());
  // m_tree still comes from the scan in SetUp, so it serves as the count before the second scan.
  EXPECT_EQ(test::CollectTree(*m_engine).size(), m_tree.size());
}

// The volume as the second partition of a disk: every position is counted from the disk's start.
TEST_F(FastNtfsVolumeTest, ReadsAVolumeInsideADiskThroughTheDriveTable) {
  constexpr std::uint64_t kStart = 2048;
  const std::string disk = m_dir.File("disk.img");
  // seek counts output blocks of 512 bytes, so the volume begins 2048 * 512 = 1048576 bytes into
  // the disk file.
  ASSERT_EQ(RunCommand("dd if=" + ShellQuote(s_image) + " of=" + ShellQuote(disk) +
                       " bs=512 seek=" + std::to_string(kStart) + " status=none"),
            0);
  const std::uint64_t sectors = fs::file_size(s_image) / 512;
  // Set before the engine is created, because disk number 0 is looked up in this list, where the
  // new file is the one entry.
  palisade::test::ScopedEnv drives("PALISADE_DRIVES", disk);
  std::unique_ptr<IFileRecoveryParse> engine = CreateEngineForDisk(ScanFolderIndex::Instance(), 0, kStart, sectors, 2, false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  const auto tree = test::CollectTree(*engine);
  ASSERT_EQ(tree.size(), m_tree.size());
  const FoundFileRecord& big = tree.at("docs/sub/big.bin");
  EXPECT_EQ(big.volumeStart, kStart);
  // The same entry is seen from two starting points: one at sector 100 of the bare image is
  // expected at 2148 on the disk.
  EXPECT_EQ(big.entrySector, Entry("docs/sub/big.bin").entrySector + kStart);
  ASSERT_EQ(palisade::test::CopyOut(*engine,&big, m_dir.File("big.bin")), 0);
  EXPECT_TRUE(ReadFileBytes(m_dir.File("big.bin")) == ExpectedFiles().at("docs/sub/big.bin"));

  // Each engine needs its own map before its walk. The totals of free sectors are compared, which
  // says nothing about where the ranges lie.
  ASSERT_EQ(engine->BuildAllocationMap(), 0);
  std::uint64_t position = 0, length = 0, free = 0;
  while (engine->NextFreeRange(position, length) == 1 && length != 0) {
    free += length;
    position += length;
  }
  ASSERT_EQ(m_engine->BuildAllocationMap(), 0);
  std::uint64_t imagePosition = 0, imageFree = 0;
  while (m_engine->NextFreeRange(imagePosition, length) == 1 && length != 0) {
    imageFree += length;
    imagePosition += length;
  }
  EXPECT_EQ(free, imageFree);
}

}  // namespace
}  // namespace palisade::ntfs
