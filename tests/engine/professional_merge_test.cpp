// The combined professional engine's one result: on a card whose deleted folder both the file
// system and the sector pass reach, and whose deleted files are also carved, every found file is
// listed, counted, walked and typed once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/file_category.h"
#include "engine/pass/professional_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ShellQuote;

std::string Fixture(const std::string& name) { return test::SourceDir() + "/tests/fixtures/carving/" + name; }

// A FAT16 card: DCIM/100CANON with photos, a clip and a note, removed as a whole (mdeltree), so its
// directory clusters are free and the sector pass reads them; a deleted REPORT.PDF that holds a
// JPEG (its content check fails: damaged); a live file that stays.
std::string CardWithDeletedFolder() {
  return test::CachedFixture("pro-merge-card.img", [](const std::string& path) {
    const std::string img = ShellQuote(path);
    const std::string m = " -i " + img + " ";
    std::string commands = "truncate -s 16M " + img + " && mkfs.vfat -F 16 -s 4 " + img + " >/dev/null && mmd" + m +
                           "::/DCIM && mmd" + m + "::/DCIM/100CANON";
    const char* photos[][2] = {{"exif.jpg", "IMG_0001.JPG"}, {"jfif.jpg", "IMG_0002.JPG"},
                               {"image.png", "IMG_0003.PNG"}, {"clip.mp4", "MVI_0004.MP4"},
                               {"document.pdf", "Holiday notes.pdf"}};
    for (const auto& [from, to] : photos) {
      commands += " && mcopy" + m + ShellQuote(Fixture(from)) + " " + ShellQuote(std::string("::/DCIM/100CANON/") + to);
    }
    commands += " && mcopy" + m + ShellQuote(Fixture("jfif.jpg")) + " ::/REPORT.PDF";
    commands += " && mcopy" + m + ShellQuote(Fixture("tone.mp3")) + " ::/KEEP.MP3";
    commands += " && mdeltree" + m + "::/DCIM && mdel" + m + "::/REPORT.PDF";
    return test::RunCommand(commands) == 0;
  });
}

class ProMerge : public ::testing::Test {
 protected:
  void SetUp() override { ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog")); }
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }
  test::TempDir m_dir;
};

// A name as the test compares it: a deleted short name's first letter is lost and its case varies.
std::string Key(std::string_view name) { return LowerAscii(name.substr(std::min<std::size_t>(1, name.size()))); }

// Name -> how often, over a tree walk through ListFolder.
void WalkTree(pass::CProfessionalRecovery& engine, const FoundFileRecord* folder, std::int32_t depth,
              std::map<std::string, int>& files, std::vector<std::string>& folders) {
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(engine.ListFolder(folder, depth, list), 0);
  for (const FoundFileRecord& r : list) {
    if (r.IsFolder()) {
      folders.push_back(Key(r.Name()));
      if (depth < 16) WalkTree(engine, &r, depth + 1, files, folders);
    } else {
      ++files[Key(r.Name())];
    }
  }
}

TEST_F(ProMerge, EveryFoundFileIsListedCountedWalkedAndTypedOnce) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mdeltree");
  const std::string image = CardWithDeletedFolder();
  ASSERT_FALSE(image.empty());
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  ASSERT_TRUE(engine.HasFastEngine());
  ASSERT_EQ(engine.Scan(nullptr), 0);

  std::map<std::string, int> tree;
  std::vector<std::string> folders;
  WalkTree(engine, nullptr, 0, tree, folders);
  for (const auto& [name, times] : tree) EXPECT_EQ(times, 1) << name;
  // The deleted folder once, by its own name: not again as a lost folder of the sector pass.
  EXPECT_EQ(folders, (std::vector<std::string>{Key("DCIM"), Key("100CANON")}));
  for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.PNG", "MVI_0004.MP4", "Holiday notes.pdf"}) {
    EXPECT_EQ(tree.count(Key(name)), 1u) << name;
  }

  std::map<std::string, int> walked;
  std::size_t carved = 0;
  ASSERT_EQ(engine.ForEachFile([&](const FoundFileRecord& r) {
    ++walked[Key(r.Name())];
    if (r.engineKind == EngineKind::kFileType) ++carved;
    return 0;
  }),
            0);
  EXPECT_EQ(walked, tree);
  // Only the JPEG inside the damaged REPORT.PDF is carved: its listed file failed its content check,
  // so it hides nothing; every intact deleted file covers its own carved copy.
  EXPECT_EQ(carved, 1u);
  EXPECT_EQ(tree.count(Key("REPORT.PDF")), 1u);

  std::vector<FoundFileRecord> typed;
  ASSERT_EQ(engine.ListByType(AllTypesFilter() + "|.other", typed), 0);
  EXPECT_EQ(typed.size(), walked.size());
  std::uint32_t counted = 0;
  ASSERT_EQ(engine.CountFiles(nullptr, 0, counted), 0);
  EXPECT_EQ(counted, walked.size());

  // Browsing a finished scan writes nothing to its logs.
  const auto stamps = [&] {
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> seen;
    for (const auto& entry : std::filesystem::directory_iterator(ScanFolderIndex::Instance().GetScanFolder())) {
      seen[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
    }
    return seen;
  };
  const auto before = stamps();
  for (const FoundFileRecord& r : typed) {
    std::string path;
    ASSERT_EQ(engine.GetFolderPath(&r, path), 0);
  }
  WalkTree(engine, nullptr, 0, tree, folders);
  typed.clear();
  ASSERT_EQ(engine.ListByType(AllTypesFilter() + "|.other", typed), 0);
  EXPECT_EQ(stamps(), before);
  tree.clear();
  WalkTree(engine, nullptr, 0, tree, folders);

  // The same result once the finished scan is reopened from its logs.
  pass::CProfessionalRecovery reopened{ScanFolderIndex::Instance()};
  ASSERT_EQ(reopened.OpenImage(image, 1), 0);
  ASSERT_EQ(reopened.ReopenSavedScan(), 0);
  std::map<std::string, int> again;
  WalkTree(reopened, nullptr, 0, again, folders);
  EXPECT_EQ(again, tree);
}

}  // namespace
}  // namespace palisade
