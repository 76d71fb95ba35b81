// A camera card fragmented the way its owner fragments it (built once per run with mtools and
// ImageMagick): sixteen small photos, every other one deleted, four larger photos written into the
// holes so that each runs on past live photos, then those deleted too. Both FAT scans must give the
// larger photos back byte-exact with their names, and judge the small ones whose clusters they took.
// Every hole is filled, so no small deleted photo is left whole.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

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

constexpr int kSmallPhotos = 16;
constexpr int kLargePhotos = 4;

std::string SmallName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "IMG_%04d.JPG", n);
  return name;
}
std::string LargeName(int n) { return "Large photo " + std::to_string(n) + ".jpg"; }

// The fixture is a folder: the image, and the photos as written beside it.
std::string PhotoFolder(const std::string& image) { return image.substr(0, image.rfind('/')) + "/photos"; }

std::string FragmentedCardImage() {
  const std::string folder = palisade::test::CachedFixture("card-fragmented-fat32", [](const std::string& path) {
    const std::string photos = path + "/photos";
    const std::string img = ShellQuote(path + "/card.img");
    const std::string m = " -i " + img + " ";
    std::vector<std::string> commands = {"mkdir -p " + ShellQuote(photos),
                                         "truncate -s 80M " + img, "mkfs.vfat -F 32 -s 2 " + img,
                                         "mmd" + m + "::/DCIM ::/DCIM/100CAM"};
    // Noise makes every photo differ in every cluster.
    for (int n = 1; n <= kSmallPhotos; ++n) {
      const std::string local = ShellQuote(photos + "/" + SmallName(n));
      commands.push_back("convert -size 64x64 xc: -seed " + std::to_string(n) + " +noise Random -quality 90 " + local);
      commands.push_back("mcopy" + m + local + " ::/DCIM/100CAM/" + SmallName(n));
    }
    for (int n = 2; n <= kSmallPhotos; n += 2) commands.push_back("mdel" + m + "::/DCIM/100CAM/" + SmallName(n));
    // The larger ones are made later (creation times tell the checks which file took whose
    // clusters); the FSInfo next-free hint is forgotten so the first hole is filled first.
    commands.push_back("sleep 2");
    commands.push_back("printf '\\377\\377\\377\\377' | dd of=" + img + " bs=1 seek=1004 conv=notrunc status=none");
    for (int n = 1; n <= kLargePhotos; ++n) {
      const std::string local = ShellQuote(photos + "/" + LargeName(n));
      commands.push_back("convert -size 120x90 xc: -seed " + std::to_string(100 + n) + " +noise Random -quality 90 " + local);
      commands.push_back("mcopy" + m + local + " '::/DCIM/100CAM/" + LargeName(n) + "'");
    }
    for (int n = 1; n <= kLargePhotos; ++n) commands.push_back("mdel" + m + "'::/DCIM/100CAM/" + LargeName(n) + "'");
    // The same card quick-formatted: a new root and a blank FAT over the old folders.
    const std::string formatted = ShellQuote(path + "/formatted.img");
    commands.push_back("cp " + img + " " + formatted);
    commands.push_back("mkfs.vfat -F 32 -s 2 " + formatted);
    return RunAll(commands);
  });
  return folder.empty() ? folder : folder + "/card.img";
}

std::string FormattedCardImage() {
  const std::string card = FragmentedCardImage();
  return card.empty() ? card : card.substr(0, card.rfind('/')) + "/formatted.img";
}

class FragmentedCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog"));
    ScanFolderIndex::Instance().StartNewScanFolder();
  }
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }

  // Every file the engine lists, by name.
  static std::map<std::string, FoundFileRecord> FilesByName(IFileRecoveryParse& engine) {
    std::map<std::string, FoundFileRecord> files;
    std::function<void(const FoundFileRecord*, std::int32_t)> walk = [&](const FoundFileRecord* folder, std::int32_t depth) {
      std::vector<FoundFileRecord> list;
      EXPECT_EQ(engine.ListFolder(folder, depth, list), 0);
      for (const FoundFileRecord& r : list) {
        if (r.IsFolder()) walk(&r, depth + 1);
        else files[std::string(r.Name())] = r;
      }
    };
    walk(nullptr, 0);
    return files;
  }

  static std::vector<std::string> Names(const std::map<std::string, FoundFileRecord>& files) {
    std::vector<std::string> names;
    for (const auto& [name, r] : files) names.push_back(name);
    return names;
  }

  // The larger photos whole and named; each deleted small photo either whole or judged not whole
  // (a larger photo took its clusters), never copied wrong while looking whole.
  void ExpectPhotosBack(IFileRecoveryParse& engine, const std::string& image) {
    const std::string photos = PhotoFolder(image);
    const auto files = FilesByName(engine);
    for (int n = 1; n <= kLargePhotos; ++n) {
      SCOPED_TRACE(LargeName(n));
      const auto it = files.find(LargeName(n));
      ASSERT_NE(it, files.end()) << ::testing::PrintToString(Names(files));
      EXPECT_EQ(it->second.intactFlag, kDataIntact);
      const std::string target = m_dir.File("large" + std::to_string(n));
      ASSERT_EQ(palisade::test::CopyOut(engine, &it->second, target), 0);
      EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(photos + "/" + LargeName(n)));
    }
    // The larger photos' entries took most of the small ones' slots; each small photo still
    // listed had its clusters taken by a larger one, and is judged so rather than copied wrong.
    int small = 0;
    for (const auto& [name, record] : files) {
      if (name.rfind("Large photo", 0) == 0) continue;
      SCOPED_TRACE(name);
      ASSERT_EQ(name.size(), 12u);
      const int n = std::stoi(name.substr(4, 4));
      ASSERT_EQ(name.substr(1), SmallName(n).substr(1));
      // A scan that lists live files too gives those back as they are.
      if (n % 2 == 1) {
        EXPECT_EQ(record.intactFlag, kDataIntact);
        continue;
      }
      EXPECT_EQ(record.intactFlag, kDataOverwritten);
      ++small;
    }
    EXPECT_GE(small, 1);
  }

  TempDir m_dir;
};

TEST_F(FragmentedCardTest, TheFixtureRunsTheLargerPhotosPastLivePhotos) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("convert");
  PALISADE_REQUIRE_TOOL("istat");
  const std::string image = FragmentedCardImage();
  ASSERT_FALSE(image.empty());
  // The Sleuth Kit's clusters of the first larger photo have gaps (live photos between).
  const std::string inode = FlsInode(image, "DCIM/100CAM/" + LargeName(1));
  ASSERT_FALSE(inode.empty());
  const std::vector<std::uint64_t> sectors = IstatSectors(image, inode);
  ASSERT_GT(sectors.size(), 2u);
  int gaps = 0;
  for (std::size_t i = 1; i < sectors.size(); ++i) gaps += sectors[i] != sectors[i - 1] + 1 ? 1 : 0;
  EXPECT_GE(gaps, 2);
  EXPECT_EQ(Icat(image, inode), ReadFileBytes(PhotoFolder(image) + "/" + LargeName(1)));
}

TEST_F(FragmentedCardTest, TheFastScanGivesTheFragmentedPhotosBackWhole) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("convert");
  const std::string image = FragmentedCardImage();
  ASSERT_FALSE(image.empty());
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'F', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  ExpectPhotosBack(*engine, image);
}

// On the formatted card the old folder still lists the live photos: their clusters are stepped
// over as the lost FAT would have had them.
TEST_F(FragmentedCardTest, TheProfessionalScanGivesTheFragmentedPhotosBackWholeBeforeAndAfterAFormat) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("convert");
  for (const std::string& image : {FragmentedCardImage(), FormattedCardImage()}) {
    SCOPED_TRACE(image);
    ASSERT_FALSE(image.empty());
    ScanFolderIndex::Instance().StartNewScanFolder();
    CProfessionalFatRecovery pro{ScanFolderIndex::Instance()};
    ASSERT_EQ(pro.OpenImage(image, 'F'), 0);
    ASSERT_EQ(pro.BeginFatProScan(nullptr), 0);
    ASSERT_EQ(pro.PrepareFatLayouts(), 0);
    ASSERT_TRUE(RunPassOverFile(pro, image));
    ASSERT_EQ(pro.FinishFatProScan(), 0);
    ExpectPhotosBack(pro, image);
  }
}

}  // namespace
}  // namespace palisade::fat::test
