// The files a running professional scan hands its observer: those the file-system phase found
// come with the sector pass's first report, each file once, each one the finished result holds
// at the same path, no more than the observer wants; a fast scan hands none.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/scan_result.h"
#include "session/scan_run.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

using test::RunCommand;
using test::ShellQuote;

class Collecting final : public ScanObserver {
 public:
  void OnProgress(const ScanProgress& progress) override { m_lastPercent = progress.percent; }
  std::size_t FilesSoFarWanted() override { return wanted > paths.size() ? wanted - paths.size() : 0; }
  void OnFilesSoFar(std::vector<FoundEntry> added) override {
    ++batches;
    percentAtFirst = batches == 1 ? m_lastPercent : percentAtFirst;
    for (const FoundEntry& entry : added) paths.push_back(entry.Path());
  }
  int batches = 0;
  int percentAtFirst = -1;
  std::vector<std::string> paths;
  std::size_t wanted = 1000;

 private:
  int m_lastPercent = 0;
};

TEST(FilesSoFarTest, AScanHandsOutItsFilesWhileItRunsEachOnce) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  test::TempDir dir;
  const std::string image = dir.File("card.img");
  const std::string i = ShellQuote(image);
  const std::string photo = ShellQuote(dir.File("p.jpg"));
  ASSERT_EQ(RunCommand("bash -c " + ShellQuote("set -e; truncate -s 64M " + i + "; mkfs.vfat -F 32 " + i + " >/dev/null; mmd -i " + i +
                                               " ::/DCIM; for n in 1 2 3; do { printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; head -c 20000 "
                                               "/dev/urandom; printf '\\377\\331'; } > " + photo + "; mcopy -i " + i + " " + photo +
                                               " ::/DCIM/IMG_000$n.JPG; done; mdel -i " + i + " ::/DCIM/IMG_0002.JPG; dd if=" + photo +
                                               " of=" + i + " bs=512 seek=100000 conv=notrunc status=none")),
            0);
  Source source;
  ASSERT_EQ(ResolveImageSource(image, std::nullopt, source), "");

  for (const ScanMode mode : {ScanMode::kProfessional, ScanMode::kFast}) {
    SCOPED_TRACE(mode == ScanMode::kFast ? "fast" : "professional");
    std::string error;
    std::unique_ptr<ScanRun> run = ScanRun::Open(source, mode, error);
    ASSERT_NE(run, nullptr) << error;
    Collecting observer;
    ASSERT_EQ(run->Run(observer).end, ScanEnd::kFinished);
    std::unique_ptr<ScanResult> result = run->TakeResult();
    ASSERT_NE(result, nullptr);
    if (mode == ScanMode::kFast) {
      EXPECT_EQ(observer.batches, 0) << "a fast scan has no sector pass to report from";
      continue;
    }
    ASSERT_GE(observer.batches, 1);
    EXPECT_LT(observer.percentAtFirst, 100) << "the first files came only at the end";
    std::map<std::string, int> given;
    for (const std::string& path : observer.paths) ++given[path];
    for (const auto& [path, times] : given) EXPECT_EQ(times, 1) << path << " was handed out " << times << " times";
    // The deleted photo (its first letter lost) came with the first batch, at its folder.
    bool deleted = false;
    for (const auto& [path, times] : given) deleted = deleted || (path.size() > 6 && path.substr(0, 5) == "DCIM/" && path.substr(6) == "MG_0002.JPG");
    EXPECT_TRUE(deleted) << "the deleted photo was not among the files so far";
    std::set<std::string> final;
    for (const FoundEntry& entry : result->FilesOf(std::nullopt)) final.insert(entry.Path());
    for (const auto& [path, times] : given) EXPECT_EQ(final.count(path), 1u) << path << " is not in the finished result";
  }

  // An observer that wants one file gets one, however many the scan holds.
  std::string error;
  std::unique_ptr<ScanRun> again = ScanRun::Open(source, ScanMode::kProfessional, error);
  ASSERT_NE(again, nullptr) << error;
  again->StartOver();
  Collecting one;
  one.wanted = 1;
  ASSERT_EQ(again->Run(one).end, ScanEnd::kFinished);
  EXPECT_EQ(one.paths.size(), 1u);
}

}  // namespace
}  // namespace palisade::session
