#include "engine/preview_file.h"
#include "session/recovery_destination.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/error_codes.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

TEST(RecoveryDestinationTest, UntrustedNamesStayOneComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"/abs", "_abs"},
      {".", "_"},
      {"..", "__"},
      {"", "_"},
      {std::string("a\0b", 3), "a_b"},
      {"a\x1b[31mb\a\r\n.jpg", "a_[31mb___.jpg"},
      {"\x7f\t", "__"},
      {"caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg"},  // UTF-8 stays
      {"...", "..."},  // an ordinary name here
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(SafeFileName(name), safe) << name;
  // Too long for one component: shortened in front of the extension, at a character boundary.
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";  // 400 bytes
  const std::string shortened = SafeFileName(longName + ".jpg");
  EXPECT_LE(shortened.size(), kMaxComponentBytes);
  EXPECT_EQ(shortened.substr(shortened.size() - 4), ".jpg");
  EXPECT_EQ(shortened.size() % 2, 0u);  // whole two-byte characters only
  EXPECT_EQ(SafeFolderPath("DCIM/../x//"), "DCIM/__/x/");
  EXPECT_EQ(SafeFolderPath(""), "");
}

TEST(RecoveryDestinationTest, TakenNamesGetACounter) {
  test::TempDir dir;
  const std::string a = dir.File("a.jpg");
  EXPECT_EQ(UniquePath(a), a);
  ASSERT_TRUE(test::WriteFileBytes(a, {1}));
  EXPECT_EQ(UniquePath(a), dir.File("a(1).jpg"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("a(1).jpg"), {1}));
  EXPECT_EQ(UniquePath(a), dir.File("a(2).jpg"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("README"), {1}));
  EXPECT_EQ(UniquePath(dir.File("README")), dir.File("README(1)"));
  // A dot in a folder name is not an extension.
  ASSERT_EQ(::mkdir(dir.File("x.d").c_str(), 0700), 0);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("x.d/notes"), {1}));
  EXPECT_EQ(UniquePath(dir.File("x.d/notes")), dir.File("x.d/notes(1)"));
}

TEST(RecoveryDestinationTest, DepthAndFolders) {
  EXPECT_EQ(TrimDestination("/tmp/out/"), "/tmp/out");
  EXPECT_EQ(TrimDestination("/"), "/");
  test::TempDir dir;
  // Category folders; a.jpg twice gives a(1).jpg; a name without a dot goes to "others".
  EXPECT_EQ(CategoryDestination(dir.path(), "a.jpg"), dir.path() + "/photo/a.jpg");
  ASSERT_EQ(CreateDestinationFolders(dir.File("photo")), 0);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("photo/a.jpg"), {1}));
  EXPECT_EQ(CategoryDestination(dir.path() + "/", "a.jpg"), dir.path() + "/photo/a(1).jpg");
  EXPECT_EQ(CategoryDestination(dir.path(), "README"), dir.path() + "/others/README");
  EXPECT_EQ(CategoryDestination(dir.path(), "song.MP3"), dir.path() + "/audio/song.MP3");
  EXPECT_EQ(CategoryDestination(dir.path(), "../x.zip"), dir.path() + "/archive/.._x.zip");
  EXPECT_EQ(FolderDestination(dir.path() + "/", "DCIM/../", "../x.jpg"), dir.path() + "/DCIM/__/.._x.jpg");
  ASSERT_EQ(CreateDestinationFolders(dir.File("p/q/r")), 0);
  ASSERT_EQ(CreateDestinationFolders(dir.File("p/q/r")), 0);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("file"), {1}));
  EXPECT_NE(CreateDestinationFolders(dir.File("file")), 0);
  EXPECT_NE(CreateDestinationFolders(dir.File("file/sub")), 0);
  // An image file that is not mounted: the folder beside it is a safe place.
  EXPECT_FALSE(DestinationOnSource(dir.File("file"), dir.path()));
}

// What a copy writes through RecoveredFile::Create, so the test sees what landed where.
std::string CreateWith(const std::string& target, std::uint8_t byte) {
  RecoveredFile file;
  if (file.Create(target) != 0) return {};
  if (::write(file.Fd(), &byte, 1) != 1 || file.Close() != 0) return {};
  return file.Path();
}

// A destination someone else could write into: links to a file and a folder outside it, planted
// where recovered files and folders will go, and a file of the user's with a recovered name.
TEST(RecoveryDestinationTest, PlantedLinksAreNeverFollowedAndNothingIsReplaced) {
  test::TempDir dir;
  std::string out;
  ASSERT_EQ(PrepareDestination(dir.File("out"), out), 0);
  const std::string outside = dir.File("outside");
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  ASSERT_TRUE(test::WriteFileBytes(outside + "/victim.jpg", {42}));
  ASSERT_EQ(::symlink((outside + "/victim.jpg").c_str(), (out + "/a.jpg").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (out + "/photo").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/dangling", (out + "/d.jpg").c_str()), 0);
  ASSERT_EQ(::mkdir((out + "/DCIM").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (out + "/DCIM/100CANON").c_str()), 0);
  ASSERT_TRUE(test::WriteFileBytes(out + "/mine.jpg", {7}));

  // A link holding a file's name is passed over; a link among the folders fails that file.
  EXPECT_EQ(CreateWith(out + "/a.jpg", 1), out + "/a(1).jpg");
  EXPECT_EQ(CreateWith(out + "/d.jpg", 1), out + "/d(1).jpg");
  RecoveredFile file;
  EXPECT_EQ(file.Create(out + "/photo/b.jpg"), kErrorStoppedOnSymlink);
  EXPECT_EQ(file.Create(out + "/DCIM/100CANON/c.jpg"), kErrorStoppedOnSymlink);
  EXPECT_EQ(file.Create(out + "/DCIM/100CANON/sub/c.jpg"), kErrorStoppedOnSymlink);
  FolderHandle folder;
  EXPECT_EQ(OpenRecoveryFolder(out + "/photo", folder), kErrorStoppedOnSymlink);
  // Two found files of one name, and the user's own file: all kept, each in a file of its own.
  EXPECT_EQ(CreateWith(out + "/mine.jpg", 1), out + "/mine(1).jpg");
  EXPECT_EQ(CreateWith(out + "/mine.jpg", 2), out + "/mine(2).jpg");
  EXPECT_EQ(test::ReadFileBytes(out + "/mine.jpg"), std::vector<std::uint8_t>{7});
  EXPECT_EQ(test::ReadFileBytes(out + "/mine(2).jpg"), std::vector<std::uint8_t>{2});
  // Nothing landed outside, and the victim is untouched.
  EXPECT_EQ(test::ReadFileBytes(outside + "/victim.jpg"), std::vector<std::uint8_t>{42});
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(outside)) ++entries;
  EXPECT_EQ(entries, 1u);
  // A file where a folder must go, and a ".." from a caller, are refused too.
  EXPECT_EQ(file.Create(out + "/mine.jpg/x.jpg"), kErrorAlreadyExists);
  EXPECT_EQ(file.Create(out + "/../escaped.jpg"), kErrorInvalidName);
  EXPECT_FALSE(std::filesystem::exists(dir.File("escaped.jpg")));
}

TEST(RecoveryDestinationTest, CreatedFilesAndFolders) {
  test::TempDir dir;
  // The destination may be reached through a link of the user's: it is resolved once.
  ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.File("real").c_str(), dir.File("link").c_str()), 0);
  std::string out;
  ASSERT_EQ(PrepareDestination(dir.File("link/out"), out), 0);
  EXPECT_EQ(out, std::filesystem::canonical(dir.File("real/out")).string());
  // Missing folders are made; an existing folder merges.
  EXPECT_EQ(CreateWith(out + "/DCIM/100CANON/IMG_0001.JPG", 1), out + "/DCIM/100CANON/IMG_0001.JPG");
  EXPECT_EQ(CreateWith(out + "/DCIM/100CANON/IMG_0002.JPG", 1), out + "/DCIM/100CANON/IMG_0002.JPG");
  struct stat st {};
  ASSERT_EQ(::stat((out + "/DCIM/100CANON/IMG_0001.JPG").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, kRecoveredFileMode & ~mask);
  // A counted name still fits one component.
  const std::string longName = std::string(kMaxComponentBytes - 4, 'x') + ".jpg";
  ASSERT_FALSE(CreateWith(out + "/" + longName, 1).empty());
  const std::string counted = CreateWith(out + "/" + longName, 2);
  ASSERT_FALSE(counted.empty());
  EXPECT_EQ(counted.substr(counted.size() - 7), "(1).jpg");
  EXPECT_EQ(counted.size() - out.size() - 1, kMaxComponentBytes);
  // Remove takes away exactly the file made, not the one of the name taken before it.
  RecoveredFile file;
  ASSERT_EQ(file.Create(out + "/DCIM/100CANON/IMG_0001.JPG"), 0);
  EXPECT_EQ(file.Path(), out + "/DCIM/100CANON/IMG_0001(1).JPG");
  file.Remove();
  EXPECT_FALSE(std::filesystem::exists(out + "/DCIM/100CANON/IMG_0001(1).JPG"));
  EXPECT_TRUE(std::filesystem::exists(out + "/DCIM/100CANON/IMG_0001.JPG"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("plain"), {1}));
  EXPECT_EQ(PrepareDestination(dir.File("plain"), out), kErrorAlreadyExists);
}

TEST(RecoveryDestinationTest, WherePreviewsGo) {
  struct Case {
    const char* name;
    PreviewDocuments documents;
    const char* file;  // "" for memory
  };
  const Case cases[] = {
      {"clip.MP4", PreviewDocuments::kPreviewList, "tmp.avi"},
      {"song.mp3", PreviewDocuments::kCategoryLists, "tmp.avi"},
      {"photo.JPG", PreviewDocuments::kPreviewList, "tmp.jpg"},
      {"report.pdf", PreviewDocuments::kPreviewList, "report.pdf"},
      {"notes.rtf", PreviewDocuments::kPreviewList, "notes.rtf"},
      {"notes.rtf", PreviewDocuments::kCategoryLists, ""},
      {"notes.txt", PreviewDocuments::kPreviewList, ""},
      {"notes.txt", PreviewDocuments::kCategoryLists, "notes.txt"},
      {"a.zip", PreviewDocuments::kCategoryLists, "a.zip"},
      {"font.ttf", PreviewDocuments::kPreviewList, ""},
      {"README", PreviewDocuments::kPreviewList, ""},
  };
  for (const Case& c : cases) {
    const std::string expected = *c.file == '\0' ? std::string() : std::string("/logs/") + c.file;
    EXPECT_EQ(PreviewFilePath("/logs/", c.name, c.documents), expected) << c.name;
  }
  EXPECT_EQ(PreviewFilePath("/logs", "../../x.pdf", PreviewDocuments::kPreviewList), "/logs/.._.._x.pdf");
  EXPECT_EQ(PreviewFilePath(std::string(250, 'f'), "report.pdf", PreviewDocuments::kPreviewList), "");

  // The preview file is made anew each time; a link planted at its name is removed, not followed.
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("victim"), {42}));
  const std::string logs = dir.File("logs");
  ASSERT_EQ(CreateDestinationFolders(logs), 0);
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), (logs + "/tmp.jpg").c_str()), 0);
  FileHandle fd;
  ASSERT_EQ(CreatePreviewFile(logs + "/tmp.jpg", fd), 0);
  ASSERT_EQ(::write(fd.Get(), "x", 1), 1);
  struct stat st {};
  ASSERT_EQ(::lstat((logs + "/tmp.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::ReadFileBytes(dir.File("victim")), std::vector<std::uint8_t>{42});
  ASSERT_EQ(CreatePreviewFile(logs + "/tmp.jpg", fd), 0);
  ASSERT_EQ(::fstat(fd.Get(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// A block device with a mounted file system: a destination inside it is on the source; one beside
// it is not. Needs root and loop devices; skipped elsewhere.
TEST(RecoveryDestinationTest, DestinationOnAMountedSourceDevice) {
  PALISADE_REQUIRE_TOOL("losetup");
  PALISADE_REQUIRE_TOOL("mkfs.ext4");
  test::TempDir dir;
  const std::string image = dir.File("vol.img");
  std::string device;
  if (test::RunCommand("truncate -s 16M " + test::ShellQuote(image) + " && mkfs.ext4 -q " + test::ShellQuote(image) +
                           " && losetup -f --show " + test::ShellQuote(image),
                       &device) != 0) {
    GTEST_SKIP() << "no loop devices here";
  }
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
  const std::string mountPoint = dir.File("m");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  if (test::RunCommand("mount " + test::ShellQuote(device) + " " + test::ShellQuote(mountPoint) + " 2>/dev/null") != 0) {
    (void)test::RunCommand("losetup -d " + test::ShellQuote(device));
    GTEST_SKIP() << "cannot mount here";
  }
  EXPECT_TRUE(DestinationOnSource(device, mountPoint));
  EXPECT_TRUE(DestinationOnSource(device, mountPoint + "/not/yet/made"));
  EXPECT_FALSE(DestinationOnSource(device, dir.File("beside")));
  // The image behind the loop device is written through that mount as well.
  EXPECT_TRUE(DestinationOnSource(image, mountPoint + "/out"));
  EXPECT_FALSE(DestinationOnSource(image, dir.File("beside")));
  (void)test::RunCommand("umount " + test::ShellQuote(mountPoint) + " && losetup -d " + test::ShellQuote(device));
}

// ntfs-3g mounts an image file directly (FUSE): the mount has a device number of its own, and
// only the mount table ties it to the image.
TEST(RecoveryDestinationTest, DestinationInAFuseMountOfTheImage) {
  PALISADE_REQUIRE_TOOL("mkntfs");
  PALISADE_REQUIRE_TOOL("ntfs-3g");
  test::TempDir dir;
  const std::string image = dir.File("stick image.img");
  const std::string mountPoint = dir.File("m");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  ASSERT_EQ(test::RunCommand("truncate -s 8M " + test::ShellQuote(image) + " && mkntfs -q -F " + test::ShellQuote(image) +
                             " >/dev/null 2>&1"),
            0);
  if (test::RunCommand("ntfs-3g " + test::ShellQuote(image) + " " + test::ShellQuote(mountPoint) + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "no FUSE here";
  }
  EXPECT_TRUE(DestinationOnSource(image, mountPoint));
  EXPECT_TRUE(DestinationOnSource(image, mountPoint + "/rescued/photos"));
  EXPECT_FALSE(DestinationOnSource(image, dir.File("beside")));
  (void)test::RunCommand("umount " + test::ShellQuote(mountPoint));
}

// fusefat names only itself in the mount table: its daemon holding the image open ties the mount
// to it. A FUSE mount of another image is no mount of this one.
TEST(RecoveryDestinationTest, DestinationInAFuseMountWhoseDaemonHoldsTheImage) {
  PALISADE_REQUIRE_TOOL("fusefat");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  test::TempDir dir;
  const std::string image = dir.File("card.img");
  const std::string other = dir.File("other.img");
  const std::string mountPoint = dir.File("m");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  for (const std::string& path : {image, other}) {
    ASSERT_EQ(test::RunCommand("truncate -s 8M " + test::ShellQuote(path) + " && mkfs.vfat " + test::ShellQuote(path) +
                               " >/dev/null"),
              0);
  }
  if (test::RunCommand("fusefat -o rw+ " + test::ShellQuote(image) + " " + test::ShellQuote(mountPoint) +
                       " >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "FUSE cannot mount here";
  }
  EXPECT_TRUE(DestinationOnSource(image, mountPoint));
  EXPECT_TRUE(DestinationOnSource(image, mountPoint + "/rescued/photos"));
  EXPECT_FALSE(DestinationOnSource(other, mountPoint + "/rescued"));
  EXPECT_FALSE(DestinationOnSource(image, dir.File("beside")));
  // recover refuses it before writing anything: the image stays as it was.
  const std::vector<std::uint8_t> before = test::ReadFileBytes(image);
  std::string out;
  EXPECT_EQ(test::RunCommand("XDG_DATA_HOME=" + test::ShellQuote(dir.File("data")) + " " +
                                 test::ShellQuote(PALISADE_CLI_PATH) + " recover --fast " + test::ShellQuote(image) +
                                 " --all --to " + test::ShellQuote(mountPoint + "/out") + " 2>&1",
                             &out),
            1)
      << out;
  EXPECT_NE(out.find("being recovered"), std::string::npos) << out;
  (void)test::RunCommand("fusermount -u " + test::ShellQuote(mountPoint) + " 2>/dev/null || umount " +
                         test::ShellQuote(mountPoint));
  EXPECT_TRUE(test::ReadFileBytes(image) == before);
}

}  // namespace
}  // namespace palisade
