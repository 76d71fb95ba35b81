// The results page's "Thumbnails" switch over a card scanned by the real engine: the grid shows
// the list's photos, ticks are one set in both, a photo that does not decode is marked damaged,
// and the scan's folder caches the pictures for the next view.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <filesystem>

#include <gtest/gtest.h>

#include "preview/results_thumbnails.h"
#include "preview/thumbnail_grid_ui.h"
#include "session/scan_registry.h"
#include "session/scan_run.h"
#include "shell/language_store.h"
#include "tests/support/test_support.h"
#include "ui/results/results_view.h"
#include "ui/texts.h"

namespace palisade::preview {
namespace {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::TempDir;
using ui::results::ResultsView;
using State = CThumbnailGridUI::State;

class Quiet final : public session::ScanObserver {
 public:
  void OnProgress(const session::ScanProgress&) override {}
};

std::string Carving(const std::string& name) { return palisade::test::SourceDir() + "/tests/fixtures/carving/" + name; }

// DCIM holds three photos and a note, all deleted; the first photo was cut short when written, so
// it holds its header and no picture.
struct PhotoCard {
  TempDir dir;
  session::Source source;
  std::unique_ptr<session::ScanResult> result;

  bool Make(session::ScanMode mode = session::ScanMode::kFast) {
    const std::string image = dir.File("card.img");
    const std::string m = " -i " + ShellQuote(image) + " ";
    const std::string exif = ShellQuote(Carving("exif.jpg")), jfif = ShellQuote(Carving("jfif.jpg"));
    for (const std::string& c : std::vector<std::string>{
             "truncate -s 8M " + ShellQuote(image), "mkfs.vfat -F 16 -s 1 " + ShellQuote(image) + " >/dev/null",
             "head -c 200 " + jfif + " > " + ShellQuote(dir.File("cut.jpg")),
             "mmd" + m + "::/DCIM", "mcopy" + m + ShellQuote(dir.File("cut.jpg")) + " ::/DCIM/IMG_0001.JPG",
             "mcopy" + m + exif + " ::/DCIM/IMG_0002.JPG", "mcopy" + m + jfif + " ::/DCIM/IMG_0003.JPG",
             "printf 'camera note\\n' > " + ShellQuote(dir.File("note.txt")),
             "mcopy" + m + ShellQuote(dir.File("note.txt")) + " ::/DCIM/NOTE.TXT",
             "mdel" + m + "::/DCIM/IMG_0001.JPG ::/DCIM/IMG_0002.JPG ::/DCIM/IMG_0003.JPG ::/DCIM/NOTE.TXT"}) {
      if (RunCommand(c) != 0) return false;
    }
    if (!session::ResolveImageSource(image, std::nullopt, source).empty()) return false;
    std::string error;
    std::unique_ptr<session::ScanRun> run = session::ScanRun::Open(source, mode, error);
    if (run == nullptr) return false;
    Quiet quiet;
    if (run->Run(quiet).end != session::ScanEnd::kFinished) return false;
    result = run->TakeResult();
    return result != nullptr;
  }
};

QApplication& App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "preview_tests";
  static char* argv[] = {name, nullptr};
  return *new QApplication(argc, argv);
}

bool AllDone(const CThumbnailGridUI& grid) {
  for (std::size_t i = 0; i < grid.Count(); ++i) {
    if (grid.ThumbnailState(i) == State::kPending) return false;
  }
  return true;
}

QString NameOfCell(CResultsThumbnails& thumbnails, ResultsView& view, std::size_t cell) {
  return view.ListModel().index(thumbnails.Rows()[cell], ui::results::kName).data().toString();
}

// The shipped language texts, in use while it lives (the views' texts come from them).
class ShippedLanguage {
 public:
  ShippedLanguage() {
    namespace fs = std::filesystem;
    fs::copy_file(palisade::test::SourceDir() + "/config.ini", m_dir.File("config.ini"));
    fs::copy(palisade::test::SourceDir() + "/Languages", m_dir.File("Languages"), fs::copy_options::recursive);
    m_store = std::make_unique<shell::LanguageStore>(m_dir.File("config.ini"), m_dir.File("Languages/"));
    ui::UseLanguageStore(m_store.get());
  }
  ~ShippedLanguage() { ui::UseLanguageStore(nullptr); }

 private:
  palisade::test::TempDir m_dir;
  std::unique_ptr<shell::LanguageStore> m_store;
};

TEST(ResultsThumbnailsTest, TheGridShowsTheListsPhotosWithTheListsTicksAndCachesThem) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  App();
  ShippedLanguage language;
  PhotoCard card;
  ASSERT_TRUE(card.Make());
  session::TickSet ticks;
  int firstReads = 0;
  {
    ResultsView view(*card.result, ticks);
    view.SetRunsRecovery(false);
    view.resize(1000, 600);
    view.show();
    CResultsThumbnails* thumbnails = AttachResultsThumbnails(view);
    ASSERT_NE(thumbnails, nullptr);
    QAbstractButton* button = thumbnails->Button();
    EXPECT_EQ(button->text(), QStringLiteral("Thumbnails"));
    EXPECT_EQ(button->accessibleName(), button->text());
    auto* stack = view.findChild<QStackedWidget*>(QStringLiteral("FileListViews"));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), view.FileList());

    // The folder view of DCIM: three photos and a note; the grid takes the photos only.
    view.Tabs()->setCurrentIndex(1);
    view.DiskTree()->setCurrentIndex(view.FolderModel().FindPath("DCIM"));
    ASSERT_EQ(view.ListModel().rowCount(), 4);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(stack->currentWidget(), thumbnails->Grid());
    CThumbnailGridUI& grid = *thumbnails->Grid();
    ASSERT_EQ(grid.Count(), 3u);
    ASSERT_TRUE(QTest::qWaitFor([&grid] { return AllDone(grid); }, 10000));
    for (std::size_t cell = 0; cell < grid.Count(); ++cell) {
      const QString name = NameOfCell(*thumbnails, view, cell);
      EXPECT_EQ(grid.ThumbnailState(cell), name.endsWith("0001.JPG") ? State::kDamaged : State::kShown)
          << name.toStdString();
    }
    firstReads = grid.ReadCount();
    EXPECT_EQ(firstReads, 3);

    // A tick in the grid is the list's tick, and one in the list shows in the grid.
    QAbstractItemModel* cells = grid.model();
    cells->setData(cells->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    const int row = thumbnails->Rows()[1];
    EXPECT_EQ(view.ListModel().index(row, ui::results::kCheck).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(view.Files().TickedFiles(), 1u);
    view.ListModel().setData(view.ListModel().index(thumbnails->Rows()[2], ui::results::kCheck), Qt::Checked,
                             Qt::CheckStateRole);
    EXPECT_TRUE(grid.IsTicked(2));
    EXPECT_FALSE(grid.IsTicked(0));
    EXPECT_EQ(ticks.Count(), 2u);

    // The cell made current is the list's current row, which the preview follows.
    grid.setCurrentIndex(cells->index(2, 0));
    EXPECT_EQ(view.FileList()->currentIndex().row(), thumbnails->Rows()[2]);
    // Space ticks the current cell, as it ticks the list's current row.
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_FALSE(grid.IsTicked(2));
    EXPECT_EQ(ticks.Count(), 1u);
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(ticks.Count(), 2u);

    // The name filter narrows the grid as it narrows the list.
    view.Search()->setText(QStringLiteral("0003"));
    ASSERT_EQ(grid.Count(), 1u);
    EXPECT_EQ(NameOfCell(*thumbnails, view, 0), QStringLiteral("_MG_0003.JPG"));
    EXPECT_EQ(grid.IsTicked(0), true);
    view.Search()->clear();

    // Back to the list, which kept its rows.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(stack->currentWidget(), view.FileList());
    EXPECT_EQ(view.ListModel().rowCount(), 4);
    // A tick given in the list while the grid is hidden shows when it comes back.
    view.ListModel().setData(view.ListModel().index(thumbnails->Rows()[0], ui::results::kCheck), Qt::Checked,
                             Qt::CheckStateRole);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(grid.IsTicked(0));
    view.ListModel().setData(view.ListModel().index(thumbnails->Rows()[0], ui::results::kCheck), Qt::Unchecked,
                             Qt::CheckStateRole);
    EXPECT_FALSE(grid.IsTicked(0));
  }
  {
    // A second view of the same scan: the pictures and the damage mark come from the scan folder.
    ResultsView view(*card.result, ticks);
    view.resize(1000, 600);
    view.show();
    CResultsThumbnails* thumbnails = AttachResultsThumbnails(view);
    ASSERT_NE(thumbnails, nullptr);
    view.Tabs()->setCurrentIndex(1);
    view.DiskTree()->setCurrentIndex(view.FolderModel().FindPath("DCIM"));
    thumbnails->SetShown(true);
    CThumbnailGridUI& grid = *thumbnails->Grid();
    ASSERT_TRUE(QTest::qWaitFor([&grid] { return grid.Count() == 3 && AllDone(grid); }, 10000));
    EXPECT_EQ(grid.ReadCount(), 0);
    std::size_t damaged = 0;
    for (std::size_t cell = 0; cell < grid.Count(); ++cell) damaged += grid.ThumbnailState(cell) == State::kDamaged;
    EXPECT_EQ(damaged, 1u);
    // The ticks of the session's set show at once.
    std::size_t ticked = 0;
    for (std::size_t cell = 0; cell < grid.Count(); ++cell) ticked += grid.IsTicked(cell);
    EXPECT_EQ(ticked, 2u);
  }
}

TEST(ResultsThumbnailsTest, AProfessionalScansPicturesGoToItsOwnScanFolder) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  App();
  PhotoCard card;
  ASSERT_TRUE(card.Make(session::ScanMode::kProfessional));
  session::TickSet ticks;
  ResultsView view(*card.result, ticks);
  const std::string folder = ScanFolderOfView(view);
  const std::optional<session::SavedScan> saved = session::ScanRegistry::Find(card.source, session::ScanMode::kProfessional);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(folder, saved->folder);
}

}  // namespace
}  // namespace palisade::preview
