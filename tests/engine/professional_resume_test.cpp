// Durable progress of the professional scan: a scan process killed outright (SIGKILL, no chance to
// save) at a chosen report, a clean stop, another kill and a last resume give exactly the files of
// one uninterrupted scan, none of them twice.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/pass/professional_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ShellQuote;

std::string Fixture(const std::string& name) { return test::SourceDir() + "/tests/fixtures/carving/" + name; }

// A FAT16 card quick-formatted over its photos (the sector pass rebuilds their folder), with 400
// pictures no entry names further on, so that well over one batch of carved records lies between
// the stops below.
std::string FormattedCard() {
  return test::CachedFixture("pro-resume-card.img", [](const std::string& path) {
    const std::string img = ShellQuote(path);
    const std::string m = " -i " + img + " ";
    std::string commands = "truncate -s 16M " + img + " && mkfs.vfat -F 16 -s 4 " + img + " >/dev/null && mmd" + m +
                           "::/DCIM && mmd" + m + "::/DCIM/100CANON";
    for (const char* file : {"exif.jpg", "jfif.jpg", "image.png", "image.bmp"}) {
      commands += " && mcopy" + m + ShellQuote(Fixture(file)) + " ::/DCIM/100CANON/";
    }
    commands += " && mkfs.vfat -F 16 -s 4 " + img + " >/dev/null";
    if (test::RunCommand(commands) != 0) return false;
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
    const std::vector<std::uint8_t> gif = test::ReadFileBytes(Fixture("image.gif"));
    if (bytes.empty() || gif.empty()) return false;
    for (std::size_t i = 0; i < 400; ++i) {
      std::copy(gif.begin(), gif.end(), bytes.begin() + static_cast<std::ptrdiff_t>((12000 + i * 16) * 512));
    }
    return test::WriteFileBytes(path, bytes);
  });
}

using Row = std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, std::string, bool>;

std::map<Row, int> Result(pass::CProfessionalRecovery& engine) {
  std::map<Row, int> rows;
  EXPECT_EQ(engine.ForEachRecord([&](const FoundFileRecord& r) {
    ++rows[Row(static_cast<std::uint32_t>(r.engineKind), r.entrySector, r.size, std::string(r.Name()), r.IsFolder())];
    return 0;
  }),
            0);
  return rows;
}

// Stops (cleanly, or by killing the whole process) once the pass has done that many sectors.
struct Stopper {
  std::uint64_t atSectors = 0;
  bool kill = false;
  static std::int32_t Callback(void* user, std::int32_t, std::int32_t scale, std::uint32_t, std::uint64_t done,
                               std::uint64_t, std::uint64_t, std::int32_t) {
    const auto* self = static_cast<Stopper*>(user);
    if (scale != 90 || self->atSectors == 0 || done < self->atSectors) return 0;
    if (self->kill) ::raise(SIGKILL);
    return ScanCancelled;
  }
};

// One scan run over the image in baseFolder, as its own process that a kill ends.
void RunScanProcess(const std::string& image, const std::string& baseFolder, Stopper stopper) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScanFolderIndex::UseBaseFolder(baseFolder);
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    if (engine.OpenImage(image, 1) != 0) ::_exit(2);
    engine.SetCheckpointInterval(std::chrono::milliseconds(0));
    engine.SetCallbacks(Stopper::Callback, &stopper, 100);
    const std::int32_t rc = engine.Scan(nullptr);
    ::_exit(rc == 0 || rc == ScanCancelled ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (stopper.kill) {
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the scan ended before its kill";
  } else {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(ProResume, KilledStoppedAndKilledAgainTheScanEndsWithTheFilesOfOneUninterruptedScan) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = FormattedCard();
  ASSERT_FALSE(image.empty());
  test::TempDir dir;

  const std::string whole = dir.File("whole");
  RunScanProcess(image, whole, Stopper{});
  ScanFolderIndex::UseBaseFolder(whole);
  std::map<Row, int> expected;
  {
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(image, 1), 0);
    ASSERT_EQ(engine.ReopenSavedScan(), 0);
    expected = Result(engine);
  }
  std::size_t carved = 0;
  for (const auto& [row, times] : expected) carved += std::get<0>(row) == 4 ? 1 : 0;
  ASSERT_GE(carved, 400u);

  const std::string broken = dir.File("broken");
  RunScanProcess(image, broken, Stopper{6400, true});
  {
    // The killed first scan left its position behind.
    ScanFolderIndex::UseBaseFolder(broken);
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(image, 1), 0);
    EXPECT_TRUE(engine.Resuming());
    EXPECT_GE(engine.SavedPosition().sectorsDone, 6000u);
  }
  RunScanProcess(image, broken, Stopper{9000, false});
  RunScanProcess(image, broken, Stopper{15400, true});
  RunScanProcess(image, broken, Stopper{});
  ScanFolderIndex::UseBaseFolder(broken);
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  ASSERT_EQ(engine.ReopenSavedScan(), 0);
  const std::map<Row, int> got = Result(engine);
  for (const auto& [row, times] : got) EXPECT_EQ(times, 1) << std::get<3>(row) << " at " << std::get<1>(row);
  EXPECT_EQ(got, expected);
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

// Saved state is outside input: a position far beyond the volume and a record claiming 2^63 bytes
// are clipped to the volume, so the resume ends and no copy runs past the volume's end.
TEST(ProResume, SavedStateIsClippedToTheVolume) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  const std::string image = FormattedCard();
  ASSERT_FALSE(image.empty());
  test::TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  std::string folder;
  std::uint64_t volumeBytes = 0;
  {
    pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(image, 1), 0);
    ASSERT_EQ(engine.Scan(nullptr), 0);
    folder = ScanFolderIndex::Instance().GetScanFolder();
    volumeBytes = engine.VolumeSectorCount() * engine.BytesPerSector();
  }
  // The first carved record now claims 2^63 bytes.
  std::string carvedLog;
  ASSERT_EQ(ScanFolderIndex::Instance().FindLogInScanFolder("File_Type_", carvedLog, folder), 0);
  std::vector<std::uint8_t> log = test::ReadFileBytes(folder + carvedLog);
  ASSERT_GE(log.size(), kRecordBytes);
  for (int i = 0; i < 8; ++i) log[record_layout::kSize + i] = i == 7 ? 0x80 : 0;
  ASSERT_TRUE(test::WriteFileBytes(folder + carvedLog, log));

  const ResumePosition planted{5, std::uint64_t{1} << 63, std::uint64_t{1} << 62, std::uint64_t{1} << 63, 1};
  ASSERT_EQ(ScanFolderIndex::Instance().SaveScanPosition("", kImageDriveNumber, 0, 32768, planted, folder, image), 0);
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  ASSERT_TRUE(engine.Resuming());
  ASSERT_EQ(engine.Scan(nullptr), 0);
  EXPECT_LE(engine.SavedPosition().sectorsDone, engine.VolumeSectorCount());
  std::size_t files = 0;
  ASSERT_EQ(engine.ForEachFile([&](const FoundFileRecord& r) {
    EXPECT_LE(r.size, volumeBytes) << r.Name();
    return ++files, 0;
  }),
            0);
  EXPECT_GT(files, 0u);
  std::vector<FoundFileRecord> typed;
  ASSERT_EQ(engine.ListByType("*.gif", typed), 0);
  ASSERT_FALSE(typed.empty());
  for (const FoundFileRecord& r : typed) EXPECT_LE(r.size, volumeBytes) << r.Name();
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade
