// Both FAT engines on a card as other writers leave one (fat_test_images.h, UsedCardImage): a
// JPEG without metadata, a file without the archive bit and empty files, all deleted, against
// what The Sleuth Kit lists and reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>

#include "engine/engine_factory.h"
#include "engine/fat/professional_fat_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/fat/fat_test_images.h"
#include "tests/engine/fat/pro_fat_fixture.h"
#include "tests/support/copy_out.h"

namespace palisade::fat::test {
namespace {

using palisade::test::ReadFileBytes;
using palisade::test::TempDir;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The files listed at the top, by their lower-cased name ("_" for the lost first letter).
std::map<std::string, FoundFileRecord> TopFiles(IFileRecoveryParse& engine) {
  std::vector<FoundFileRecord> list;
  EXPECT_EQ(engine.ListFolder(nullptr, 0, list), 0);
  std::map<std::string, FoundFileRecord> files;
  for (const FoundFileRecord& r : list) {
    if (!r.IsFolder()) files[Lower(std::string(r.Name()))] = r;
  }
  return files;
}

class UsedCardTest : public ::testing::Test {
 protected:
  void SetUp() override { ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog")); }
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }

  // Every deleted file fls lists is listed, whole, and copied out as icat reads it.
  void ExpectEveryDeletedFile(IFileRecoveryParse& engine, const std::string& image) {
    const auto listed = TopFiles(engine);
    const auto deleted = DeletedFiles(image);
    EXPECT_EQ(deleted.size(), 4u);
    int n = 0;
    for (const auto& [inode, path] : deleted) {
      SCOPED_TRACE(path);
      const auto it = listed.find(Lower(path));
      ASSERT_NE(it, listed.end());
      EXPECT_EQ(it->second.intactFlag, kDataIntact);
      const std::string target = m_dir.File("copy" + std::to_string(n++));
      ASSERT_EQ(palisade::test::CopyOut(engine,&it->second, target), 0);
      EXPECT_EQ(ReadFileBytes(target), Icat(image, inode));
    }
  }

  // The card of each FAT kind, each scanned in a fresh scan folder.
  void ForEachCard(const std::function<void(const std::string& image)>& scan) {
    PALISADE_REQUIRE_TOOL("mkfs.vfat");
    PALISADE_REQUIRE_TOOL("fls");
    for (const FatImageKind& kind : FatImageKinds()) {
      SCOPED_TRACE(kind.name);
      const std::string image = UsedCardImage(kind);
      ASSERT_FALSE(image.empty());
      ScanFolderIndex::Instance().StartNewScanFolder();
      scan(image);
    }
  }

  TempDir m_dir;
};

TEST_F(UsedCardTest, FastScanListsAndRecoversWhatTheSleuthKitDoes) {
  ForEachCard([&](const std::string& image) {
    auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'F', false);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    ExpectEveryDeletedFile(*engine, image);
  });
}

TEST_F(UsedCardTest, ProfessionalScanListsAndRecoversWhatTheSleuthKitDoes) {
  ForEachCard([&](const std::string& image) {
    CProfessionalFatRecovery pro{ScanFolderIndex::Instance()};
    ASSERT_EQ(pro.OpenImage(image, 'F'), 0);
    ASSERT_EQ(pro.BeginFatProScan(nullptr), 0);
    ASSERT_EQ(pro.PrepareFatLayouts(), 0);
    ASSERT_TRUE(RunPassOverFile(pro, image));
    ASSERT_EQ(pro.FinishFatProScan(), 0);
    ExpectEveryDeletedFile(pro, image);
  });
}

}  // namespace
}  // namespace palisade::fat::test
