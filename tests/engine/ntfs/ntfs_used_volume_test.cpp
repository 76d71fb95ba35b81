// An NTFS volume used the way a disk is used for a while, made by mkfs.ntfs and filled through
// ntfs-3g: thousands of small files written and half of them deleted (the $MFT grows in pieces
// between their clusters until record 0 needs an attribute list), a file laid into single free
// clusters (its extents in extension records), a folder made late, a compressed folder with a text
// and a photo, a sparse file. Both scans are checked against The Sleuth Kit: every deleted file
// fls lists is found, and every copy called recovered holds what tsk_recover restores.

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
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
using test::Pattern;

constexpr int kSmallFiles = 12000;
constexpr int kHoleFiles = 2000;
constexpr std::size_t kCluster = 4096;
constexpr std::size_t kSpreadClusters = 900;

std::string Numbered(const char* format, int i) {
  char name[64];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

std::vector<std::uint8_t> StoryText() {
  std::string text;
  for (int line = 0; line < 9000; ++line) {
    text += "Line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.\n";
  }
  return {text.begin(), text.end()};
}

// A JPEG-framed picture: noise (stored as it is) and a flat stretch (compressed).
std::vector<std::uint8_t> PhotoBytes() {
  std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  const std::vector<std::uint8_t> noise = Pattern(31, 120000);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  bytes.insert(bytes.end(), 50000, 0x80);
  bytes.insert(bytes.end(), {0xFF, 0xD9});
  return bytes;
}

bool WriteAt(const std::string& path, const std::vector<std::uint8_t>& bytes, off_t offset) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

// Writes zeros until the volume is full; the file stays.
void FillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  while (::write(fd, zeros.data(), zeros.size()) > 0) {
  }
  ::close(fd);
}

bool FillUsedVolume(const std::string& m) {
  std::error_code ec;
  // Free space in single clusters: one-cluster files, the rest of the volume filled, every second
  // file deleted; a file written then has to take them one by one.
  fs::create_directories(m + "/holes", ec);
  for (int i = 0; i < kHoleFiles; ++i) {
    if (!WriteFileBytes(m + Numbered("/holes/h%04d", i), Pattern(5000 + i, kCluster))) return false;
  }
  FillUp(m + "/filler");
  for (int i = 0; i < kHoleFiles; i += 2) fs::remove(m + Numbered("/holes/h%04d", i), ec);
  if (!WriteFileBytes(m + "/spread.bin", Pattern(7, kSpreadClusters * kCluster))) return false;
  fs::remove(m + "/filler", ec);

  fs::create_directories(m + "/d", ec);
  for (int i = 0; i < kSmallFiles; ++i) {
    if (!WriteFileBytes(m + Numbered("/d/f%05d.txt", i), Pattern(i, 100 + (i * 7919) % 3000))) return false;
  }
  for (int i = 0; i < kSmallFiles; i += 2) fs::remove(m + Numbered("/d/f%05d.txt", i), ec);
  // A folder made late: its record lies past the $MFT's first extent.
  fs::create_directories(m + "/late", ec);
  for (int i = 0; i < 20; ++i) {
    if (!WriteFileBytes(m + Numbered("/late/l%02d.bin", i), Pattern(20000 + i, 5000 + i))) return false;
  }
  for (int i = 0; i < 20; i += 2) fs::remove(m + Numbered("/late/l%02d.bin", i), ec);

  // A folder with the compressed attribute: what is written into it is stored LZNT1-compressed.
  fs::create_directories(m + "/packed", ec);
  const std::uint8_t compressed[4] = {0x00, 0x00, 0x08, 0x00};
  if (ec || ::setxattr((m + "/packed").c_str(), "system.ntfs_attrib_be", compressed, sizeof compressed, 0) != 0) {
    return false;
  }
  if (!WriteFileBytes(m + "/packed/story.txt", StoryText()) || !WriteFileBytes(m + "/packed/photo.jpg", PhotoBytes()) ||
      !WriteAt(m + "/holes.bin", std::vector<std::uint8_t>(10000, 'A'), 0) ||
      !WriteAt(m + "/holes.bin", std::vector<std::uint8_t>(10000, 'B'), 1 << 20)) {
    return false;
  }
  // A file with two alternate data streams (ntfs-3g's user.* attributes): a short resident one and
  // one in clusters of its own. It stays: deleted, ntfs-3g leaves its record without a name.
  fs::create_directories(m + "/notes", ec);
  const std::string noted = m + "/notes/with-streams.txt";
  const std::vector<std::uint8_t> summary = Pattern(41, 70), thumb = Pattern(42, 20000);
  if (!WriteFileBytes(noted, Pattern(40, 500)) ||
      ::setxattr(noted.c_str(), "user.summary", summary.data(), summary.size(), 0) != 0 ||
      ::setxattr(noted.c_str(), "user.thumb", thumb.data(), thumb.size(), 0) != 0) {
    return false;
  }
  for (const char* name : {"/packed/story.txt", "/packed/photo.jpg", "/holes.bin"}) fs::remove(m + name, ec);
  return !ec;
}

// The deleted, named files fls lists ("d/f00002.txt" -> its record, "notes/a.txt:thumb" -> its
// record, type and id as icat takes them), orphans left out (nothing names them).
std::map<std::string, std::string> DeletedFiles(const std::string& image) {
  std::map<std::string, std::string> files;
  std::string listing;
  if (RunCommand("fls -r -d -p " + ShellQuote(image), &listing) != 0) return files;
  const std::regex line(R"(^[-r]/r \* ((\d+)-128-\d+):\t(.*)$)");
  std::istringstream lines(listing);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line) && m[3].str().find("$OrphanFiles") == std::string::npos) {
      files[m[3].str()] = m[3].str().find(':') != std::string::npos ? m[1].str() : m[2].str();
    }
  }
  return files;
}

// The address fls gives a file in use ("spread.bin" -> "98-128-2").
std::string LiveAddress(const std::string& image, const std::string& path) {
  std::string listing;
  if (RunCommand("fls -r -p " + ShellQuote(image), &listing) != 0) return {};
  const std::regex line(R"(^r/r (\d+-128-\d+):\t(.*)$)");
  std::istringstream lines(listing);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line) && m[2].str() == path) return m[1].str();
  }
  return {};
}

class NtfsUsedVolumeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_skip = test::MountSkipReason();
    if (s_skip.empty() && !palisade::test::HaveTool("tsk_recover")) s_skip = "needs tsk_recover";
    if (!s_skip.empty()) return;
    s_image = palisade::test::CachedFixture("ntfs3g_used.img", [](const std::string& path) {
      return test::MakeNtfs3gImage(path, 64, "-c 4096", FillUsedVolume, "-o compression");
    });
    if (s_image.empty()) {
      s_skip = "could not make or mount an NTFS image with mkfs.ntfs and ntfs-3g here";
      return;
    }
    // What The Sleuth Kit restores of the deleted files, once for every test.
    s_restored = palisade::test::CachedFixture("ntfs3g_used.tsk", [](const std::string& dir) {
      return RunCommand("tsk_recover " + ShellQuote(s_image) + " " + ShellQuote(dir) + " >/dev/null") == 0;
    });
    s_deleted = DeletedFiles(s_image);
  }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
    ASSERT_FALSE(s_restored.empty());
  }

  // Every deleted file fls lists is found; every copy called recovered is what tsk_recover gives.
  // The files named here must be among those recovered.
  void ExpectAsTheSleuthKit(const std::map<std::string, Outcome>& outcomes, const std::set<std::string>& mustRecover) {
    std::size_t missing = 0, wrong = 0, recovered = 0;
    for (const auto& [path, record] : s_deleted) {
      auto it = outcomes.find(path);
      if (it == outcomes.end()) {
        if (++missing <= 5) ADD_FAILURE() << path << " (" << record << ") not found";
        continue;
      }
      if (it->second.status != "recovered") {
        EXPECT_EQ(mustRecover.count(path), 0u) << path << " is " << it->second.status;
        continue;
      }
      ++recovered;
      // tsk_recover restores no alternate data streams: icat reads those.
      const std::vector<std::uint8_t> oracle = path.find(':') != std::string::npos
                                                   ? Icat(s_image, record)
                                                   : ReadFileBytes(s_restored + "/" + path);
      if (ReadFileBytes(it->second.path) != oracle && ++wrong <= 5) {
        ADD_FAILURE() << path << " recovered with other bytes than tsk_recover restores";
      }
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(wrong, 0u);
    for (const std::string& path : mustRecover) {
      auto it = outcomes.find(path);
      EXPECT_TRUE(it != outcomes.end() && it->second.status == "recovered") << path;
    }
    // Clusters of a few deleted files were taken by later ones: those are damaged, not many more.
    EXPECT_GE(recovered, s_deleted.size() * 99 / 100);
  }

  static inline std::string s_image;
  static inline std::string s_restored;
  static inline std::string s_skip;
  static inline std::map<std::string, std::string> s_deleted;
  palisade::test::TempDir m_dir;
};

const std::set<std::string>& CompressedAndSparse() {
  static const std::set<std::string> files = {"packed/story.txt", "packed/photo.jpg", "holes.bin", "late/l00.bin"};
  return files;
}

TEST_F(NtfsUsedVolumeTest, TheVolumeIsWhatItClaims) {
  std::string mft;
  ASSERT_EQ(RunCommand("istat " + ShellQuote(s_image) + " 0", &mft), 0);
  EXPECT_NE(mft.find("$ATTRIBUTE_LIST"), std::string::npos) << "the $MFT is not fragmented enough for a list";
  EXPECT_GT(s_deleted.size(), 5900u);
  std::string packed;
  ASSERT_EQ(RunCommand("istat " + ShellQuote(s_image) + " " + s_deleted.at("packed/story.txt"), &packed), 0);
  EXPECT_NE(packed.find("Compressed"), std::string::npos);
  // The bytes written are the bytes The Sleuth Kit restores: it is a fair oracle here.
  EXPECT_TRUE(ReadFileBytes(s_restored + "/packed/story.txt") == StoryText());
  EXPECT_TRUE(ReadFileBytes(s_restored + "/packed/photo.jpg") == PhotoBytes());
  const std::vector<std::uint8_t> holes = ReadFileBytes(s_restored + "/holes.bin");
  ASSERT_EQ(holes.size(), (1u << 20) + 10000);
  EXPECT_EQ(holes[0], 'A');
  EXPECT_EQ(holes[20000], 0);
  EXPECT_EQ(holes.back(), 'B');
}

TEST_F(NtfsUsedVolumeTest, TheFastScanFindsEveryDeletedFileAndCopiesThemAsTheSleuthKitDoes) {
  std::string log;
  const std::map<std::string, Outcome> outcomes = RecoverAll(s_image, "--fast", m_dir.path(), log);
  ASSERT_FALSE(outcomes.empty()) << log.substr(0, 400);
  ExpectAsTheSleuthKit(outcomes, CompressedAndSparse());
}

// The first cluster the record's $DATA holds, as istat lists it.
std::uint64_t FirstCluster(const std::string& image, const std::string& record) {
  std::string text;
  if (RunCommand("istat " + ShellQuote(image) + " " + record, &text) != 0) return 0;
  std::istringstream in(text.substr(std::min(text.size(), text.find("Type: $DATA"))));
  std::string line;
  std::getline(in, line);
  for (std::uint64_t cluster = 0; in >> cluster;) {
    if (cluster != 0) return cluster;
  }
  return 0;
}

TEST_F(NtfsUsedVolumeTest, ACompressedFileWhoseClustersWereOverwrittenIsDamagedNeverRecovered) {
  // Another file's bytes over the first stored cluster of the deleted story: that unit no longer
  // decodes, the rest of the file still does.
  const std::string image = m_dir.File("overwritten.img");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(s_image) + " " + ShellQuote(image)), 0);
  const std::uint64_t cluster = FirstCluster(s_image, s_deleted.at("packed/story.txt"));
  ASSERT_NE(cluster, 0u);
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> other(kCluster, 'B');
    EXPECT_EQ(::pwrite(fd, other.data(), other.size(), static_cast<off_t>(cluster * kCluster)),
              static_cast<ssize_t>(kCluster));
    ::close(fd);
  }
  std::string log;
  const std::map<std::string, Outcome> outcomes = RecoverAll(image, "--fast", m_dir.path(), log);
  auto it = outcomes.find("packed/story.txt");
  ASSERT_NE(it, outcomes.end()) << log.substr(0, 400);
  EXPECT_EQ(it->second.status, "damaged");
  const std::size_t at = log.find("\"source_path\":\"packed/story.txt\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.substr(at, log.find('}', at) - at).find("compressed data does not decode"), std::string::npos)
      << log.substr(at, 600);
  // Past the damaged unit the text is the story's own.
  const std::vector<std::uint8_t> copy = ReadFileBytes(it->second.path);
  const std::vector<std::uint8_t> story = StoryText();
  ASSERT_EQ(copy.size(), story.size());
  EXPECT_EQ(std::vector<std::uint8_t>(copy.begin(), copy.begin() + 100), std::vector<std::uint8_t>(100, 0));
  EXPECT_TRUE(std::equal(copy.begin() + 65536, copy.end(), story.begin() + 65536));
  EXPECT_EQ(outcomes.at("packed/photo.jpg").status, "recovered");
}

TEST_F(NtfsUsedVolumeTest, TheProfessionalScanWithoutBootSectorFindsThemThroughTheMftsOwnList) {
  // The boot sector gone: the scan reads every sector, learns where the records lie from record 0
  // (whose runs go on in an extension record) and follows the lists of the records it meets.
  const std::string image = m_dir.File("no-boot.img");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(s_image) + " " + ShellQuote(image) + " && dd if=/dev/zero of=" +
                       ShellQuote(image) + " bs=512 count=1 conv=notrunc status=none"),
            0);
  std::string log;
  const std::map<std::string, Outcome> outcomes = RecoverAll(image, "--pro", m_dir.path(), log);
  ASSERT_FALSE(outcomes.empty()) << log.substr(0, 400);
  ExpectAsTheSleuthKit(outcomes, CompressedAndSparse());
  // Files in use are listed too: the one laid into single clusters (its extents through its list)
  // and the streams of the one that has them, each an entry of its own beside it.
  for (const char* path : {"spread.bin", "notes/with-streams.txt", "notes/with-streams.txt:summary",
                           "notes/with-streams.txt:thumb"}) {
    SCOPED_TRACE(path);
    auto it = outcomes.find(path);
    ASSERT_NE(it, outcomes.end());
    EXPECT_EQ(it->second.status, "recovered");
    const std::string address = LiveAddress(s_image, path);
    ASSERT_FALSE(address.empty());
    EXPECT_TRUE(ReadFileBytes(it->second.path) == Icat(s_image, address));
  }
  EXPECT_TRUE(ReadFileBytes(outcomes.at("spread.bin").path) == Pattern(7, kSpreadClusters * kCluster));
  EXPECT_TRUE(ReadFileBytes(outcomes.at("notes/with-streams.txt:thumb").path) == Pattern(42, 20000));
}

}  // namespace
}  // namespace palisade::ntfs
