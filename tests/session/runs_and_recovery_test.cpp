// Runs and the recovery job over real images: a stop in the middle of a file names and removes the
// half-written copy and counts what was not copied; one run of a source at a time.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "session/recovery_job.h"
#include "session/scan_run.h"
#include "tests/support/quiet_observers.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::QuietScan;

// Stops the job as soon as a copy is part-way.
class StopMidFile final : public RecoveryObserver {
 public:
  void OnProgress(const RecoveryProgress& p) override {
    if (p.filePercent > 0 && p.filePercent < 100) m_stop = true;
  }
  void OnFileDone(const FileOutcome& o) override { done.push_back(o.sourcePath); }
  bool StopRequested() override { return m_stop; }
  std::vector<std::string> done;

 private:
  bool m_stop = false;
};

class SessionRunTest : public ::testing::Test {
 protected:
  // A FAT32 card with a 3 MiB and a small file deleted.
  std::unique_ptr<ScanResult> ScannedCard() {
    const std::string image = m_dir.File("card.img");
    const std::string m = " -i " + ShellQuote(image) + " ";
    for (const std::string& c :
         {"truncate -s 40M " + ShellQuote(image), "mkfs.vfat -F 32 " + ShellQuote(image) + " >/dev/null",
          "head -c 3145728 /dev/urandom > " + ShellQuote(m_dir.File("big")), "echo hello > " + ShellQuote(m_dir.File("small")),
          "mcopy" + m + ShellQuote(m_dir.File("big")) + " '::/Big film.bin'",
          "mcopy" + m + ShellQuote(m_dir.File("small")) + " '::/Small note.txt'",
          "mdel" + m + "'::/Big film.bin' '::/Small note.txt'"}) {
      if (RunCommand(c) != 0) return nullptr;
    }
    std::string error;
    if (!ResolveImageSource(image, std::nullopt, m_source).empty()) return nullptr;
    std::unique_ptr<ScanRun> run = ScanRun::Open(m_source, ScanMode::kFast, error);
    if (run == nullptr) return nullptr;
    QuietScan quiet;
    if (run->Run(quiet).end != ScanEnd::kFinished) return nullptr;
    return run->TakeResult();
  }

  std::vector<FoundEntry> AllFiles(ScanResult& result) {
    std::vector<FoundEntry> files;
    result.VisitFiles(nullptr, [&](const FoundEntry& e) {
      files.push_back(e);
      return true;
    });
    return files;
  }

  static std::string TextOf(const std::string& path) {
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
  }

  test::TempDir m_dir;
  Source m_source;
};

TEST_F(SessionRunTest, AStopMidFileRemovesAndNamesTheHalfWrittenCopy) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  std::unique_ptr<ScanResult> result = ScannedCard();
  ASSERT_NE(result, nullptr);
  std::vector<FoundEntry> files = AllFiles(*result);
  ASSERT_EQ(files.size(), 2u);
  // The big file first, so the stop meets it part-way.
  std::sort(files.begin(), files.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.record.size > b.record.size; });
  RecoveryOptions options;
  options.destination = m_dir.File("out");
  RecoveryJob job(*result, files, options);
  EXPECT_EQ(job.FileCount(), 2u);
  StopMidFile observer;
  const RecoverySummary summary = job.Run(observer);
  EXPECT_TRUE(summary.cancelled);
  EXPECT_EQ(summary.notCopied, 2u);
  EXPECT_EQ(summary.recovered + summary.damaged + summary.failed, 0u);
  EXPECT_TRUE(observer.done.empty());
  ASSERT_FALSE(summary.removedPartial.empty());
  EXPECT_NE(summary.removedPartial.find("Big film.bin"), std::string::npos) << summary.removedPartial;
  struct stat st {};
  EXPECT_NE(::lstat(summary.removedPartial.c_str(), &st), 0) << "the half-written copy is gone";
  EXPECT_EQ(summary.ExitCode(), 130);
  // Nothing but the report (naming no file) is left.
  for (const auto& e : std::filesystem::recursive_directory_iterator(options.destination)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(e.path().filename(), "report.xml") << e.path();
    }
  }
}

// Bytes this process has read so far, by any read call (/proc/self/io's rchar); 0 when not told.
std::uint64_t BytesReadByThisProcess() {
  const std::vector<std::uint8_t> io = test::ReadFileBytes("/proc/self/io");
  const std::string text(io.begin(), io.end());
  const std::size_t at = text.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + 7));
}

// A recovery reads each copied byte once, from the medium: the digest is taken as the bytes are
// written and no copy is read back for it (a random .bin has no format to check).
TEST_F(SessionRunTest, ARecoveryReadsEachCopiedByteOnce) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  std::unique_ptr<ScanResult> result = ScannedCard();
  ASSERT_NE(result, nullptr);
  RecoveryOptions options;
  options.destination = m_dir.File("out");
  options.writeReport = false;
  RecoveryJob job(*result, AllFiles(*result), options);
  struct Quiet final : RecoveryObserver {
    void OnProgress(const RecoveryProgress&) override {}
    void OnFileDone(const FileOutcome& o) override { written += o.bytesWritten; }
    std::uint64_t written = 0;
  } observer;
  const std::uint64_t before = BytesReadByThisProcess();
  if (before == 0) GTEST_SKIP() << "/proc/self/io does not tell the bytes read here";
  const RecoverySummary summary = job.Run(observer);
  const std::uint64_t read = BytesReadByThisProcess() - before;
  EXPECT_EQ(summary.recovered, 2u) << summary.CountsText();
  ASSERT_GE(observer.written, 3145728u);
  // The file system's own tables and the scan's lists are small beside the 3 MiB copied.
  EXPECT_LT(read, observer.written + 256 * 1024) << read << " bytes read for " << observer.written << " written";
}

// The report is written as the files are copied, and takes its name only when whole: a report.xml
// from an earlier recovery into the same folder is left as it was, the new one goes beside it as
// report(1).xml, it names every file, and nothing half-written is left.
TEST_F(SessionRunTest, EverythingStreamsItsReportBesideAnEarlierOne) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = m_dir.File("named.img");
  const std::string m = " -i " + ShellQuote(image) + " ";
  for (const std::string& c :
       {"truncate -s 40M " + ShellQuote(image), "mkfs.vfat -F 32 " + ShellQuote(image) + " >/dev/null",
        "echo '<mine/>' > " + ShellQuote(m_dir.File("r")), "echo hello > " + ShellQuote(m_dir.File("s")),
        "mcopy" + m + ShellQuote(m_dir.File("r")) + " ::/LIST.XML", "mmd" + m + "::/TRIP",
        "mcopy" + m + ShellQuote(m_dir.File("s")) + " ::/TRIP/NOTE.TXT", "mdel" + m + "::/LIST.XML ::/TRIP/NOTE.TXT"}) {
    ASSERT_EQ(RunCommand(c), 0) << c;
  }
  ASSERT_EQ(ResolveImageSource(image, std::nullopt, m_source), "");
  std::string error;
  std::unique_ptr<ScanRun> run = ScanRun::Open(m_source, ScanMode::kFast, error);
  ASSERT_NE(run, nullptr) << error;
  QuietScan quiet;
  ASSERT_EQ(run->Run(quiet).end, ScanEnd::kFinished);
  std::unique_ptr<ScanResult> result = run->TakeResult();
  for (const Layout layout : {Layout::kOriginalFolders, Layout::kCategoryFolders}) {
    RecoveryOptions options;
    options.destination = m_dir.File(layout == Layout::kOriginalFolders ? "kept" : "sorted");
    options.layout = layout;
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(options.destination) + " && echo '<earlier/>' > " +
                         ShellQuote(options.destination + "/report.xml")),
              0);
    RecoveryJob job(*result, Everything{}, options);
    EXPECT_EQ(job.FileCount(), 2u);
    StopMidFile observer;  // both files are a single cluster: no copy is ever part-way
    const RecoverySummary summary = job.Run(observer);
    EXPECT_EQ(summary.recovered, 2u) << summary.CountsText();
    EXPECT_EQ(observer.done.size(), 2u);
    EXPECT_EQ(TextOf(options.destination + "/report.xml"), "<earlier/>\n");
    EXPECT_EQ(summary.reportPath, options.destination + "/report(1).xml");
    const std::string text = TextOf(summary.reportPath);
    EXPECT_NE(text.find("TRIP/_OTE.TXT</filename>"), std::string::npos) << text;
    EXPECT_NE(text.find("<filename>_IST.XML</filename>"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("</dfxml>\n")) << text;
    for (const auto& e : std::filesystem::recursive_directory_iterator(options.destination)) {
      EXPECT_EQ(e.path().filename().string().find(".report"), std::string::npos) << e.path();
    }
  }
}

// Two runs of one source would write the same logs: the second is told the first is running, and
// may start once the first is gone.
// Both faces show one percentage: of a professional scan the share of the sector pass done (the
// file system read before it counts as 0), never moving back, and 100 only at the end.
TEST_F(SessionRunTest, AProfessionalScansPercentIsItsSectorShare) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = m_dir.File("pro.img");
  ASSERT_EQ(RunCommand("truncate -s 16M " + ShellQuote(image) + " && mkfs.vfat " + ShellQuote(image) + " >/dev/null"), 0);
  ASSERT_EQ(ResolveImageSource(image, std::nullopt, m_source), "");
  std::string error;
  std::unique_ptr<ScanRun> run = ScanRun::Open(m_source, ScanMode::kProfessional, error);
  ASSERT_NE(run, nullptr) << error;
  struct Reports final : ScanObserver {
    void OnProgress(const ScanProgress& p) override { seen.push_back(p); }
    std::vector<ScanProgress> seen;
  } reports;
  ASSERT_EQ(run->Run(reports).end, ScanEnd::kFinished);
  ASSERT_GE(reports.seen.size(), 3u);
  int before = 0;
  std::size_t sectorReports = 0;
  for (const ScanProgress& p : reports.seen) {
    EXPECT_GE(p.percent, before);
    before = p.percent;
    if (p.phase == ScanPhase::kSectors && p.sectorsTotal != 0) {
      ++sectorReports;
      EXPECT_EQ(p.percent, static_cast<int>(p.sectorsDone * 100 / p.sectorsTotal)) << p.sectorsDone << "/" << p.sectorsTotal;
    } else {
      EXPECT_EQ(p.percent, 0);
    }
  }
  EXPECT_GT(sectorReports, 1u);
  EXPECT_EQ(reports.seen.back().percent, 100);
}

TEST_F(SessionRunTest, ASecondScanOfTheSameSourceIsToldOneIsRunning) {
  const std::string image = m_dir.File("blank.img");
  ASSERT_EQ(RunCommand("truncate -s 1M " + ShellQuote(image)), 0);
  ASSERT_EQ(ResolveImageSource(image, std::nullopt, m_source), "");
  std::string error;
  std::unique_ptr<ScanRun> first = ScanRun::Open(m_source, ScanMode::kProfessional, error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(ScanRun::Open(m_source, ScanMode::kProfessional, error), nullptr);
  EXPECT_NE(error.find("is running already"), std::string::npos) << error;
  // Another source is not held up.
  Source other;
  ASSERT_EQ(RunCommand("truncate -s 1M " + ShellQuote(m_dir.File("other.img"))), 0);
  ASSERT_EQ(ResolveImageSource(m_dir.File("other.img"), std::nullopt, other), "");
  EXPECT_NE(ScanRun::Open(other, ScanMode::kProfessional, error), nullptr) << error;
  first.reset();
  EXPECT_NE(ScanRun::Open(m_source, ScanMode::kProfessional, error), nullptr) << error;
}

// Two images of partitioned disks, each a "drive 0" of its own: resolving the second must not make
// a scan of the first read the second (a front end may hold both at once).
TEST_F(SessionRunTest, EachDiskImageIsReadAsItsOwnDrive) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("sfdisk");
  Source sources[2];
  for (int i = 0; i < 2; ++i) {
    const std::string disk = m_dir.File("disk" + std::to_string(i) + ".img");
    const std::string d = ShellQuote(disk);
    const std::string volume = ShellQuote(disk + "@@" + std::to_string(2048 * 512));
    const std::string note = ShellQuote(m_dir.File("note"));
    for (const std::string& c : {"truncate -s 40M " + d, "printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q " + d,
                                 "mkfs.vfat -F 32 --offset 2048 " + d + " >/dev/null 2>&1",
                                 "echo disk" + std::to_string(i) + " > " + note,
                                 "mcopy -i " + volume + " " + note + " '::/Note of disk " + std::to_string(i) + ".txt'",
                                 "mdel -i " + volume + " '::/Note of disk " + std::to_string(i) + ".txt'"}) {
      ASSERT_EQ(RunCommand(c), 0) << c;
    }
    ASSERT_EQ(ResolveImageSource(disk, std::nullopt, sources[i]), "");
    EXPECT_TRUE(sources[i].diskImage);
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::string error;
    std::unique_ptr<ScanRun> run = ScanRun::Open(sources[i], ScanMode::kFast, error);
    ASSERT_NE(run, nullptr) << error;
    QuietScan quiet;
    ASSERT_EQ(run->Run(quiet).end, ScanEnd::kFinished);
    std::unique_ptr<ScanResult> result = run->TakeResult();
    std::vector<FoundEntry> files = AllFiles(*result);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].record.Name(), "Note of disk " + std::to_string(i) + ".txt");
  }
}

}  // namespace
}  // namespace palisade::session
