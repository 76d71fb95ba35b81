// A session opens its medium once: resolving a volume of a partitioned disk image, its
// professional scan (the fast engine, the professional FAT, exFAT and NTFS searches and the
// carver), the recovery of everything found, and reopening the saved scans later all read the
// image through the one descriptor the source holds.

#include <gtest/gtest.h>

#include <string>

#include "session/recovery_job.h"
#include "session/scan_run.h"
#include "storage/medium.h"
#include "tests/support/quiet_observers.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::QuietScan;
using test::QuietRecovery;

TEST(OneMediumTest, AVolumeOfADiskImageIsOpenedOnceForScanRecoveryAndReopening) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("sfdisk");
  test::TempDir dir;
  const std::string disk = dir.File("disk.img");
  const std::string d = ShellQuote(disk);
  const std::string second = ShellQuote(disk + "@@" + std::to_string(20480 * 512));
  const std::string note = ShellQuote(dir.File("note"));
  for (const std::string& c :
       {"truncate -s 40M " + d,
        "printf 'label: dos\nstart=2048, size=18432, type=6\nstart=20480, type=6\n' | sfdisk -q " + d,
        "mkfs.vfat -F 16 --offset 2048 " + d + " 9216 >/dev/null 2>&1",
        "mkfs.vfat -F 16 --offset 20480 " + d + " >/dev/null 2>&1", "echo kept > " + note,
        "mcopy -i " + second + " " + note + " ::/NOTE.TXT", "mcopy -i " + second + " " + note + " ::/GONE.TXT",
        "mdel -i " + second + " ::/GONE.TXT"}) {
    ASSERT_EQ(RunCommand(c), 0) << c;
  }
  const std::uint64_t before = MediumOpenCount();
  Source source;
  ASSERT_EQ(ResolveImageSource(disk, 2u, source), "");
  ASSERT_TRUE(source.diskImage);
  ASSERT_EQ(source.firstSector, 20480u);
  for (const ScanMode mode : {ScanMode::kFast, ScanMode::kProfessional}) {
    SCOPED_TRACE(mode == ScanMode::kFast ? "fast" : "professional");
    std::string error;
    std::unique_ptr<ScanRun> run = ScanRun::Open(source, mode, error);
    ASSERT_NE(run, nullptr) << error;
    QuietScan quiet;
    ASSERT_EQ(run->Run(quiet).end, ScanEnd::kFinished);
    std::unique_ptr<ScanResult> result = run->TakeResult();
    RecoveryOptions options;
    options.destination = dir.File(mode == ScanMode::kFast ? "fast" : "pro");
    options.layout = Layout::kOriginalFolders;
    RecoveryJob job(*result, Everything{}, options);
    QuietRecovery observer;
    const RecoverySummary summary = job.Run(observer);
    EXPECT_GE(summary.recovered, 1u) << summary.CountsText();
    EXPECT_EQ(test::ReadFileBytes(options.destination + "/_ONE.TXT").size(), 5u);
    EXPECT_NE(OpenSavedResult(source, mode, error), nullptr) << error;
  }
  EXPECT_EQ(MediumOpenCount() - before, 1u);
}

}  // namespace
}  // namespace palisade::session
