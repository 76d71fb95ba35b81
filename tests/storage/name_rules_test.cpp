/*
 * Checks which naming rules a destination folder gets and that the path built for a found name
 * follows them. Outside Windows, it formats two small images, mounts them inside a temporary
 * folder and queries each mount point.
 */
#include "storage/name_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/found_name.h"
#include "session/recovery_destination.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

// A FAT or NTFS stick mounted through FUSE takes Windows names; a Linux folder keeps its own.
TEST(NameRulesTest, WindowsFileSystemsMountedHereTakeWindowsNames) {
#if defined(_WIN32)
  EXPECT_TRUE(FolderTakesWindowsNames("."));
  EXPECT_EQ(DestinationNameRules("."), NameRules::kWindows);
#else
  test::TempDir dir;
  EXPECT_FALSE(FolderTakesWindowsNames(dir.path()));
  EXPECT_EQ(DestinationNameRules(dir.path()), NameRules::kPosix);
  // A path that does not exist counts as not taking Windows names.
  EXPECT_FALSE(FolderTakesWindowsNames(dir.File("missing")));
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("fusefat");
  PALISADE_REQUIRE_TOOL("mkfs.ntfs");
  PALISADE_REQUIRE_TOOL("ntfs-3g");
  const std::string fat = dir.File("fat.img");
  const std::string ntfs = dir.File("ntfs.img");
  // mkfs.vfat -C creates its own file, sized in 1024-byte blocks (8192 gives 8 MiB); mkfs.ntfs
  // needs an existing one, hence truncate, and -F because it is no block device.
  ASSERT_EQ(test::RunCommand("mkfs.vfat -C " + test::ShellQuote(fat) + " 8192 >/dev/null && truncate -s 16M " +
                             test::ShellQuote(ntfs) + " && mkfs.ntfs -F -f -q " + test::ShellQuote(ntfs) +
                             " && mkdir " + test::ShellQuote(dir.File("f")) + " " + test::ShellQuote(dir.File("n"))),
            0);
  if (test::RunCommand("fusefat -o rw+ " + test::ShellQuote(fat) + " " + test::ShellQuote(dir.File("f"))) != 0 ||
      test::RunCommand("ntfs-3g " + test::ShellQuote(ntfs) + " " + test::ShellQuote(dir.File("n"))) != 0) {
    // When only the second mount failed, the first is still up and must be released before
    // skipping.
    test::RunCommand("umount " + test::ShellQuote(dir.File("f")));
    GTEST_SKIP() << "FUSE cannot mount here";
  }
  EXPECT_TRUE(FolderTakesWindowsNames(dir.File("f")));
  EXPECT_TRUE(FolderTakesWindowsNames(dir.File("n")));
  // The found name "a:b" becomes "a_b" there, and stays as it is here.
  EXPECT_EQ(FolderDestination(dir.File("n"), "", "a:b"), dir.File("n") + "/a_b");
  EXPECT_EQ(FolderDestination(dir.path(), "", "a:b"), dir.File("a:b"));
  // The ";" runs the second umount even if the first fails.
  test::RunCommand("umount " + test::ShellQuote(dir.File("f")) + "; umount " + test::ShellQuote(dir.File("n")));
#endif
}

}  // namespace
}  // namespace palisade
