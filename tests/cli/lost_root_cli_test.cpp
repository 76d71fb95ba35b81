// palisade-cli scanning a gap or a whole disk image that holds FAT volumes: the files of each
// volume's root folder (and the folders under it) are listed by name and recovered byte for byte,
// with The Sleuth Kit reading the same volumes (fls and icat at their offsets) as the oracle.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

struct OracleFile {
  std::string path;  // inside its volume, "DCIM/PHOTO.TXT"
  std::string inode;
};

// The files fls lists (live and deleted) on the volume at `offset`, without the label entry.
std::vector<OracleFile> FlsFiles(const std::string& image, std::uint64_t offset) {
  std::string out;
  std::vector<OracleFile> files;
  if (RunCommand("fls -r -p -o " + std::to_string(offset) + " " + ShellQuote(image), &out) != 0) return files;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (line.rfind("r/r ", 0) != 0 || tab == std::string::npos || line.find("(Volume Label Entry)") != std::string::npos) {
      continue;
    }
    std::string head = line.substr(0, tab);
    head = head.substr(head.find_last_of(' ') + 1);
    head.pop_back();  // the ':'
    files.push_back({line.substr(tab + 1), head});
  }
  return files;
}

// "KEPT(1).TXT" -> "KEPT.TXT": the name a recovered file had before the copy made it unique.
std::string WithoutCopyNumber(const std::string& path) { return std::regex_replace(path, std::regex(R"(\(\d+\)(\.[^./]*)?$)"), "$1"); }

struct Case {
  const char* kind;  // make_lost_disk.sh's
  const char* scan;
  std::vector<std::uint64_t> volumes;  // first sectors of the FAT volumes inside
};

TEST(LostRootCli, AGapOrWholeDiskScanListsAndRecoversTheFatVolumesRootFolders) {
  for (const char* tool : {"sfdisk", "mkfs.vfat", "mkntfs", "mcopy", "ntfs-3g", "fls", "icat"}) {
    if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const Case cases[] = {
      {"gap", "--whole", {2048}},
      {"mbr3", "--whole", {2048, 43008}},
      {"gapvol", "--gap 1", {30720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.scan);
    const std::string image = test::CachedFixture(std::string("lost-") + c.kind + ".img", [&c](const std::string& path) {
      const std::string script = test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
      return RunCommand("sh " + ShellQuote(script) + " " + c.kind + " " + ShellQuote(path)) == 0;
    });
    ASSERT_FALSE(image.empty());
    test::TempDir dir;
    const auto run = [&](const std::string& args, std::string& out) {
      return RunCommand("XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " +
                            args + " 2>&1",
                        &out);
    };
    std::string out;
    ASSERT_EQ(run("scan --quiet " + ShellQuote(image) + " " + c.scan, out), 0) << out;
    const std::string to = dir.File("out");
    // 1 where some other file failed (the NTFS volume's metadata files of the whole disk).
    const int recover = run("recover " + ShellQuote(image) + " " + c.scan + " --all --keep-folders --to " + ShellQuote(to), out);
    ASSERT_TRUE(recover == 0 || recover == 1) << out;
    // What was recovered, by path as its folder and name say.
    std::multimap<std::string, std::vector<std::uint8_t>> recovered;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(to)) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = std::filesystem::relative(entry.path(), to).string();
      recovered.emplace(WithoutCopyNumber(relative), test::ReadFileBytes(entry.path().string()));
    }
    std::size_t expected = 0;
    for (const std::uint64_t offset : c.volumes) {
      const std::vector<OracleFile> files = FlsFiles(image, offset);
      ASSERT_GE(files.size(), 2u) << offset;
      for (const OracleFile& file : files) {
        SCOPED_TRACE(file.path);
        ++expected;
        const std::size_t slash = file.path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : file.path.substr(0, slash);
        ASSERT_EQ(run("ls " + ShellQuote(image) + " " + c.scan + (folder.empty() ? "" : " " + folder), out), 0) << out;
        EXPECT_NE(out.find(file.path.substr(slash + 1)), std::string::npos) << out;
        std::string bytes;
        ASSERT_EQ(RunCommand("icat -o " + std::to_string(offset) + " " + ShellQuote(image) + " " + file.inode, &bytes), 0);
        bool same = false;
        const auto [begin, end] = recovered.equal_range(file.path);
        for (auto it = begin; it != end; ++it) same = same || std::string(it->second.begin(), it->second.end()) == bytes;
        EXPECT_TRUE(same) << "recovered as " << recovered.count(file.path) << " file(s) of that path";
      }
    }
    EXPECT_GE(expected, 2 * c.volumes.size());
  }
}

}  // namespace
}  // namespace palisade
