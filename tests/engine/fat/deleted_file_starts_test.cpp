// Which deleted files' consecutive clusters cannot all be their own, and which were overwritten by
// a later file: starts inside a run, starts shared, and two files that grew side by side.

#include <gtest/gtest.h>

#include "engine/fat/deleted_file_starts.h"

namespace palisade::fat {
namespace {

constexpr std::uint64_t kSecond = 10'000'000;  // FILETIME steps

DeletedFileStart File(std::uint32_t cluster, std::uint32_t id, std::uint64_t created, std::uint64_t written) {
  return DeletedFileStart{cluster, id, created * kSecond, written * kSecond};
}

TEST(DeletedFileStartsTest, ALaterFilesStartBreaksARunAndAnEarlierOnesIsOverwritten) {
  const DeletedFileStart file = File(10, 1, 100, 130);
  DeletedFileStarts files;
  files.AddStart(File(14, 4, 0, 0));      // no times kept
  files.AddStart(File(15, 5, 100, 100));  // made at the same time
  files.AddStart(File(13, 3, 50, 60));    // made before it
  files.AddStart(File(12, 2, 110, 200));  // made after it
  files.AddStart(file);
  struct Case {
    const char* what;
    std::vector<std::uint32_t> chain;
    std::optional<std::uint32_t> brokenBy;  // record id; 0 a folder's block
    std::vector<std::uint32_t> overwritten;
  };
  const Case cases[] = {
      {"a file made later starts inside", {10, 11, 12}, 2, {}},
      {"the nearest start answers, and the file is no witness", {10, 11, 13, 12}, 2, {}},
      {"a file made before it was overwritten by it", {10, 11, 13}, std::nullopt, {3}},
      {"a start without times tells nothing", {10, 11, 14}, std::nullopt, {}},
      {"a start made at the same time tells nothing", {10, 11, 15}, std::nullopt, {}},
      {"a folder's block inside breaks it", {10, 11, 20}, 0, {}},
      {"clusters no one else names", {10, 11, 16, 17}, std::nullopt, {}},
      {"a one-cluster file cannot be broken", {10}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeletedFileStarts::RunFindings found = files.Examine(file, c.chain, {20});
    ASSERT_EQ(found.brokenBy.has_value(), c.brokenBy.has_value());
    if (found.brokenBy) {
      EXPECT_EQ(found.brokenBy->recordId, *c.brokenBy);
    }
    EXPECT_EQ(found.overwritten, c.overwritten);
  }
}

TEST(DeletedFileStartsTest, AFileWhoseFirstClusterALaterFileTookIsOverwritten) {
  DeletedFileStarts files;
  const DeletedFileStart old = File(30, 1, 100, 100);
  const DeletedFileStart reused = File(30, 2, 200, 200);
  const DeletedFileStart undated = File(31, 3, 0, 0);
  const DeletedFileStart undatedToo = File(31, 4, 0, 0);
  for (const DeletedFileStart& f : {old, reused, undated, undatedToo}) files.AddStart(f);
  EXPECT_TRUE(files.Overwritten(old));
  EXPECT_FALSE(files.Overwritten(reused));
  EXPECT_FALSE(files.Overwritten(undated));
  EXPECT_FALSE(files.Overwritten(File(32, 5, 100, 100)));
}

TEST(DeletedFileStartsTest, OnlyAFileStillGrowingAfterTheOthersLastWriteIsSuspect) {
  // The card's two pairs: frag1 (made 12:50:48, last written 12:51:16) with frag2 (made 12:51:01,
  // last written 12:52:54); frag3 (12:54:06 to 12:54:28) with mult2 (12:54:20 to 12:54:22).
  struct Case {
    const char* what;
    DeletedFileStart earlier, later;
    bool alongside;
  };
  const Case cases[] = {
      {"grew side by side", File(2, 1, 48, 76), File(3, 2, 61, 174), true},
      {"written whole while the other grew", File(17, 1, 366, 388), File(18, 2, 380, 382), false},
      {"made after the other's last write", File(2, 1, 48, 76), File(3, 2, 80, 174), false},
      {"made within the write time's two seconds", File(2, 1, 48, 76), File(3, 2, 77, 174), true},
      {"no creation time", File(2, 1, 0, 76), File(3, 2, 61, 174), false},
      {"a folder", File(2, 1, 48, 76), DeletedFileStart{3, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DeletedFileStarts::WrittenAlongside(c.earlier, c.later), c.alongside);
  }
}

}  // namespace
}  // namespace palisade::fat
