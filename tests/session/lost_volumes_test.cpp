// The found volumes kept between commands: reused while they still check out on the same image,
// searched again when the image changed under them or the kept file is not one this system wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "session/lost_volume_store.h"
#include "session/lost_volumes.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

using test::RunCommand;
using test::ShellQuote;

TEST(LostVolumesTest, AKeptListIsReusedOnlyWhileItsVolumesStillCheckOut) {
  for (const char* tool : {"sfdisk", "mkfs.vfat", "mkntfs", "mcopy"}) {
    if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const std::string fixture = test::CachedFixture("lost-mbr3.img", [](const std::string& path) {
    const std::string script = test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    return RunCommand("sh " + ShellQuote(script) + " mbr3 " + ShellQuote(path)) == 0;
  });
  ASSERT_FALSE(fixture.empty());
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(fixture) + " " + ShellQuote(image)), 0);
  const LostSearchTarget target{image, -1};

  LostSearch first;
  ASSERT_EQ(SearchForLostVolumes(target, {}, nullptr, nullptr, first), "");
  ASSERT_EQ(first.report.volumes.size(), 3u);
  LostSearch again;
  bool kept = false;
  ASSERT_EQ(FoundLostVolumes(target, {}, nullptr, nullptr, again, kept), "");
  EXPECT_TRUE(kept);
  ASSERT_EQ(again.report.volumes.size(), 3u);
  EXPECT_EQ(again.report.volumes[2].label, "LOSTNTFS");
  EXPECT_EQ(again.report.volumes[1].firstSector, first.report.volumes[1].firstSector);
  // The deep pass keeps a list of its own.
  lost::SearchOptions deep;
  deep.deep = true;
  ASSERT_EQ(FoundLostVolumes(target, deep, nullptr, nullptr, again, kept), "");
  EXPECT_FALSE(kept);

  // The FAT32 volume's boot sector and its backup overwritten: the kept list no longer holds.
  ASSERT_EQ(RunCommand("dd if=/dev/zero of=" + ShellQuote(image) + " bs=512 seek=43008 count=7 conv=notrunc status=none"),
            0);
  ASSERT_EQ(FoundLostVolumes(target, {}, nullptr, nullptr, again, kept), "");
  EXPECT_FALSE(kept);
  EXPECT_EQ(again.report.volumes.size(), 2u);

  // A kept file that was not written here is ignored.
  for (const auto& entry : std::filesystem::directory_iterator(LostVolumeStoreFolder())) {
    std::ofstream(entry.path()) << "palisade-lost-volumes 1\nzz 1 2 3\n";
  }
  ASSERT_EQ(FoundLostVolumes(target, {}, nullptr, nullptr, again, kept), "");
  EXPECT_FALSE(kept);
  EXPECT_EQ(again.report.volumes.size(), 2u);
}

TEST(LostVolumesTest, NamesWhatCannotBeSearchedOrScanned) {
  LostSearch search;
  EXPECT_NE(SearchForLostVolumes({"/nonexistent/disk.img", -1}, {}, nullptr, nullptr, search).find("No such file"),
            std::string::npos);
  test::TempDir dir;
  EXPECT_NE(SearchForLostVolumes({dir.path(), -1}, {}, nullptr, nullptr, search).find("is a folder"), std::string::npos);
  Source source;
  EXPECT_NE(LostVolumeSource({dir.File("x.img"), -1}, search, 1, source).find("no lost volume 1 (0 found"),
            std::string::npos);
}

}  // namespace
}  // namespace palisade::session
