// The fast FAT engine on cards made by mkfs.vfat and mtools, with The Sleuth Kit as the oracle for
// what was deleted and what its data is.

#include "engine/fat/fast_fat_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "platform/byte_order.h"
#include "engine/engine_factory.h"
#include "platform/error_codes.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/fat/fat_test_images.h"
#include "tests/support/bad_sector_source.h"
#include "tests/support/copy_out.h"
#include "tests/support/counting_source.h"

namespace palisade {
namespace {

namespace ft = fat::test;
using palisade::test::ReadFileBytes;
using palisade::test::TempDir;
using palisade::test::WriteFileBytes;

// Logs of these tests go to a temporary ScanLog folder.
class FastFatTest : public ::testing::Test {
 protected:
  void SetUp() override { ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog")); }
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }
  TempDir m_dir;
};

struct Found {
  std::string path;  // folders and name, "/"-separated
  FoundFileRecord record;
};

// Every record below the root, depth first, with its path from the result views' walk.
std::vector<Found> ListAll(IFileRecoveryParse& engine) {
  std::vector<Found> all;
  std::function<void(const FoundFileRecord*, std::int32_t, const std::string&)> walk =
      [&](const FoundFileRecord* folder, std::int32_t depth, const std::string& prefix) {
        std::vector<FoundFileRecord> list;
        EXPECT_EQ(engine.ListFolder(folder, depth, list), 0);
        for (const FoundFileRecord& r : list) {
          all.push_back({prefix + std::string(r.Name()), r});
          if (r.IsFolder()) walk(&r, depth + 1, prefix + std::string(r.Name()) + "/");
        }
      };
  walk(nullptr, 0, "");
  return all;
}

// Each scan in a fresh scan folder, as the front ends do.
std::unique_ptr<IFileRecoveryParse> ScannedEngine(const std::string& image) {
  ScanFolderIndex::Instance().StartNewScanFolder();
  std::unique_ptr<IFileRecoveryParse> engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'F', false);
  if (engine == nullptr) return nullptr;
  EXPECT_EQ(engine->Scan(nullptr), 0);
  return engine;
}

TEST_F(FastFatTest, FindsWhatWasDeletedAndRecoversItAsTheSleuthKitReadsIt) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("fls");
  for (const ft::FatImageKind& kind : ft::FatImageKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string image = ft::CardImage(kind);
    ASSERT_FALSE(image.empty());
    auto engine = ScannedEngine(image);
    ASSERT_NE(engine, nullptr);
    std::map<std::string, FoundFileRecord> byPath;
    for (const Found& f : ListAll(*engine)) byPath[f.path] = f.record;

    std::set<std::string> paths;
    for (const auto& [path, record] : byPath) paths.insert(path);
    // Deleted files in live folders, the deleted folder with everything in it, and only the
    // folders that lead there; no live file, no "Keep" folder. Short names keep the case a vfat
    // mount shows, "_" for a first letter the folder cannot tell; long names as they were.
    const std::set<std::string> expected = {
        "DCIM", "DCIM/100CANON", "DCIM/100CANON/_MG_0002.JPG", "DCIM/100CANON/Holiday photo with a long name.jpg",
        "Docs", "Docs/_eport.txt", "Docs/Old", "Docs/Old/_etter.txt", "Docs/Old/Notes about the old house.txt",
        "_mpty.txt"};
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(engine->GetFoundCount(), expected.size());
    EXPECT_EQ(byPath["Docs/Old"].deletedFlag, 1u);
    EXPECT_EQ(byPath["Docs"].deletedFlag, 0u);
    EXPECT_EQ(byPath["Docs/_eport.txt"].size, 4100u);
    std::string folderPath;
    ASSERT_EQ(engine->GetFolderPath(&byPath["Docs/Old/_etter.txt"], folderPath), 0);
    EXPECT_EQ(folderPath, "Docs/Old/");

    // Every deleted file The Sleuth Kit lists comes back with the bytes its icat reads. Its names
    // show the deleted mark as "_" too.
    const auto key = [](std::string path) {
      for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return path;
    };
    std::map<std::string, std::vector<std::uint8_t>> ours, theirs;
    TempDir out;
    int n = 0;
    for (const auto& [path, record] : byPath) {
      if (record.IsFolder()) continue;
      const std::string target = out.File(std::to_string(n++));
      ASSERT_EQ(palisade::test::CopyOut(*engine,&record, target), 0) << path;
      ours[key(path)] = ReadFileBytes(target);
    }
    for (const auto& [inode, path] : ft::DeletedFiles(image)) theirs[key(path)] = ft::Icat(image, inode);
    EXPECT_EQ(theirs.size(), 6u);
    for (const auto& [path, bytes] : theirs) {
      ASSERT_TRUE(ours.count(path)) << path;
      EXPECT_TRUE(ours[path] == bytes) << path << ": " << ours[path].size() << " bytes, expected " << bytes.size();
    }
    EXPECT_EQ(ours.size(), theirs.size());
    // Scanning again in the same folder within the same minute starts the log afresh.
    ASSERT_EQ(engine->Scan(nullptr), 0);
    EXPECT_EQ(engine->GetFoundCount(), expected.size());
    EXPECT_EQ(ListAll(*engine).size(), expected.size());
  }
}

TEST_F(FastFatTest, RecoveringAFolderCopiesItsTreeBreadthFirst) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = ft::CardImage(ft::FatImageKinds()[2]);
  ASSERT_FALSE(image.empty());
  auto engine = ScannedEngine(image);
  ASSERT_NE(engine, nullptr);
  FoundFileRecord docs;
  for (const Found& f : ListAll(*engine)) {
    if (f.path == "Docs") docs = f.record;
  }
  ASSERT_TRUE(docs.IsFolder());
  TempDir out;
  ASSERT_EQ(palisade::test::CopyOut(*engine,&docs, out.File("Docs")), 0);
  EXPECT_EQ(ReadFileBytes(out.File("Docs/_eport.txt")).size(), 4100u);
  EXPECT_EQ(ReadFileBytes(out.File("Docs/Old/_etter.txt")).size(), 2222u);
  EXPECT_EQ(ReadFileBytes(out.File("Docs/Old/Notes about the old house.txt")).size(), 3333u);
  // Again into the same place: the folder is merged and taken names get a counter.
  ASSERT_EQ(palisade::test::CopyOut(*engine,&docs, out.File("Docs")), 0);
  EXPECT_EQ(ReadFileBytes(out.File("Docs/_eport(1).txt")).size(), 4100u);
}

struct CopyLog {
  std::vector<std::pair<std::int32_t, std::int32_t>> calls;  // percent, error
  std::int32_t stopAt = -1;
  session::CopyProgress Progress() {
    return [this](std::int32_t percent) {
      calls.emplace_back(percent, 0);
      return static_cast<std::int32_t>(calls.size()) == stopAt ? ScanCancelled : 0;
    };
  }
};

struct ScanLog {
  std::vector<std::tuple<std::int32_t, std::int32_t, std::uint32_t>> calls;  // progress, scale, seconds
  bool cancel = false;
  static std::int32_t Callback(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t seconds,
                               std::uint64_t, std::uint64_t, std::uint64_t, std::int32_t) {
    auto* self = static_cast<ScanLog*>(user);
    self->calls.emplace_back(progress, scale, seconds);
    return self->cancel ? ScanCancelled : 0;
  }
};

TEST_F(FastFatTest, ProgressCancelAndArgumentRules) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  TempDir work;
  const std::string image = work.File("clean.img");
  ASSERT_TRUE(ft::RunAll({"truncate -s 16M " + ft::ShellQuote(image), "mkfs.vfat -F 16 " + ft::ShellQuote(image),
                          "echo hi > " + ft::ShellQuote(work.File("hi")),
                          "mcopy -i " + ft::ShellQuote(image) + " " + ft::ShellQuote(work.File("hi")) + " ::/hi.txt"}));
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'C', false);
  ASSERT_NE(engine, nullptr);
  std::vector<FoundFileRecord> list;
  EXPECT_EQ(engine->ListFolder(nullptr, 3, list), kErrorInvalidParameter);
  ScanLog scan;
  engine->SetCallbacks(ScanLog::Callback, &scan, 100);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  using Call = std::tuple<std::int32_t, std::int32_t, std::uint32_t>;
  EXPECT_EQ(scan.calls, (std::vector<Call>{{1, 100, kNoTimeEstimate}, {80, 100, 10}, {100, 100, 0}}));
  EXPECT_EQ(engine->ListFolder(nullptr, 0, list), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(engine->ListFolder(nullptr, 3, list), kErrorInvalidParameter);
  // A stop at the first report is returned as it came.
  scan.cancel = true;
  EXPECT_EQ(engine->Scan(nullptr), ScanCancelled);
}

TEST_F(FastFatTest, CopiesOfEmptyShortAndCancelledFiles) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = ft::CardImage(ft::FatImageKinds()[1]);
  ASSERT_FALSE(image.empty());
  auto engine = ScannedEngine(image);
  ASSERT_NE(engine, nullptr);
  std::map<std::string, FoundFileRecord> byPath;
  for (const Found& f : ListAll(*engine)) byPath[f.path] = f.record;
  TempDir out;

  CopyLog empty;
  ASSERT_EQ(palisade::test::CopyOut(*engine,&byPath["_mpty.txt"], out.File("empty.txt"), empty.Progress()), 0);
  EXPECT_EQ(empty.calls, (std::vector<std::pair<std::int32_t, std::int32_t>>{{100, 0}}));
  EXPECT_TRUE(ReadFileBytes(out.File("empty.txt")).empty());

  // A file already at the target is kept; the copy takes the next free name.
  ASSERT_TRUE(WriteFileBytes(out.File("report.txt"), std::vector<std::uint8_t>(20000, 0xAA)));
  CopyLog report;
  ASSERT_EQ(palisade::test::CopyOut(*engine,&byPath["Docs/_eport.txt"], out.File("report.txt"), report.Progress()), 0);
  EXPECT_EQ(ReadFileBytes(out.File("report.txt")), std::vector<std::uint8_t>(20000, 0xAA));
  EXPECT_EQ(ReadFileBytes(out.File("report(1).txt")).size(), 4100u);
  ASSERT_FALSE(report.calls.empty());
  EXPECT_EQ(report.calls.back(), (std::pair<std::int32_t, std::int32_t>{100, 0}));

  CopyLog cancel;
  cancel.stopAt = 1;
  EXPECT_EQ(palisade::test::CopyOut(*engine,&byPath["Docs"], out.File("Docs"), cancel.Progress()), ScanCancelled);

  // A destination that cannot be written is reported through the callback and returned.
  CopyLog denied;
  ASSERT_TRUE(WriteFileBytes(out.File("plainfile"), {1}));
  EXPECT_NE(palisade::test::CopyOut(*engine,&byPath["Docs/_eport.txt"], out.File("plainfile/x.txt"), denied.Progress()), 0);
}

// Finds a deleted short entry by its 11 name bytes (first byte 0xE5) in an image.
std::size_t FindDeletedEntry(const std::vector<std::uint8_t>& bytes, const char* name11) {
  for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    if (bytes[at] == 0xE5 && std::memcmp(&bytes[at + 1], name11 + 1, 10) == 0 && bytes[at + 11] != 0x0F) return at;
  }
  return std::string::npos;
}

// A deleted file's data runs on through the free clusters after its first one, stepping over the
// clusters of live files between (as The Sleuth Kit reads it too): BIGFILE.BIN's own three, then
// seven behind AFTER.BIN.
TEST_F(FastFatTest, ADeletedFileRunsOnPastALiveFileThroughTheFreeClusters) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  TempDir work;
  const std::string image = work.File("short-chain.img");
  const std::string m = " -i " + ft::ShellQuote(image) + " ";
  ASSERT_TRUE(ft::WritePatternFile(work.File("big"), 3 * 2048, 5));
  ASSERT_TRUE(ft::WritePatternFile(work.File("after"), 2048, 6));
  ASSERT_TRUE(ft::RunAll({"truncate -s 16M " + ft::ShellQuote(image), "mkfs.vfat -F 16 -s 4 " + ft::ShellQuote(image),
                          "mcopy" + m + ft::ShellQuote(work.File("big")) + " ::/BIGFILE.BIN",
                          "mcopy" + m + ft::ShellQuote(work.File("after")) + " ::/AFTER.BIN", "mdel" + m + "::/BIGFILE.BIN"}));
  std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  const std::size_t at = FindDeletedEntry(bytes, "?IGFILE BIN");
  ASSERT_NE(at, std::string::npos);
  StoreLe32(&bytes[at + 28], 10 * 2048);  // the entry claims ten clusters; three are its own
  ASSERT_TRUE(WriteFileBytes(image, bytes));
  auto engine = ScannedEngine(image);
  ASSERT_NE(engine, nullptr);
  const std::vector<Found> all = ListAll(*engine);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].record.size, 10u * 2048);
  TempDir out;
  ASSERT_EQ(palisade::test::CopyOut(*engine,&all[0].record, out.File("big.bin")), 0);
  const std::vector<std::uint8_t> copy = ReadFileBytes(out.File("big.bin"));
  const std::vector<std::uint8_t> big = ReadFileBytes(work.File("big"));
  ASSERT_EQ(copy.size(), 10u * 2048);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), copy.begin()));
  const std::vector<std::uint8_t> after = ReadFileBytes(work.File("after"));
  EXPECT_EQ(std::search(copy.begin(), copy.end(), after.begin(), after.begin() + 512), copy.end()) << "read AFTER.BIN";
  if (palisade::test::HaveTool("icat")) {
    EXPECT_EQ(copy, ft::Icat(image, ft::FlsInode(image, "_IGFILE.BIN")));
  }
}

TEST_F(FastFatTest, AllocationMapAndFreeRanges) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  TempDir work;
  const std::string image = work.File("ranges.img");
  const std::string m = " -i " + ft::ShellQuote(image) + " ";
  ASSERT_TRUE(ft::WritePatternFile(work.File("a"), 3 * 2048, 1));
  ASSERT_TRUE(ft::RunAll({"truncate -s 16M " + ft::ShellQuote(image), "mkfs.vfat -F 16 -s 4 " + ft::ShellQuote(image),
                          "mcopy" + m + ft::ShellQuote(work.File("a")) + " ::/A.BIN"}));
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'R', false);
  ASSERT_NE(engine, nullptr);
  std::uint64_t position = 0, length = 0;
  EXPECT_EQ(engine->NextFreeRange(position, length), 0);  // no map built yet
  EXPECT_EQ(engine->BuildAllocationMap(), 0);
  const auto& g = static_cast<CFastFatRecovery&>(*engine).geometry();
  // Clusters 2 to 4 hold A.BIN; the rest of the volume is free.
  position = 0;
  ASSERT_EQ(engine->NextFreeRange(position, length), 1);
  EXPECT_EQ(position, g.firstDataSector + 3 * 4);
  const std::uint64_t volumeSectors = 16u * 1024 * 1024 / 512;
  EXPECT_EQ(position + length, volumeSectors);
  position += length;
  ASSERT_EQ(engine->NextFreeRange(position, length), 1);
  EXPECT_EQ(length, 0u);

  // Every cluster in use: nothing is free.
  std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  for (std::uint32_t i = 2; i < 2 + g.DataClusterCount(); ++i) StoreLe16(&bytes[g.fatStart * 512 + i * 2], 0xFFFF);
  ASSERT_TRUE(WriteFileBytes(image, bytes));
  auto full = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'R', false);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->BuildAllocationMap(), 0);
  position = 0;
  ASSERT_EQ(full->NextFreeRange(position, length), 1);
  EXPECT_EQ(length, 0u);
}

// A saved scan listed again reads nothing of the medium beyond the head its detection read: the
// boot sector is taken from that head, and the records come from the log.
TEST_F(FastFatTest, ListingASavedScanReadsNoMoreThanTheDetectedHead) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  using palisade::test::CountingSource;
  TempDir work;
  const std::string image = work.File("saved.img");
  const std::string m = " -i " + ft::ShellQuote(image) + " ";
  ASSERT_TRUE(ft::WritePatternFile(work.File("a"), 3 * 2048, 1));
  ASSERT_TRUE(ft::RunAll({"truncate -s 16M " + ft::ShellQuote(image), "mkfs.vfat -F 16 -s 4 " + ft::ShellQuote(image),
                          "mmd" + m + "::/DIR", "mcopy" + m + ft::ShellQuote(work.File("a")) + " ::/DIR/A.BIN",
                          "mdel" + m + "::/DIR/A.BIN"}));
  std::unique_ptr<IFileRecoveryParse> scanned = ScannedEngine(image);
  ASSERT_NE(scanned, nullptr);
  const std::string logName = static_cast<CFastFatRecovery&>(*scanned).logName();
  const std::vector<Found> before = ListAll(*scanned);
  ASSERT_FALSE(before.empty());

  auto owned = std::make_unique<CountingSource>(ReadFileBytes(image));
  CountingSource& source = *owned;
  std::shared_ptr<const Medium> medium;
  ASSERT_EQ(MediumOfSource(std::move(owned), medium), 0);
  const MediumWindow window = ImageWindow(medium);
  std::vector<std::uint8_t> head;
  ASSERT_EQ(ReadDetectionBytes(window, head), 0);
  EXPECT_EQ(source.read, kDetectionBytes);
  CFastFatRecovery reopened{ScanFolderIndex::Instance()};
  ASSERT_EQ(reopened.Open(window, 'F'), 0);
  ASSERT_EQ(reopened.Scan(logName.c_str()), 0);
  const std::vector<Found> after = ListAll(reopened);
  EXPECT_EQ(source.read, kDetectionBytes);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].path, before[i].path);
  EXPECT_EQ(reopened.geometry().rootCluster, static_cast<CFastFatRecovery&>(*scanned).geometry().rootCluster);
  EXPECT_EQ(reopened.geometry().fatStart, static_cast<CFastFatRecovery&>(*scanned).geometry().fatStart);
}

TEST_F(FastFatTest, ExtractPicturesToTheTemporaryFileAndTextIntoMemory) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = ft::CardImage(ft::FatImageKinds()[2]);
  ASSERT_FALSE(image.empty());
  auto engine = ScannedEngine(image);
  ASSERT_NE(engine, nullptr);
  std::map<std::string, FoundFileRecord> byPath;
  for (const Found& f : ListAll(*engine)) byPath[f.path] = f.record;
  std::string path;
  std::uint32_t count = 0;
  ASSERT_EQ(engine->Extract(&byPath["DCIM/100CANON/_MG_0002.JPG"], path, nullptr, count, nullptr, nullptr), 0);
  EXPECT_EQ(path, ScanFolderIndex::Instance().BaseFolder() + "/tmp.jpg");
  EXPECT_EQ(ReadFileBytes(path).size(), 7000u);
  std::vector<std::uint8_t> memory(1000, 0);
  count = 1000;
  path = "x";
  const FoundFileRecord& report = byPath["Docs/_eport.txt"];
  ASSERT_EQ(engine->Extract(&report, path, memory.data(), count, nullptr, nullptr), 0);
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(count, 1000u);
  TempDir out;
  ASSERT_EQ(palisade::test::CopyOut(*engine,&report, out.File("r.txt")), 0);
  const std::vector<std::uint8_t> whole = ReadFileBytes(out.File("r.txt"));
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), whole.begin()));
  EXPECT_EQ(engine->Extract(nullptr, path, memory.data(), count, nullptr, nullptr), kErrorInvalidParameter);
}

// A crafted volume: long names that hold "/" or are "..". Copies stay inside the destination.
TEST_F(FastFatTest, CraftedNamesNeverLeaveTheDestination) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  TempDir work;
  const std::string image = work.File("crafted.img");
  const std::string m = " -i " + ft::ShellQuote(image) + " ";
  ASSERT_TRUE(ft::WritePatternFile(work.File("x"), 100, 1));
  ASSERT_TRUE(ft::RunAll({"truncate -s 16M " + ft::ShellQuote(image), "mkfs.vfat -F 16 " + ft::ShellQuote(image),
                          "mmd" + m + "'::/Folder long name'",
                          "mcopy" + m + ft::ShellQuote(work.File("x")) + " '::/Folder long name/abcdefghijklmno.txt'",
                          "mdeltree" + m + "'::/Folder long name'"}));
  std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  // Rewrite the long-name characters in place: the folder becomes "..", the file "../../evil.txt".
  const auto rewrite = [&bytes](const std::u16string& from, const std::u16string& to) {
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
      if (bytes[at + 11] != 0x0F) continue;
      if (LoadLe16(&bytes[at + 1]) != from[0] || LoadLe16(&bytes[at + 3]) != from[1]) continue;
      for (std::size_t i = 0; i < 13; ++i) {
        const char16_t unit = i < to.size() ? to[i] : (i == to.size() ? 0 : 0xFFFF);
        StoreLe16(&bytes[at + kOffsets[i]], unit);
      }
      return true;
    }
    return false;
  };
  // Each long name here has two parts on disk, last part first; the first part starts the name.
  ASSERT_TRUE(rewrite(u"Folde", u".."));
  ASSERT_TRUE(rewrite(u"abcde", u"../../evil.tx"));
  ASSERT_TRUE(WriteFileBytes(image, bytes));
  auto engine = ScannedEngine(image);
  ASSERT_NE(engine, nullptr);
  const std::vector<Found> all = ListAll(*engine);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].record.Name(), "..");
  TempDir out;
  ASSERT_EQ(::mkdir(out.File("dest").c_str(), 0700), 0);
  ASSERT_EQ(palisade::test::CopyOut(*engine,&all[0].record, out.File("dest/") + "__"), 0);
  std::string listing;
  palisade::test::RunCommand("cd " + ft::ShellQuote(out.path()) + " && find . -type f | sort", &listing);
  EXPECT_EQ(listing.rfind("./dest/__/", 0), 0u) << listing;
  EXPECT_EQ(listing.find('\n'), listing.size() - 1) << listing;
  EXPECT_EQ(palisade::test::RunCommand("test -e " + ft::ShellQuote(out.File("evil.tx")) + " || test -e " +
                                       ft::ShellQuote(work.File("evil.tx"))),
            1);
}

}  // namespace
}  // namespace palisade

namespace palisade {
namespace {

// Windows clears the high half of a deleted FAT32 entry's first cluster. The data of PHOTO.JPG is
// moved to cluster 65536 + L, cluster L is cleared, and the entry keeps only L.
TEST_F(FastFatTest, LostHighClusterHalfIsFoundByTheContent) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  TempDir work;
  const std::string image = work.File("high.img");
  const std::string m = " -i " + ft::ShellQuote(image) + " ";
  ASSERT_TRUE(ft::WriteJpegFile(work.File("photo"), 1500, 3));
  ASSERT_TRUE(ft::RunAll({"truncate -s 40M " + ft::ShellQuote(image), "mkfs.vfat -F 32 -s 1 " + ft::ShellQuote(image),
                          "mcopy" + m + ft::ShellQuote(work.File("photo")) + " ::/PHOTO.JPG", "mdel" + m + "::/PHOTO.JPG"}));
  std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  fat::FatGeometry g;
  ASSERT_EQ(fat::ReadFatGeometry(std::span(bytes).first(4096), 0, g), 0);
  const std::size_t at = FindDeletedEntry(bytes, "?HOTO   JPG");
  ASSERT_NE(at, std::string::npos);
  const std::uint32_t low = LoadLe16(&bytes[at + 26]);
  ASSERT_EQ(LoadLe16(&bytes[at + 20]), 0);  // small volume: the high half was 0 anyway
  const std::size_t from = g.ClusterSector(low) * 512;
  const std::size_t to = g.ClusterSector(65536 + low) * 512;
  ASSERT_LT(to + 3 * 512, bytes.size());
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), 3 * 512, bytes.begin() + static_cast<std::ptrdiff_t>(to));
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), 3 * 512, 0);
  ASSERT_TRUE(WriteFileBytes(image, bytes));

  auto engine = ScannedEngine(image);
  ASSERT_NE(engine, nullptr);
  const std::vector<Found> all = ListAll(*engine);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].record.ownKey, 65536 + low);
  EXPECT_EQ(all[0].record.intactFlag, 1u);
  TempDir out;
  ASSERT_EQ(palisade::test::CopyOut(*engine,&all[0].record, out.File("photo.jpg")), 0);
  EXPECT_EQ(ReadFileBytes(out.File("photo.jpg")), ReadFileBytes(work.File("photo")));
}

TEST_F(FastFatTest, LargeFilesCopyWholeAndABadSectorKeepsEveryClusterBeforeIt) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  TempDir work;
  const std::string image = work.File("large.img");
  const std::string m = " -i " + ft::ShellQuote(image) + " ";
  // 3 MiB and a tail in 2 KiB clusters: several runs of clusters read at once, and a short last one.
  const std::size_t size = 3 * 1024 * 1024 + 777;
  ASSERT_TRUE(ft::WritePatternFile(work.File("large"), size, 9));
  ASSERT_TRUE(ft::RunAll({"truncate -s 16M " + ft::ShellQuote(image), "mkfs.vfat -F 16 -s 4 " + ft::ShellQuote(image),
                          "mcopy" + m + ft::ShellQuote(work.File("large")) + " ::/LARGE.BIN", "mdel" + m + "::/LARGE.BIN"}));
  const std::vector<std::uint8_t> original = ReadFileBytes(work.File("large"));
  auto engine = ScannedEngine(image);
  ASSERT_NE(engine, nullptr);
  const std::vector<Found> all = ListAll(*engine);
  ASSERT_EQ(all.size(), 1u);
  const FoundFileRecord record = all[0].record;
  TempDir out;
  CopyLog whole;
  ASSERT_EQ(palisade::test::CopyOut(*engine,&record, out.File("large.bin"), whole.Progress()), 0);
  EXPECT_EQ(ReadFileBytes(out.File("large.bin")), original);
  ASSERT_FALSE(whole.calls.empty());
  EXPECT_EQ(whole.calls.back(), (std::pair<std::int32_t, std::int32_t>{100, 0}));

  // A bad sector in the second cluster of the file's second megabyte (at its start or further in):
  // the copy holds every sector before the bad one and reports the read fault.
  const std::uint64_t clusterBytes = record.bytesPerCluster;
  ASSERT_EQ(clusterBytes, 2048u);
  const std::uint64_t keptClusters = 1024 * 1024 / clusterBytes + 1;
  const std::uint64_t fileStart = (record.volumeStart + record.firstDataSector) * 512 + (record.ownKey - 2) * clusterBytes;
  for (const std::uint64_t badAt : {fileStart + keptClusters * clusterBytes, fileStart + keptClusters * clusterBytes + 1536}) {
    SCOPED_TRACE(badAt - fileStart);
    CFastFatRecovery bad(ScanFolderIndex::Instance());
    ASSERT_EQ(bad.OpenSource(std::make_unique<test::BadSectorSource>(ReadFileBytes(image), badAt), 1), 0);
    ScanFolderIndex::Instance().StartNewScanFolder();
    ASSERT_EQ(bad.Scan(nullptr), 0);
    const std::vector<Found> found = ListAll(bad);
    ASSERT_EQ(found.size(), 1u);
    TempDir cut;
    EXPECT_EQ(palisade::test::CopyOut(bad,&found[0].record, cut.File("cut.bin")), kErrorReadFault);
    const std::vector<std::uint8_t> copy = ReadFileBytes(cut.File("cut.bin"));
    // Every readable sector before the bad one is kept.
    const std::size_t expected = static_cast<std::size_t>((badAt - fileStart) / 512 * 512);
    ASSERT_EQ(copy.size(), expected);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), original.begin()));
  }
}

}  // namespace
}  // namespace palisade
