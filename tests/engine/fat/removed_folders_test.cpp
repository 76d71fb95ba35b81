// Both FAT engines on a card whose folders were removed whole and whose deleted names lost their
// first letters or ran to 20 long-name entries (fat_test_images.h, RemovedFoldersImage).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/engine_factory.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/fat/professional_fat_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/fat/fat_test_images.h"
#include "tests/engine/fat/pro_fat_fixture.h"
#include "tests/support/copy_out.h"

namespace palisade::fat::test {
namespace {

using palisade::test::ReadFileBytes;
using palisade::test::TempDir;

using Listing = std::map<std::string, FoundFileRecord>;

Listing ListAll(IFileRecoveryParse& engine) {
  Listing all;
  std::function<void(const FoundFileRecord*, std::int32_t, const std::string&)> walk =
      [&](const FoundFileRecord* folder, std::int32_t depth, const std::string& prefix) {
        std::vector<FoundFileRecord> list;
        EXPECT_EQ(engine.ListFolder(folder, depth, list), 0);
        for (const FoundFileRecord& r : list) {
          const std::string path = prefix + std::string(r.Name());
          all[path] = r;
          if (r.IsFolder() && depth < 8) walk(&r, depth + 1, path + "/");
        }
      };
  walk(nullptr, 0, "");
  return all;
}

// The files listed directly in folder.
std::set<std::string> FilesIn(const Listing& all, const std::string& folder) {
  std::set<std::string> names;
  for (const auto& [path, record] : all) {
    if (record.IsFolder() || path.rfind(folder + "/", 0) != 0) continue;
    const std::string rest = path.substr(folder.size() + 1);
    if (rest.find('/') == std::string::npos) names.insert(rest);
  }
  return names;
}

class RemovedFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override { ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog")); }
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }

  // The first line of every file listed in folder, as copied out.
  std::set<std::string> FirstLines(IFileRecoveryParse& engine, const Listing& all, const std::string& folder) {
    std::set<std::string> lines;
    int n = 0;
    for (const std::string& name : FilesIn(all, folder)) {
      const std::string target = m_dir.File("copy" + std::to_string(n++));
      EXPECT_EQ(palisade::test::CopyOut(engine,&all.at(folder + "/" + name), target), 0) << name;
      const std::vector<std::uint8_t> bytes = ReadFileBytes(target);
      const std::string text(bytes.begin(), bytes.end());
      lines.insert(text.substr(0, text.find('\n')));
    }
    return lines;
  }

  TempDir m_dir;
};

const std::string kLongName = std::string(251, 'n') + ".txt";

// Every file of a removed folder comes back, though the folder's clusters after its first lie
// behind the data of its files and the FAT no longer links them; the next removed folder's files
// stay in their own folder.
TEST_F(RemovedFoldersTest, FastScanListsEveryFileOfARemovedFolder) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = RemovedFoldersImage();
  ASSERT_FALSE(image.empty());
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'F', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  const Listing all = ListAll(*engine);

  ASSERT_EQ(FilesIn(all, "_IG").size(), 60u);
  std::set<std::string> expected;
  for (int i = 1; i <= 60; ++i) expected.insert("BIG " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  EXPECT_EQ(FirstLines(*engine, all, "_IG"), expected);
  EXPECT_EQ(FilesIn(all, "_EXT").size(), 20u);
}

// A removed folder whose last cluster is full has no end entry to stop at; whatever directory
// cluster it then takes is another folder's, and that folder does not list the same entries again.
TEST_F(RemovedFoldersTest, NoEntryIsListedTwiceWhenAFullFolderRunsOn) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = palisade::test::CachedFixture("fat-full-folder.img", [](const std::string& path) {
    TempDir work;
    const std::string img = palisade::test::ShellQuote(path);
    const std::string m = " -i " + img + " ";
    std::string full = "mcopy" + m, next = "mcopy" + m;
    // 14 files and "." and "..": one 512-byte cluster exactly. Then 30 files: two clusters.
    for (int i = 1; i <= 44; ++i) {
      const std::string file = work.File("F" + std::to_string(i) + ".TXT");
      if (!WritePatternFile(file, 700, static_cast<unsigned>(i))) return false;
      (i <= 14 ? full : next) += palisade::test::ShellQuote(file) + " ";
    }
    return RunAll({"truncate -s 40M " + img, "mkfs.vfat -F 32 -s 1 " + img, "mmd" + m + "::/FULL ::/NEXT",
                   full + "::/FULL/", next + "::/NEXT/", "mdeltree" + m + "::/FULL ::/NEXT"});
  });
  ASSERT_FALSE(image.empty());
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'F', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  std::set<std::pair<std::uint64_t, std::uint32_t>> seen;  // entry sector, first cluster
  std::size_t files = 0;
  for (const auto& [path, record] : ListAll(*engine)) {
    if (record.IsFolder()) continue;
    ++files;
    EXPECT_TRUE(seen.emplace(record.entrySector, record.ownKey).second) << path;
  }
  EXPECT_EQ(files, 44u);
}

// The names as a vfat mount shows them, with the lost first letter filled in where the folder is
// certain of it, and a deleted long name of 20 entries followed by another deleted file.
TEST_F(RemovedFoldersTest, DeletedNamesInBothEngines) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = RemovedFoldersImage();
  ASSERT_FALSE(image.empty());

  auto fast = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'F', false);
  ASSERT_NE(fast, nullptr);
  ASSERT_EQ(fast->Scan(nullptr), 0);
  const Listing fastFound = ListAll(*fast);
  EXPECT_EQ(FilesIn(fastFound, "DCIM"), (std::set<std::string>{"IMG_0013.JPG", "_SC_0001.JPG"}));
  EXPECT_EQ(FilesIn(fastFound, "LONG"), (std::set<std::string>{kLongName, "_FTER.TXT"}));

  // The professional pass records live files too.
  CProfessionalFatRecovery pro{ScanFolderIndex::Instance()};
  ASSERT_EQ(pro.OpenImage(image, 'F'), 0);
  ASSERT_EQ(pro.BeginFatProScan(nullptr), 0);
  ASSERT_EQ(pro.PrepareFatLayouts(), 0);
  ASSERT_TRUE(RunPassOverFile(pro, image));
  ASSERT_EQ(pro.FinishFatProScan(), 0);
  const Listing proFound = ListAll(pro);
  EXPECT_EQ(FilesIn(proFound, "DCIM"),
            (std::set<std::string>{"IMG_0012.JPG", "IMG_0013.JPG", "IMG_0014.JPG", "_SC_0001.JPG"}));
  EXPECT_EQ(FilesIn(proFound, "LONG"), (std::set<std::string>{kLongName, "_FTER.TXT"}));
}

// The quick test on a sector's first entry passes every sector the directory test accepts, and
// turns away nearly all of the files' data before any entry is decoded.
TEST_F(RemovedFoldersTest, QuickDirectoryTestKeepsEveryDirectorySector) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = RemovedFoldersImage();
  ASSERT_FALSE(image.empty());
  const std::vector<std::uint8_t> bytes = ReadFileBytes(image);
  std::size_t directories = 0, data = 0, dataPassed = 0;
  for (std::size_t at = 0; at + kSector <= bytes.size(); at += kSector) {
    const std::span<const std::uint8_t> sector(bytes.data() + at, kSector);
    const bool quick = MayOpenDirectoryUnit(sector);
    if (IsFatDirectoryUnit(sector.data(), sector.size())) {
      ++directories;
      EXPECT_TRUE(quick) << "sector " << at / kSector;
    } else if (std::any_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b != 0; })) {
      ++data;
      if (quick) ++dataPassed;
    }
  }
  EXPECT_GE(directories, 10u);
  ASSERT_GE(data, 100u);
  EXPECT_LT(dataPassed * 20, data) << dataPassed << " of " << data << " data sectors pass the quick test";
}

}  // namespace
}  // namespace palisade::fat::test
