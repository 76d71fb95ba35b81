#include "engine/recovery_destination.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
  EXPECT_EQ(BaseDepth("/home/user/out"), 3);
  EXPECT_EQ(BaseDepth("/home/user/out/"), 3);
  EXPECT_EQ(TrimDestination("/tmp/out/"), "/tmp/out");
  EXPECT_EQ(TrimDestination("/"), "/");
  // A first-level folder "Docs" recovered to /out/others/Docs lists its children at depth 1.
  EXPECT_EQ(BaseDepth("/out/others/Docs") - RecoverBaseDepth("/out/others/Docs", ""), 1);
  EXPECT_EQ(BaseDepth("/out/Docs/Old") - RecoverBaseDepth("/out/Docs/Old", "Docs/"), 2);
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

}  // namespace
}  // namespace palisade
