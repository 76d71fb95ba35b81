// palisade-cli on an NTFS volume made by mkfs.ntfs and ntfs-3g: a user's scan, listing and
// recovery of deleted files, byte for byte and in their folders.

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/ntfs/ntfs_test_volume.h"

namespace palisade::ntfs {
namespace {

using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using test::Pattern;

// A small volume: photos/ with a deleted picture, a deleted letter in the root, a live file.
bool FillCard(const std::string& m) {
  // The code stays unread until both files and the live one are written: the || chain tests it
  // first, so a failed create_directories writes nothing and returns false.
  std::error_code ec;
  std::filesystem::create_directories(m + "/photos", ec);
  // Eleven bytes of JPEG start (SOI marker, then an APP0 segment with its JFIF tag) give the
  // picture a real signature. The 70000 pattern bytes follow, so the whole file is 70011 bytes.
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  const std::vector<std::uint8_t> body = Pattern(21, 70000);
  jpeg.insert(jpeg.end(), body.begin(), body.end());
  if (ec || !palisade::test::WriteFileBytes(m + "/photos/beach.jpg", jpeg) ||
      !palisade::test::WriteFileBytes(m + "/letter.txt", Pattern(22, 400)) ||
      !palisade::test::WriteFileBytes(m + "/keep.txt", Pattern(23, 100))) {
    return false;
  }
  // The deletions run while the volume is still mounted, since MakeNtfs3gImage unmounts only after
  // this function returns.
  std::filesystem::remove(m + "/photos/beach.jpg", ec);
  std::filesystem::remove(m + "/letter.txt", ec);
  return !ec;
}

TEST(NtfsCliTest, ScanListAndRecoverDeletedFilesIntoTheirFolders) {
  const std::string skip = test::MountSkipReason();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const std::string image = palisade::test::CachedFixture("ntfs3g_cli_card.img", [](const std::string& path) {
    return test::MakeNtfs3gImage(path, 16, "", FillCard);
  });
  if (image.empty()) GTEST_SKIP() << "could not make or mount an NTFS image with mkfs.ntfs and ntfs-3g here";
  palisade::test::TempDir dir;
  // The assignment in front of the program sets the variable for that one command, which keeps the
  // user's own data folder out of the test. The trailing space lets each subcommand be appended
  // directly.
  const std::string cli =
      "XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " ";
  std::string out;
  ASSERT_EQ(RunCommand(cli + "scan --json " + ShellQuote(image) + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("\"files\":2"), std::string::npos) << out;
  ASSERT_EQ(RunCommand(cli + "ls " + ShellQuote(image) + " photos 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("beach.jpg"), std::string::npos) << out;
  // keep.txt lies in the root and was never deleted, so it has no place in a listing of photos.
  EXPECT_EQ(out.find("keep.txt"), std::string::npos) << out;

  const std::string dest = dir.File("restored");
  ASSERT_EQ(RunCommand(cli + "recover " + ShellQuote(image) + " --all --keep-folders --to " + ShellQuote(dest) + " 2>&1",
                       &out),
            0)
      << out;
  const std::vector<std::uint8_t> beach = ReadFileBytes(dest + "/photos/beach.jpg");
  // 11 header bytes plus 70000 pattern bytes. This must be an ASSERT, because begin() + 11 below
  // would run past the end of a missing or short file.
  ASSERT_EQ(beach.size(), 70011u) << out;
  EXPECT_TRUE(std::equal(beach.begin() + 11, beach.end(), Pattern(21, 70000).begin()));
  EXPECT_TRUE(ReadFileBytes(dest + "/letter.txt") == Pattern(22, 400));
  EXPECT_FALSE(std::filesystem::exists(dest + "/keep.txt"));
}

// A deleted file of a folder marked compressed (ntfs-3g writes its data as LZNT1 units): the copy
// is decoded back to the bytes written, its digest is theirs, and the report names no runs for it
// (its stored clusters are not the file's bytes as they are).
TEST(NtfsCliTest, ADeletedCompressedFileComesBackDecoded) {
  const std::string skip = test::MountSkipReason();
  if (!skip.empty()) GTEST_SKIP() << skip;
  std::vector<std::uint8_t> text;
  for (std::size_t i = 0; text.size() < 300000; ++i) {
    const std::string word = "word" + std::to_string(i * 7919 % 613) + (i % 11 == 0 ? "\n" : " ");
    text.insert(text.end(), word.begin(), word.end());
  }
  const std::string image = palisade::test::CachedFixture("ntfs3g_compressed.img", [&](const std::string& path) {
    return test::MakeNtfs3gImage(path, 16, "", [&](const std::string& m) {
      std::error_code ec;
      std::filesystem::create_directories(m + "/packed", ec);
      const std::uint8_t flags[4] = {0x00, 0x00, 0x08, 0x00};  // FILE_ATTRIBUTE_COMPRESSED, big-endian
      if (ec || ::setxattr((m + "/packed").c_str(), "system.ntfs_attrib_be", flags, 4, 0) != 0) return false;
      if (!palisade::test::WriteFileBytes(m + "/packed/notes.txt", text)) return false;
      std::filesystem::remove(m + "/packed/notes.txt", ec);
      return !ec;
    });
  });
  if (image.empty()) GTEST_SKIP() << "could not make an NTFS image with a compressed folder here";
  std::string istat;
  ASSERT_EQ(RunCommand("fls -rd " + ShellQuote(image) + " 2>&1", &istat), 0);
  const std::size_t at = istat.find("notes.txt");
  ASSERT_NE(at, std::string::npos) << istat;
  palisade::test::TempDir dir;
  const std::string cli =
      "XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " ";
  const std::string dest = dir.File("restored");
  std::string out;
  ASSERT_EQ(RunCommand(cli + "recover --fast " + ShellQuote(image) + " --all --keep-folders --to " + ShellQuote(dest) +
                           " 2>&1",
                       &out),
            0)
      << out;
  EXPECT_TRUE(ReadFileBytes(dest + "/packed/notes.txt") == text) << out;
  const std::vector<std::uint8_t> report = ReadFileBytes(dest + "/report.xml");
  const std::string xml(report.begin(), report.end());
  EXPECT_EQ(xml.find("<byte_runs>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<outcome>recovered</outcome>"), std::string::npos) << xml;
}

}  // namespace
}  // namespace palisade::ntfs
