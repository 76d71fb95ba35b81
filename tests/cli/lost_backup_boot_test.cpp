// Volumes whose boot sector is gone, found only through its backup (FAT32 sector 6, exFAT's boot
// region at sector 12, NTFS's copy in its last sector): the fast and the professional scan of the
// found volume read the geometry from that backup, list the deleted files and recover them byte
// for byte as The Sleuth Kit reads them from the volume before it was damaged.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/exfat/exfat_card.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

// name -> bytes of every deleted file fls lists on the undamaged volume, read with icat.
std::map<std::string, std::vector<std::uint8_t>> DeletedFilesByOracle(const std::string& volume, const std::string& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::string listing;
  if (RunCommand("fls -r -d -F " + ShellQuote(volume), &listing) != 0) return files;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // "r/r * 38-128-1:\tgone.txt"
    const std::size_t star = line.find("* ");
    const std::size_t colon = line.find(":\t");
    if (star == std::string::npos || colon == std::string::npos || colon < star) continue;
    const std::string inode = line.substr(star + 2, colon - star - 2);
    const std::string name = line.substr(colon + 2);
    const std::string out = dir + "/icat-" + inode;
    if (RunCommand("icat -r " + ShellQuote(volume) + " " + inode + " > " + ShellQuote(out)) != 0) continue;
    files[name.substr(name.find_last_of('/') + 1)] = test::ReadFileBytes(out);
  }
  return files;
}

// name -> bytes of every file a recovery wrote below `to` (the first of a name wins).
std::map<std::string, std::vector<std::uint8_t>> RecoveredFiles(const std::string& to) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  if (!std::filesystem::exists(to)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(to)) {
    if (!entry.is_regular_file() || entry.path().filename() == "report.xml") continue;
    files.emplace(entry.path().filename().string(), test::ReadFileBytes(entry.path().string()));
  }
  return files;
}

struct Case {
  const char* name;
  const char* fileSystem;  // as list --lost shows it
  const char* label;
  std::string disk;
  std::map<std::string, std::vector<std::uint8_t>> deleted;
};

class LostBackupBootTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"sfdisk", "mkfs.vfat", "mcopy", "mkntfs", "ntfs-3g", "mkfs.exfat", "fls", "icat"}) {
      if (!test::HaveTool(tool)) return;
    }
    s_dir = new test::TempDir;
    const std::string script = test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    struct Kind {
      const char* kind;
      const char* fs;
      const char* label;
    };
    for (const auto& [kind, fs, label] : {Kind{"fat32-boot", "FAT32", "BACKUPBOOT"}, Kind{"ntfs-end", "NTFS", "ENDCOPY"}}) {
      Case c{kind, fs, label, s_dir->File(std::string(kind) + ".img"), {}};
      const std::string original = s_dir->File(std::string(kind) + ".volume");
      if (RunCommand("sh " + ShellQuote(script) + " " + kind + " " + ShellQuote(c.disk) + " " + ShellQuote(original)) != 0) {
        continue;
      }
      c.deleted = DeletedFilesByOracle(original, s_dir->File(""));
      s_cases.push_back(c);
    }
    // exFAT: the shared card (deleted files in folders, fragments, a chain that is gone) at sector
    // 2048 of a disk without a table, its first sector zeroed.
    const exfat::test::Card& card = exfat::test::SharedCard();
    if (!card.image.empty()) {
      std::vector<std::uint8_t> disk(2048 * 512, 0);
      const std::vector<std::uint8_t> volume = test::ReadFileBytes(card.image);
      disk.insert(disk.end(), volume.begin(), volume.end());
      disk.resize(disk.size() + (1 << 20), 0);
      std::fill_n(disk.begin() + 2048 * 512, 512, std::uint8_t{0});
      Case c{"exfat-boot", "exFAT", "URLAUB", s_dir->File("exfat-boot.img"), {}};
      (void)test::WriteFileBytes(c.disk, disk);
      // The card's own description is exact where fls cannot be (a chain the deletion cleared).
      for (const exfat::test::CardFile& f : card.files) c.deleted[f.path.substr(f.path.find_last_of('/') + 1)] = f.data;
      s_cases.push_back(c);
    }
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
    s_cases.clear();
  }
  void SetUp() override {
    if (s_dir == nullptr) GTEST_SKIP() << "needs sfdisk, mkfs.vfat, mtools, mkntfs, ntfs-3g, mkfs.exfat and sleuthkit";
  }
  int Run(const std::string& args, std::string& out) {
    return RunCommand("XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " +
                          args + " 2>&1",
                      &out);
  }

  static inline test::TempDir* s_dir = nullptr;
  static inline std::vector<Case> s_cases;
  test::TempDir m_dir;
};

TEST_F(LostBackupBootTest, ListedWithItsLabelAndScannedByBothScansWithItsDeletedFilesRecovered) {
  ASSERT_EQ(s_cases.size(), 3u);
  for (const Case& c : s_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.deleted.empty());
    std::string out;
    ASSERT_EQ(Run("list --lost " + ShellQuote(c.disk), out), 0) << out;
    EXPECT_NE(out.find(std::string("1  ") + c.fileSystem), std::string::npos) << out;
    EXPECT_NE(out.find("backup boot sector"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("  ") + c.label + " "), std::string::npos) << out;
    EXPECT_EQ(out.find(", boot sector"), std::string::npos) << out;
    for (const char* mode : {"--fast", "--professional"}) {
      SCOPED_TRACE(mode);
      const std::string modeArg = std::string(mode) == "--fast" ? "--fast " : "";
      ASSERT_EQ(Run("scan --quiet " + modeArg + ShellQuote(c.disk) + " --lost 1", out), 0) << out;
      EXPECT_EQ(out.find(" 0 files found"), std::string::npos) << out;
      const std::string to = m_dir.File(std::string(c.name) + mode);
      ASSERT_EQ(Run("recover " + modeArg + ShellQuote(c.disk) + " --lost 1 --all --to " + ShellQuote(to), out), 0)
          << out;
      const auto recovered = RecoveredFiles(to);
      for (const auto& [name, bytes] : c.deleted) {
        const auto found = recovered.find(name);
        ASSERT_NE(found, recovered.end()) << name << "\n" << out;
        EXPECT_TRUE(found->second == bytes) << name << ": " << found->second.size() << " bytes, not " << bytes.size();
      }
    }
  }
}

}  // namespace
}  // namespace palisade
