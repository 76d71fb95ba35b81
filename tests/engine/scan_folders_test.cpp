// Engines keep their scan logs, saved positions and previews in the scan folders they are handed,
// whatever the process-wide index points at: two callers with folders of their own never meet.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/pass/professional_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ShellQuote;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string Fixture(const std::string& name) { return test::SourceDir() + "/tests/fixtures/carving/" + name; }

// A FAT16 card with one photo deleted: the fast engine lists it.
std::string CardWithDeletedPhoto() {
  return test::CachedFixture("scan-folders-card.img", [](const std::string& path) {
    const std::string m = " -i " + ShellQuote(path) + " ";
    return test::RunCommand("truncate -s 16M " + ShellQuote(path) + " && mkfs.vfat -F 16 " + ShellQuote(path) +
                            " >/dev/null && mcopy" + m + ShellQuote(Fixture("exif.jpg")) + " ::/PHOTO.JPG && mdel" +
                            m + "::/PHOTO.JPG") == 0;
  });
}

// A FAT16 card quick-formatted over a folder with a photo (the sector pass rebuilds the folder),
// and a picture no entry names (the carver finds it).
std::string FormattedCardWithStrayPicture() {
  return test::CachedFixture("scan-folders-formatted.img", [](const std::string& path) {
    const std::string img = ShellQuote(path);
    const std::string m = " -i " + img + " ";
    if (test::RunCommand("truncate -s 16M " + img + " && mkfs.vfat -F 16 -s 4 " + img + " >/dev/null && mmd" + m +
                         "::/DCIM && mcopy" + m + ShellQuote(Fixture("exif.jpg")) + " ::/DCIM/ && mkfs.vfat -F 16 -s 4 " +
                         img + " >/dev/null") != 0) {
      return false;
    }
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
    const std::vector<std::uint8_t> gif = test::ReadFileBytes(Fixture("image.gif"));
    if (bytes.empty() || gif.empty()) return false;
    std::copy(gif.begin(), gif.end(), bytes.begin() + 12000 * 512);
    return test::WriteFileBytes(path, bytes);
  });
}

std::string LogIn(const ScanFolderIndex& folders, const std::string& folder, const char* prefix) {
  std::string name;
  EXPECT_EQ(folders.FindLogInScanFolder(prefix, name, folder), 0);
  return name;
}

TEST(EngineScanFoldersTest, ScansPreviewsAndResumesStayInTheFoldersTheEngineWasGiven) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = CardWithDeletedPhoto();
  const std::string formatted = FormattedCardWithStrayPicture();
  ASSERT_FALSE(image.empty());
  ASSERT_FALSE(formatted.empty());
  test::TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("Process"));
  ScanFolderIndex own(dir.File("Own"));
  // Each picture's preview goes below the engine's own base folder, whichever engine found it.
  std::set<EngineKind> previewed;
  for (const std::string& card : {formatted, image}) {
    pass::CProfessionalRecovery engine(own);
    ASSERT_EQ(engine.OpenImage(card, 'S'), 0);
    EXPECT_FALSE(engine.Resuming());
    ASSERT_EQ(engine.Scan(nullptr), 0);
    std::vector<FoundFileRecord> pictures;
    ASSERT_EQ(engine.ListByType("*.jpg|*.gif", pictures), 0);
    for (const FoundFileRecord& picture : pictures) {
      std::string preview;
      std::uint32_t bytes = 0;
      ASSERT_EQ(engine.Extract(&picture, preview, nullptr, bytes, nullptr, nullptr), 0) << picture.Name();
      EXPECT_EQ(preview.rfind(dir.File("Own") + "/", 0), 0u) << preview;
      previewed.insert(picture.engineKind);
    }
    const std::string folder = own.GetScanFolder();
    for (const char* prefix : {"Fast_", "Pro_Fat_", "Pro_Ntfs_", "File_Type_"}) {
      EXPECT_FALSE(LogIn(own, folder, prefix).empty()) << prefix;
    }
  }
  EXPECT_EQ(previewed, (std::set<EngineKind>{EngineKind::kFastFat, EngineKind::kProfessionalFat, EngineKind::kFileType}));
  // The process-wide index saw nothing: no scan folder, no saved scan.
  EXPECT_FALSE(Exists(dir.File("Process/1")));
  EXPECT_FALSE(Exists(dir.File("Process/config")));
  EXPECT_TRUE(ScanFolderIndex::Instance().Records().empty());

  // The same folders find the finished scan again; folders of another caller do not.
  {
    ScanFolderIndex again(dir.File("Own"));
    pass::CProfessionalRecovery reopened(again);
    ASSERT_EQ(reopened.OpenImage(image, 'S'), 0);
    EXPECT_TRUE(reopened.Resuming());
    ASSERT_EQ(reopened.ReopenSavedScan(), 0);
    EXPECT_GE(reopened.GetFoundCount(), 1u);
  }
  ScanFolderIndex other(dir.File("Other"));
  pass::CProfessionalRecovery stranger(other);
  ASSERT_EQ(stranger.OpenImage(image, 'S'), 0);
  EXPECT_FALSE(stranger.Resuming());

  // An engine made by the factory writes its log where it was told as well.
  other.StartNewScanFolder();
  std::unique_ptr<IFileRecoveryParse> fast = CreateEngineForImage(other, image, 'S', false);
  ASSERT_NE(fast, nullptr);
  ASSERT_EQ(fast->Scan(nullptr), 0);
  EXPECT_FALSE(LogIn(other, other.GetScanFolder(), "Fast_").empty());
  EXPECT_FALSE(Exists(dir.File("Process/1")));
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade
