// Deleted files whose record lost every name. ntfs-3g drops the $FILE_NAME of some files it unlinks
// (here one given two streams in clusters of their own in the same mount): the record keeps its
// $DATA, nothing names it. fls -rd lists such a record as "$OrphanFiles/OrphanFile-<record>"; both scans list it there
// too, and copy what icat gives.

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "tests/engine/ntfs/ntfs_test_volume.h"

namespace palisade::ntfs {
namespace {

namespace fs = std::filesystem;
using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::WriteFileBytes;
using test::Icat;
using test::Outcome;
using test::RecoverAll;

bool WithStreams(const std::string& path, const std::vector<std::uint8_t>& data,
                 const std::map<std::string, std::vector<std::uint8_t>>& streams) {
  if (!WriteFileBytes(path, data)) return false;
  for (const auto& [name, bytes] : streams) {
    if (::setxattr(path.c_str(), ("user." + name).c_str(), bytes.data(), bytes.size(), 0) != 0) return false;
  }
  return true;
}

std::vector<std::uint8_t> Same(std::uint8_t byte, std::size_t count) { return std::vector<std::uint8_t>(count, byte); }

// ntfs-3g's choice of which names it drops depends on how the records filled: this sequence, file
// contents included, leaves one deleted record with data and streams but no name (fls agrees).
bool FillOrphanVolume(const std::string& m) {
  std::error_code ec;
  std::vector<std::uint8_t> ramp;
  for (int i = 0; i < 20 * 256; ++i) ramp.push_back(static_cast<std::uint8_t>(i));
  if (!WithStreams(m + "/gone.txt", ramp,
                   {{"n0", Same('A', 300)}, {"n1", Same('B', 300)}, {"n2", Same('C', 300)}, {"n3", Same('D', 300)}})) {
    return false;
  }
  fs::remove(m + "/gone.txt", ec);
  if (!WithStreams(m + "/many.bin", Same('z', 600), {{"a", Same('q', 20000)}, {"b", Same('r', 20000)}})) {
    return false;
  }
  fs::remove(m + "/many.bin", ec);
  return !ec;
}

// fls's orphans that hold data ("$OrphanFiles/OrphanFile-72:a" -> "72-128-4"), with the
// address icat takes. Records without a $DATA (the $MFT's reserved ones) are left out.
std::map<std::string, std::string> FlsOrphans(const std::string& image) {
  std::map<std::string, std::string> orphans;
  std::string listing;
  if (RunCommand("fls -r -d -p " + ShellQuote(image), &listing) != 0) return orphans;
  const std::regex line(R"(^-/r \* ((\d+)(-128-\d+)?):\t(\$OrphanFiles/OrphanFile-\d+(:.*)?)$)");
  std::istringstream lines(listing);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    std::string record;
    if (RunCommand("istat " + ShellQuote(image) + " " + m[2].str(), &record) != 0) continue;
    if (record.find("Type: $DATA") != std::string::npos) orphans[m[4].str()] = m[1].str();
  }
  return orphans;
}

class NtfsOrphanFileTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    s_skip = test::MountSkipReason();
    if (!s_skip.empty()) return;
    s_image = palisade::test::CachedFixture("ntfs3g_orphans.img", [](const std::string& path) {
      return test::MakeNtfs3gImage(path, 8, "", FillOrphanVolume);
    });
    if (s_image.empty()) s_skip = "could not make or mount an NTFS image with mkfs.ntfs and ntfs-3g here";
  }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
  }

  static inline std::string s_image;
  static inline std::string s_skip;
  palisade::test::TempDir m_dir;
};

TEST_P(NtfsOrphanFileTest, ListsEveryOrphanFlsListsAndCopiesWhatIcatGives) {
  const std::map<std::string, std::string> orphans = FlsOrphans(s_image);
  // One file lost its name: it and its two streams.
  ASSERT_EQ(orphans.size(), 3u);
  std::string log;
  const std::map<std::string, Outcome> outcomes = RecoverAll(s_image, GetParam(), m_dir.path(), log);
  ASSERT_FALSE(outcomes.empty()) << log.substr(0, 400);
  for (const auto& [path, address] : orphans) {
    SCOPED_TRACE(path);
    auto it = outcomes.find(path);
    ASSERT_NE(it, outcomes.end()) << log.substr(0, 2000);
    EXPECT_EQ(it->second.status, "recovered");
    const std::vector<std::uint8_t> copy = ReadFileBytes(it->second.path);
    EXPECT_FALSE(copy.empty());
    EXPECT_TRUE(copy == Icat(s_image, address));
  }
  // Nothing else under the orphans' folder; the file that kept its name keeps it (its resident stream).
  for (const auto& [path, outcome] : outcomes) {
    if (path.starts_with("$OrphanFiles/")) {
      EXPECT_EQ(orphans.count(path), 1u) << path;
    }
  }
  auto named = outcomes.find("gone.txt:n0");
  ASSERT_NE(named, outcomes.end());
  EXPECT_TRUE(ReadFileBytes(named->second.path) == Same('A', 300));
}

INSTANTIATE_TEST_SUITE_P(BothScans, NtfsOrphanFileTest, ::testing::Values("--fast", "--pro"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(2);
                         });

}  // namespace
}  // namespace palisade::ntfs
