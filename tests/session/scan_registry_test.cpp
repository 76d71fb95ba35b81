// The fast scans' pointer file: what a damaged file holds, and sources remembered by several
// processes at the same moment.
#include "session/scan_registry.h"
#include "session/scan_pointers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

TEST(ScanPointersTest, DamagedLinesAreDroppedAndTheRestRoundTrips) {
  const std::string text =
      "image:/a.img\t/s/1/\tFast_1\t10\t20\n"
      "image:/b.img\t/s/2/\tFast_2\t10\n"          // a field short
      "image:/c.img\t/s/3/\tFast_3\t10\tx\n"       // a time that is no number
      "image:/d.img\t/s/4/\tFast_4\t1\t2\textra\n"  // a field too many
      "\n"
      "drive:/dev/sdb:2048:1000\t/s/5/\tFast_5\t0\t0";  // the last line without its end
  const std::vector<ScanPointer> pointers = ParseScanPointers(text);
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0].key, "image:/a.img");
  EXPECT_EQ(pointers[0].imageTime, 20u);
  EXPECT_EQ(pointers[1].folder, "/s/5/");
  EXPECT_EQ(ParseScanPointers(EncodeScanPointers(pointers)), pointers);
}

// Twelve processes remember a source each at the same moment: every one is there after.
TEST(ScanPointersTest, SourcesRememberedTogetherAreAllKept) {
  constexpr int kProcesses = 12;
  const std::string folder = ScanFolderIndex::Instance().BaseFolder() + "/1/";
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char go = 0;
      (void)::read(start[0], &go, 1);  // returns when the parent closes its end: all start together
      Source source;
      source.imagePath = "/nonexistent/card" + std::to_string(i) + ".img";
      ::_exit(ScanRegistry::RememberFastScan(source, folder, "Fast_" + std::to_string(i)) == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text;
  ASSERT_EQ(ReadWholeFile(ScanRegistry::PointerFilePath(), text, 1 << 20), 0);
  std::set<std::string> keys;
  for (const ScanPointer& p : ParseScanPointers(text)) keys.insert(p.key);
  for (int i = 0; i < kProcesses; ++i) EXPECT_EQ(keys.count("image:/nonexistent/card" + std::to_string(i) + ".img"), 1u) << i;
}

}  // namespace
}  // namespace palisade::session
