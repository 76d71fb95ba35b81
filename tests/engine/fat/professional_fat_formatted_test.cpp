// A card written by mtools and then quick-formatted by mkfs.vfat: the new boot sector gives the
// layout, the old folders come back from the data area with their files, byte for byte. The Sleuth
// Kit, run on the card before the format, says where each old folder lay.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/fat/professional_fat_recovery.h"
#include "session/recovery_destination.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/fat/fat_test_images.h"
#include "tests/engine/fat/pro_fat_fixture.h"
#include "tests/support/copy_out.h"
#include "tests/support/test_support.h"

namespace palisade::fat::test {
namespace {

using palisade::test::CachedFixture;
using palisade::test::ReadFileBytes;
using palisade::test::TempDir;
using palisade::test::WriteFileBytes;

struct OldFile {
  const char* path;  // on the card before the format
  std::size_t size;
  unsigned seed;
  bool jpeg;
  const char* found;  // where the scan lists it below the old top folder ("" when it cannot)
};

// "@DCIM" and "@Docs" stand for the lost top folders, named by their clusters.
const std::vector<OldFile>& OldFiles() {
  static const std::vector<OldFile> files = {
      {"/DCIM/100CANON/IMG_0001.JPG", 48000, 11, true, "@DCIM/100CANON/IMG_0001.JPG"},
      {"/DCIM/100CANON/IMG_0002.JPG", 91000, 12, true, "@DCIM/100CANON/IMG_0002.JPG"},
      {"/DCIM/100CANON/IMG_0003.JPG", 4096, 13, true, "@DCIM/100CANON/IMG_0003.JPG"},
      {"/DCIM/100CANON/Beach at sunset.jpg", 130001, 14, true, "@DCIM/100CANON/Beach at sunset.jpg"},
      {"/Docs/Letter to Anna.txt", 3000, 21, false, "@Docs/Letter to Anna.txt"},
      {"/Docs/budget.csv", 9000, 22, false, "@Docs/budget.csv"},
      // Deleted before the format; its short name has lost its first letter.
      {"/Docs/draft.txt", 12000, 23, false, "@Docs/_raft.txt"},
      {"/Docs/Old Letters/1999 letter.txt", 5000, 24, false, "@Docs/Old Letters/1999 letter.txt"},
      {"/readme.txt", 2000, 25, false, ""},  // its entry was in the root, which the format cleared
  };
  return files;
}

Bytes Contents(const OldFile& file) {
  Bytes data = Pattern(file.size, file.seed);
  if (file.jpeg) {
    static const std::uint8_t kJfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    std::copy(std::begin(kJfif), std::end(kJfif), data.begin());
  }
  return data;
}

std::string CardBeforeFormat() {
  return CachedFixture("profat-card-before-format.img", [](const std::string& path) {
    TempDir work;
    const std::string img = ShellQuote(path);
    std::vector<std::string> commands = {
        "truncate -s 260M " + img, "mkfs.vfat -F 32 -s 8 -n OLDCARD " + img,
        "mmd -i " + img + " ::/DCIM ::/DCIM/100CANON ::/Docs '::/Docs/Old Letters'"};
    int n = 0;
    for (const OldFile& file : OldFiles()) {
      const std::string local = work.File("f" + std::to_string(n++));
      if (!WriteFileBytes(local, Contents(file))) return false;
      commands.push_back("mcopy -i " + img + " " + ShellQuote(local) + " " + ShellQuote(std::string("::") + file.path));
    }
    commands.push_back("mdel -i " + img + " ::/Docs/draft.txt");
    return RunAll(commands);
  });
}

std::string FormattedCard() {
  return CachedFixture("profat-card-formatted.img", [](const std::string& path) {
    const std::string before = CardBeforeFormat();
    if (before.empty()) return false;
    // The same card formatted again: a new boot sector, empty FATs and root, the data left alone.
    return RunAll({"cp --sparse=always " + ShellQuote(before) + " " + ShellQuote(path),
                   "mkfs.vfat -F 32 -s 8 -n NEWCARD " + ShellQuote(path)});
  });
}

class ProFatFormattedCardTest : public ::testing::Test {
 protected:
  void SetUp() override { ScanFolderIndex::UseBaseFolder(m_logs.path()); }

  // Every entry below folder, by its path from the root.
  void Walk(const FoundFileRecord* folder, std::int32_t depth, const std::string& prefix,
            std::map<std::string, FoundFileRecord>& out) {
    std::vector<FoundFileRecord> list;
    ASSERT_EQ(m_engine.ListFolder(folder, depth, list), 0);
    for (const FoundFileRecord& r : list) {
      const std::string path = prefix + std::string(r.Name());
      out[path] = r;
      if (r.IsFolder() && depth < 8) Walk(&r, depth + 1, path + "/", out);
    }
  }

  TempDir m_logs;
  TempDir m_out;
  CProfessionalFatRecovery m_engine{ScanFolderIndex::Instance()};
};

TEST_F(ProFatFormattedCardTest, OldFoldersComeBackWithTheirFiles) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  PALISADE_REQUIRE_TOOL("fls");
  const std::string before = CardBeforeFormat();
  const std::string card = FormattedCard();
  ASSERT_FALSE(card.empty());
  std::string listing;
  ASSERT_EQ(palisade::test::RunCommand("fls -r " + ShellQuote(card), &listing), 0);
  ASSERT_EQ(listing.find("DCIM"), std::string::npos) << "the format left the old tree in place";

  ASSERT_EQ(m_engine.OpenImage(card, 'E'), 0);
  ASSERT_EQ(m_engine.BeginFatProScan(nullptr), 0);
  ASSERT_EQ(m_engine.PrepareFatLayouts(), 0);
  ASSERT_TRUE(m_engine.KnownLayouts().hasOwn());
  const FatLayout layout = m_engine.KnownLayouts()[0];
  EXPECT_EQ(layout.sectorsPerCluster, 8u);
  ASSERT_TRUE(RunPassOverFile(m_engine, card));
  ASSERT_EQ(m_engine.FinishFatProScan(), 0);

  // Where the old top folders lay, by The Sleuth Kit's reading of the card before the format.
  std::map<std::string, std::string> lostName;
  for (const char* top : {"DCIM", "Docs"}) {
    const auto sectors = IstatSectors(before, FlsInode(before, top));
    ASSERT_FALSE(sectors.empty()) << top;
    const auto cluster = layout.ClusterStartingAt(sectors.front());
    ASSERT_TRUE(cluster.has_value()) << top;
    lostName[std::string("@") + top] = "LostFolder" + std::to_string(*cluster);
  }

  std::map<std::string, FoundFileRecord> found;
  Walk(nullptr, 0, "", found);
  for (const OldFile& file : OldFiles()) {
    SCOPED_TRACE(file.path);
    if (file.found[0] == '\0') {
      for (const auto& [path, record] : found) EXPECT_EQ(path.find("readme"), std::string::npos) << path;
      continue;
    }
    std::string expected = file.found;
    const std::size_t slash = expected.find('/');
    expected = lostName[expected.substr(0, slash)] + expected.substr(slash);
    const auto it = found.find(expected);
    ASSERT_NE(it, found.end()) << expected;
    const FoundFileRecord& record = it->second;
    EXPECT_EQ(record.size, file.size);
    EXPECT_EQ(record.intactFlag, 1u);
    const std::string target = m_out.File(std::to_string(file.seed));
    ASSERT_EQ(palisade::test::CopyOut(m_engine,&record, target), 0);
    EXPECT_EQ(ReadFileBytes(target), Contents(file));
    std::string folderPath;
    EXPECT_EQ(m_engine.GetFolderPath(&record, folderPath), 0);
    EXPECT_EQ(folderPath, expected.substr(0, expected.rfind('/') + 1));
  }

  // A whole lost folder copies out as a tree.
  const auto docs = found.find(lostName["@Docs"]);
  ASSERT_NE(docs, found.end());
  const std::string docsCopy = m_out.File("Docs");
  ASSERT_EQ(palisade::test::CopyOut(m_engine,&docs->second, docsCopy), 0);
  EXPECT_EQ(ReadFileBytes(docsCopy + "/Old Letters/1999 letter.txt"), Contents(OldFiles()[7]));
}

// A FAT16 card whose file system is whole: the root area is cluster 0, so its files and folders
// are listed at the top by their names.
TEST_F(ProFatFormattedCardTest, Fat16RootAreaIsTheTopFolder) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const OldFile& photo = OldFiles()[0];
  const OldFile& letter = OldFiles()[4];
  const std::string card = CachedFixture("profat-fat16-card.img", [&](const std::string& path) {
    TempDir work;
    const std::string img = ShellQuote(path);
    return WriteFileBytes(work.File("a"), Contents(photo)) && WriteFileBytes(work.File("b"), Contents(letter)) &&
           RunAll({"truncate -s 16M " + img, "mkfs.vfat -F 16 -s 4 -n CARD16 " + img, "mmd -i " + img + " ::/Photos",
                   "mcopy -i " + img + " " + ShellQuote(work.File("a")) + " ::/Photos/IMG_0001.JPG",
                   "mcopy -i " + img + " " + ShellQuote(work.File("b")) + " '::/Letter to Anna.txt'"});
  });
  ASSERT_FALSE(card.empty());
  ASSERT_EQ(m_engine.OpenImage(card, 'E'), 0);
  ASSERT_EQ(m_engine.BeginFatProScan(nullptr), 0);
  ASSERT_EQ(m_engine.PrepareFatLayouts(), 0);
  EXPECT_EQ(m_engine.RootCluster(), 0u);
  ASSERT_TRUE(RunPassOverFile(m_engine, card));
  ASSERT_EQ(m_engine.FinishFatProScan(), 0);

  std::map<std::string, FoundFileRecord> found;
  Walk(nullptr, 0, "", found);
  ASSERT_EQ(found.count("Letter to Anna.txt"), 1u);
  ASSERT_EQ(found.count("Photos/IMG_0001.JPG"), 1u);
  for (const auto& [path, file] : {std::pair{"Letter to Anna.txt", &letter}, std::pair{"Photos/IMG_0001.JPG", &photo}}) {
    std::filesystem::remove(m_out.File("copy"));
    ASSERT_EQ(palisade::test::CopyOut(m_engine,&found[path], m_out.File("copy")), 0);
    EXPECT_EQ(ReadFileBytes(m_out.File("copy")), Contents(*file)) << path;
  }
}

}  // namespace
}  // namespace palisade::fat::test
