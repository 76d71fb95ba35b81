// The recover command through its window, on a real scan: ticked files land byte for byte as the
// CLI recovers them, a second run makes "name(1).ext", a name without a dot goes to others/, a
// failing file is listed red at the top, the guard question for a destination on the card, and a
// stop that holds the copy while it asks.

#include <sys/mount.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/ui/results_card.h"
#include "tests/ui/ui_test_main.h"
#include "ui/kit/controls.h"
#include "ui/kit/list_ui.h"
#include "ui/recovery/recover_process_wnd.h"
#include "ui/recovery/recovery_flow.h"
#include "ui/results/found_files.h"
#include "ui/texts.h"

namespace palisade::ui::test {
namespace {

using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;

QString Label(CRecoverProcessWnd& window, const char* name) {
  auto* label = window.FindControlAs<LabelUI>(QString::fromLatin1(name));
  return label != nullptr ? label->Text() : QString();
}

class RecoveryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PALISADE_REQUIRE_TOOL("mkfs.vfat");
    PALISADE_REQUIRE_TOOL("mcopy");
    App();
    ASSERT_TRUE(card.Make());
    files = std::make_unique<results::FoundFiles>(*card.result, ticks);
  }

  void Tick(const std::string& name) {
    for (std::uint32_t i = 0; i < files->Files().size(); ++i) {
      if (files->Files()[i].record.Name() == name) files->SetTicked(i, true);
    }
  }

  // Runs the command into destination; the window is waited for, drawn when shot is given, and
  // closed with Finish.
  int Recover(const std::string& destination, bool keepFolders = false, const std::string& shot = "",
              QWidget* owner = nullptr) {
    RecoveryFlow flow(nullptr, *card.result, [this](session::Layout l) { return files->RecoveryItems(l); }, false);
    flow.chooseDestination = [&](const QString&, bool) {
      return std::optional<DestinationChoice>(DestinationChoice{QString::fromStdString(destination), keepFolders});
    };
    flow.ask = [this](int, const QString& message) {
      asked.push_back(message);
      return 2;
    };
    flow.runWindow = [&](CRecoverProcessWnd& window) {
      window.askStop = [this](const QString&) {
        ++stopQuestions;
        return 2;
      };
      EXPECT_TRUE(window.CreateAndCentre(owner, kRecoverWidth, kRecoverHeight));
      QTimer::singleShot(0, &window, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.Finished(); }, 20000));
        windowCentre = window.frameGeometry().center();
        finishedLabels = {Label(window, "current"), Label(window, "recovered"), Label(window, "percent")};
        if (auto* list = window.FindControlAs<ListUI>("DetailList")) {
          detailRows.clear();
          for (int r = 0; r < list->GetCount(); ++r) {
            detailRows.push_back({list->GetItemAt(r)->ColumnText(0), list->GetItemAt(r)->ColumnText(1),
                                  list->GetItemAt(r)->TextColor()});
          }
        }
        if (!shot.empty()) {
          const std::string folder = palisade::test::BinaryDir() + "/screenshots";
          std::filesystem::create_directories(folder);
          EXPECT_TRUE(window.grab().toImage().save(QString::fromStdString(folder + "/" + shot)));
        }
        // The job has ended: the close button closes without a question.
        window.FindControlAs<QAbstractButton>("closebtn")->click();
      });
      return window.ShowModally();
    };
    return flow.Run();
  }

  struct Row {
    QString path;
    QString status;
    QColor color;
  };

  ShippedTexts texts;
  ResultsCard card;
  session::TickSet ticks;
  std::unique_ptr<results::FoundFiles> files;
  std::vector<QString> asked;
  int stopQuestions = 0;
  std::vector<QString> finishedLabels;
  std::vector<Row> detailRows;
  QPoint windowCentre;
};

TEST_F(RecoveryWindowTest, TickedFilesLandAsTheCliRecoversThemAndASecondRunNumbersThem) {
  Tick("Beach Day.jpg");
  Tick("_EADME");
  const std::string out = card.dir.File("out");
  ASSERT_EQ(Recover(out, false, "RecoverProcessWnd_done.png"), 1);
  EXPECT_EQ(stopQuestions, 0);
  EXPECT_TRUE(asked.empty());
  const auto beach = ReadFileBytes(out + "/photo/Beach Day.jpg");
  EXPECT_FALSE(beach.empty());
  EXPECT_TRUE(beach == ReadFileBytes(card.dir.File("beach.jpg")));
  // No dot, no type: others/.
  EXPECT_TRUE(ReadFileBytes(out + "/others/_EADME") == ReadFileBytes(card.dir.File("readme")));
  struct stat st {};
  EXPECT_EQ(::stat((out + "/report.xml").c_str(), &st), 0) << "the report is written";
  ASSERT_EQ(finishedLabels.size(), 3u);
  EXPECT_EQ(finishedLabels[1], "Processed 2 of 2 files: 2 recovered, 0 damaged, 0 failed");
  EXPECT_EQ(finishedLabels[2], "Recovered: 100%");
  EXPECT_EQ(finishedLabels[0], "2 recovered, 0 damaged, 0 failed");
  ASSERT_EQ(detailRows.size(), 2u);
  EXPECT_EQ(detailRows[0].status, "Recovered");

  // The CLI's copy of the same files is the same.
  const std::string cli = card.dir.File("cli");
  ASSERT_EQ(RunCommand(card.Cli("recover " + ShellQuote(card.image) + " --fast 'DCIM/Holiday Pics/Beach Day.jpg' '_EADME' --to " +
                                ShellQuote(cli) + " >/dev/null")),
            0);
  EXPECT_TRUE(ReadFileBytes(cli + "/photo/Beach Day.jpg") == beach);
  EXPECT_TRUE(ReadFileBytes(cli + "/others/_EADME") == ReadFileBytes(out + "/others/_EADME"));

  // Again into the same folder: nothing is overwritten.
  ASSERT_EQ(Recover(out), 1);
  EXPECT_TRUE(ReadFileBytes(out + "/photo/Beach Day(1).jpg") == beach);
  EXPECT_TRUE(ReadFileBytes(out + "/photo/Beach Day.jpg") == beach);
}

// A copy whose structure breaks is damaged: both count lines say so, its row is orange with why,
// and the window, grown for the details, stays centred over its owner's window (the owner being
// a widget inside it, as the results page is).
TEST_F(RecoveryWindowTest, ADamagedCopyIsNotCountedAsRecoveredAndTheWindowStaysOverItsOwner) {
  // The photo's second half on the card becomes noise after the scan.
  const std::vector<std::uint8_t> photo = ReadFileBytes(card.dir.File("beach.jpg"));
  std::vector<std::uint8_t> image = ReadFileBytes(card.image);
  ASSERT_GT(photo.size(), 4096u);
  const auto at = std::search(image.begin(), image.end(), photo.begin(), photo.begin() + 4096);
  ASSERT_NE(at, image.end());
  std::uint32_t noise = 12345;
  for (auto it = at + static_cast<std::ptrdiff_t>(photo.size() / 2); it != at + static_cast<std::ptrdiff_t>(photo.size()); ++it) {
    noise = noise * 1103515245u + 12345u;
    *it = static_cast<std::uint8_t>(noise >> 16);
  }
  ASSERT_TRUE(palisade::test::WriteFileBytes(card.image, image));
  Tick("Beach Day.jpg");
  Tick("_EADME");

  QWidget page;
  page.setGeometry(200, 120, 1000, 650);
  auto* inner = new QWidget(&page);
  inner->setGeometry(600, 300, 300, 200);
  page.show();
  ASSERT_EQ(Recover(card.dir.File("out"), false, "", inner), 1);
  EXPECT_EQ(finishedLabels[0], "1 recovered, 1 damaged, 0 failed");
  EXPECT_EQ(finishedLabels[1], "Processed 2 of 2 files: 1 recovered, 1 damaged, 0 failed");
  ASSERT_EQ(detailRows.size(), 2u);
  const auto damaged = std::find_if(detailRows.begin(), detailRows.end(), [](const Row& r) { return r.status.startsWith("Damaged: "); });
  ASSERT_NE(damaged, detailRows.end());
  EXPECT_TRUE(damaged->path.contains("Beach Day.jpg")) << damaged->path.toStdString();
  EXPECT_LE((windowCentre - page.frameGeometry().center()).manhattanLength(), 2)
      << windowCentre.x() << "," << windowCentre.y();
}

TEST_F(RecoveryWindowTest, KeepingFoldersRecreatesTheCardsTree) {
  files->SetFolderTicked(files->Files()[0], false);  // no effect on a file: the entry is not a folder's
  std::vector<session::FoundEntry> root;
  ASSERT_EQ(card.result->ListFolder(nullptr, root), 0);
  for (const session::FoundEntry& e : root) {
    if (e.record.IsFolder() && e.record.Name() == "DCIM") files->SetFolderTicked(e, true);
  }
  const std::string out = card.dir.File("kept");
  ASSERT_EQ(Recover(out, true), 1);
  EXPECT_TRUE(ReadFileBytes(out + "/DCIM/Holiday Pics/Beach Day.jpg") == ReadFileBytes(card.dir.File("beach.jpg")));
  EXPECT_TRUE(ReadFileBytes(out + "/DCIM/Holiday Pics/Sunset.JPEG") == ReadFileBytes(card.dir.File("sunset.jpg")));
  EXPECT_EQ(finishedLabels[1], "Processed 2 of 2 files: 2 recovered, 0 damaged, 0 failed");
}

TEST_F(RecoveryWindowTest, AFailingFileIsListedRedOnTopAndTheOthersGoOn) {
  Tick("Beach Day.jpg");
  Tick("_EADME");
  const std::string out = card.dir.File("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  // A file where the photo folder should be: the photo cannot be written.
  ASSERT_TRUE(palisade::test::WriteFileBytes(out + "/photo", {'x'}));
  ASSERT_EQ(Recover(out, false, "RecoverProcessWnd_failed.png"), 1);
  EXPECT_EQ(finishedLabels[1], "Processed 2 of 2 files: 1 recovered, 0 damaged, 1 failed");
  ASSERT_EQ(detailRows.size(), 2u);
  EXPECT_TRUE(detailRows[0].path.contains("Beach Day.jpg")) << detailRows[0].path.toStdString();
  EXPECT_EQ(detailRows[0].color, QColor(0xFF, 0, 0));
  EXPECT_NE(detailRows[0].status, "Recovered");
  EXPECT_EQ(detailRows[1].status, "Recovered");
  EXPECT_TRUE(ReadFileBytes(out + "/others/_EADME") == ReadFileBytes(card.dir.File("readme")));
}

TEST_F(RecoveryWindowTest, ADestinationOnTheCardAsksFirstAndAnUnusableOneIsAskedAgain) {
  Tick("Beach Day.jpg");
  // A file is no folder: the step comes back with the reason.
  const std::string plain = card.dir.File("plain");
  ASSERT_TRUE(palisade::test::WriteFileBytes(plain, {'x'}));
  RecoveryFlow flow(nullptr, *card.result, [this](session::Layout l) { return files->RecoveryItems(l); }, false);
  std::vector<QString> problems;
  flow.chooseDestination = [&](const QString& problem, bool) -> std::optional<DestinationChoice> {
    problems.push_back(problem);
    if (problems.size() == 1) return DestinationChoice{QString::fromStdString(plain), false};
    return std::nullopt;
  };
  bool windowMade = false;
  flow.runWindow = [&](CRecoverProcessWnd&) {
    windowMade = true;
    return 1;
  };
  EXPECT_EQ(flow.Run(), 0);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_TRUE(problems[1].contains("not a folder")) << problems[1].toStdString();
  EXPECT_FALSE(windowMade);

  // An NTFS volume mounted through ntfs-3g: a folder inside the mount is on the volume being
  // recovered, which the mount table alone tells.
  PALISADE_REQUIRE_TOOL("mkntfs");
  PALISADE_REQUIRE_TOOL("ntfs-3g");
  const std::string ntfs = card.dir.File("ntfs.img");
  const std::string mountPoint = card.dir.File("mnt");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  ASSERT_EQ(RunCommand("truncate -s 16M " + ShellQuote(ntfs) + " && mkntfs -F -q " + ShellQuote(ntfs) + " >/dev/null 2>&1"), 0);
  session::Source source;
  ASSERT_EQ(session::ResolveImageSource(ntfs, std::nullopt, source), "");
  std::string error;
  std::unique_ptr<session::ScanRun> run = session::ScanRun::Open(source, session::ScanMode::kFast, error);
  ASSERT_NE(run, nullptr) << error;
  QuietScan quiet;
  ASSERT_EQ(run->Run(quiet).end, session::ScanEnd::kFinished);
  std::unique_ptr<session::ScanResult> ntfsResult = run->TakeResult();
  ASSERT_NE(ntfsResult, nullptr);
  if (RunCommand("ntfs-3g " + ShellQuote(ntfs) + " " + ShellQuote(mountPoint) + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot mount through FUSE here";
  }
  RecoveryFlow guarded(nullptr, *ntfsResult, [](session::Layout) { return std::vector<session::FoundEntry>(); }, false);
  guarded.chooseDestination = [&](const QString&, bool) {
    return std::optional<DestinationChoice>(DestinationChoice{QString::fromStdString(mountPoint + "/rescued"), false});
  };
  std::vector<QString> questions;
  guarded.ask = [&](int, const QString& message) {
    questions.push_back(message);
    return 2;  // no
  };
  guarded.runWindow = flow.runWindow;
  EXPECT_EQ(guarded.Run(), 0);
  struct stat st {};
  const bool made = ::stat((mountPoint + "/rescued").c_str(), &st) == 0;
  (void)RunCommand("fusermount -u " + ShellQuote(mountPoint) + " 2>/dev/null || umount " + ShellQuote(mountPoint));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], MessageText("MSG0805"));
  EXPECT_FALSE(windowMade);
  EXPECT_FALSE(made) << "nothing is written to the volume when the answer is no";
}

// The stop question holds the copy: while it is open the next file does not start; a yes stops
// the job and closes the window with 2, keeping what was copied.
TEST_F(RecoveryWindowTest, StopAsksWithTheCopyHeldAndAYesStopsIt) {
  std::vector<session::FoundEntry> items;
  for (const session::FoundEntry& e : files->Files()) items.push_back(e);
  ASSERT_GE(items.size(), 3u);
  session::RecoveryOptions options;
  options.destination = card.dir.File("stopped");
  std::atomic<int> checked{0};
  std::atomic<bool> release{false};
  // Called on the worker after each copy: the first one waits for the test.
  options.formatCheck = [&](const std::string&, const FoundFileRecord&) {
    if (++checked == 1) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::string();
  };
  auto* window = new CRecoverProcessWnd(*card.result, items, options);
  int checkedWhileAsked = -1;
  window->askStop = [&](const QString& question) {
    EXPECT_EQ(question, MessageText("MSG1103"));
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    checkedWhileAsked = checked;
    return 1;
  };
  ASSERT_TRUE(window->CreateAndCentre(nullptr, kRecoverWidth, kRecoverHeight));
  QTimer::singleShot(0, window, [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked.load() == 1; }, 10000));
    // Stop by keyboard: the window opens with the keyboard on it.
    auto* cancel = window->FindControlAs<QAbstractButton>("CancelBtn");
    EXPECT_EQ(window->focusWidget(), cancel);
    QTest::keyClick(cancel, Qt::Key_Space);
  });
  EXPECT_EQ(window->ShowModally(), 2);
  EXPECT_EQ(checkedWhileAsked, 1) << "no further file was copied while the question was open";
  EXPECT_TRUE(window->Summary().cancelled);
  EXPECT_GE(window->Summary().notCopied, 1u);
  EXPECT_LE(window->Summary().recovered, 1u);
  window->DestroySelf();
}

// What the window says once the job ended: the counts add up to the files chosen, files not
// copied keep the bar under 100 %, and a full destination is named.
TEST(RecoveryTextsTest, TheFinishedWindowsCountsAddUpToTheFilesChosen) {
  App();
  ShippedTexts texts;
  struct Case {
    std::uint64_t recovered, damaged, failed, notCopied;
    bool full;
    int percent;
    const char* processed;
    const char* summary;
  };
  const Case cases[] = {
      {20, 0, 0, 0, false, 100, "Processed 20 of 20 files: 20 recovered, 0 damaged, 0 failed", "20 recovered, 0 damaged, 0 failed"},
      {17, 2, 1, 0, false, 100, "Processed 20 of 20 files: 17 recovered, 2 damaged, 1 failed", "17 recovered, 2 damaged, 1 failed"},
      {3, 1, 0, 16, true, 20, "Processed 4 of 20 files: 3 recovered, 1 damaged, 0 failed",
       "3 recovered, 1 damaged, 0 failed, 16 not copied The destination is full."},
  };
  for (const Case& c : cases) {
    session::RecoverySummary summary;
    summary.recovered = c.recovered;
    summary.damaged = c.damaged;
    summary.failed = c.failed;
    summary.notCopied = c.notCopied;
    summary.destinationFull = c.full;
    const auto shown = CRecoverProcessWnd::FinishedTextsOf(summary, 20);
    EXPECT_EQ(shown.percent, c.percent) << c.summary;
    EXPECT_EQ(shown.percentLabel, QStringLiteral("Recovered: %1%").arg(c.percent));
    EXPECT_EQ(shown.processed, c.processed);
    EXPECT_EQ(shown.summary, c.summary);
  }
}

// The destination offered is a new folder of its own, never the home folder itself, and a second
// recovery the same day gets another.
TEST(RecoveryTextsTest, TheOfferedDestinationIsANewFolderOfItsOwn) {
  App();
  ShippedTexts texts;
  palisade::test::TempDir home;
  palisade::test::ScopedEnv homeEnv("HOME", home.path());
  session::Source source;
  source.displayName = "card.img";
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  const QString first = DefaultDestination(source);
  EXPECT_EQ(first, QString::fromStdString(home.path()) + "/Recovered files/card.img " + today);
  ASSERT_TRUE(QDir().mkpath(first));
  EXPECT_EQ(DefaultDestination(source), first + " (2)");
  RecoveryDestinationDialog dialog(nullptr, false, DefaultDestination(source));
  EXPECT_EQ(dialog.FolderField()->text(), first + " (2)");
}

}  // namespace
}  // namespace palisade::ui::test
