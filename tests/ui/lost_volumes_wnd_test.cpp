// "Search for lost volumes" on the disk page of the real main window: a disk image whose partition
// table was wiped, searched as a listed drive (PALISADE_DRIVES) and as an opened image file; its
// volumes come back as "Lost volume" rows, and each can be scanned and its files listed, twice in
// one run, in English and in German.

#include <QApplication>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui/ui_test_main.h"
#include "tests/ui/window_waits.h"
#include "ui/kit/controls.h"
#include "ui/list_ex_ui.h"
#include "ui/lost_search_process_wnd.h"
#include "ui/main_wnd.h"
#include "ui/menu_window.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::ui::test {
namespace {

using palisade::test::ShellQuote;

// Three volumes (FAT16, FAT32, NTFS) with a kept and a deleted file each, sector 0 zeroed.
std::string WipedDisk() {
  return palisade::test::CachedFixture("ui-lost-mbr3.img", [](const std::string& path) {
    for (const char* tool : {"sfdisk", "mkfs.vfat", "mcopy", "mkntfs", "ntfs-3g"}) {
      if (!palisade::test::HaveTool(tool)) return false;
    }
    const std::string script = palisade::test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    return palisade::test::RunCommand("sh " + ShellQuote(script) + " mbr3 " + ShellQuote(path)) == 0;
  });
}

QString Plain(const QString& markup) { return MarkupToPlainText(markup); }

// A disk with one FAT16 volume in its table and a JPEG in the unallocated space behind it.
std::string DiskWithAGap() {
  return palisade::test::CachedFixture("ui-lost-gap.img", [](const std::string& path) {
    for (const char* tool : {"sfdisk", "mkfs.vfat", "mcopy"}) {
      if (!palisade::test::HaveTool(tool)) return false;
    }
    const std::string script = palisade::test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
    return palisade::test::RunCommand("sh " + ShellQuote(script) + " gap " + ShellQuote(path)) == 0;
  });
}

// Answers every message box with No where it asks (a found volume scanned before is scanned anew;
// Yes while yes is set), else OK, and notes what each said.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CMessageBox*>(top);
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) continue;
        box->setProperty("answered", true);
        if (auto* message = box->FindControlAs<LabelUI>("message")) said.push_back(message->Text());
        auto* no = box->FindControlAs<QAbstractButton>("cancelbtn");
        if (no != nullptr && no->isVisible() && !yes) no->click();
        else if (auto* ok = box->FindControlAs<QAbstractButton>("okbtn")) ok->click();
      }
    });
    m_timer.start();
  }
  std::vector<QString> said;
  bool yes = false;

 private:
  QTimer m_timer;
};

class LostVolumesWndTest : public ::testing::Test {
 protected:
  // The disk the test's drive and image are a copy of; "" when it cannot be made here.
  virtual std::string Disk() { return WipedDisk(); }
  void SetUp() override {
    App();
    m_boxes = std::make_unique<BoxAnswerer>();
    const std::string disk = Disk();
    if (disk.empty()) GTEST_SKIP() << "sfdisk, mkfs.vfat, mtools or ntfs-3g missing";
    // A copy of its own: no other test finds its saved scans.
    m_image = m_dir.File("wiped.img");
    ASSERT_EQ(palisade::test::RunCommand("cp --sparse=always " + ShellQuote(disk) + " " + ShellQuote(m_image)), 0);
    m_drives = std::make_unique<palisade::test::ScopedEnv>("PALISADE_DRIVES", m_image);
    m_window = std::make_unique<CMainWnd>();
    ASSERT_TRUE(m_window->Create());
    m_window->show();
    QCoreApplication::processEvents();
    QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
    ASSERT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
    m_disks = m_window->FindControlAs<CDiskListUI>("DiskList");
    ASSERT_NE(m_disks, nullptr);
  }
  void TearDown() override {
    m_window.reset();
    m_boxes.reset();
  }

  // The "Lost volume" rows under the group row named group: row index by first sector.
  std::map<std::uint64_t, int> LostRows(const QString& group) const {
    std::map<std::uint64_t, int> rows;
    for (int i = 0; i < m_disks->GetCount(); ++i) {
      VolumeEntry* entry = m_window->EntryOfRow(i);
      if (entry == nullptr || !entry->lost) continue;
      CListExUI::Node* node = m_disks->NodeOf(m_disks->GetItemAt(i));
      if (node->parent == nullptr || node->parent->row == nullptr || !node->parent->row->Name().startsWith(group)) continue;
      rows[entry->lost->Found().firstSector] = i;
    }
    return rows;
  }
  // The row whose name ends so (the found rows' names end in what they are: "gap:1", "whole").
  int RowEndingIn(const QString& suffix) const {
    for (int i = 0; i < m_disks->GetCount(); ++i) {
      if (m_disks->GetItemAt(i)->Name().endsWith(suffix)) return i;
    }
    return -1;
  }
  int RowNamed(const QString& prefix) const {
    for (int i = 0; i < m_disks->GetCount(); ++i) {
      if (m_disks->GetItemAt(i)->Name().startsWith(prefix)) return i;
    }
    return -1;
  }
  // Searches from the selected row, watching the search window as it runs.
  void Search(const QString& expectedStage) {
    QString stage, title;
    WhenShown<CLostSearchProcessWnd>([](CLostSearchProcessWnd*) { return true; }, [&](CLostSearchProcessWnd* window) {
      stage = window->FindControl("stage")->property("text").toString();
      title = window->windowTitle();
      if (!m_saved) Save(window, "LostSearchProcessWnd");
      m_saved = true;
    });
    QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnSearchLost"), Qt::LeftButton);
    EXPECT_TRUE(stage.contains(expectedStage)) << stage.toStdString();
    EXPECT_EQ(title, MessageText("MSG1381"));
  }
  // Scans the row and answers with the names of the files the results page lists.
  std::set<QString> ScanRow(int row) {
    m_disks->SelectItem(row);
    QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
    std::set<QString> names;
    for (const auto& entry : m_window->FoundFiles()) {
      names.insert(QString::fromUtf8(entry.record.Name().data(), static_cast<qsizetype>(entry.record.Name().size())).toUpper());
    }
    QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnPrev"), Qt::LeftButton);
    EXPECT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
    return names;
  }

  ShippedTexts m_texts;
  std::unique_ptr<BoxAnswerer> m_boxes;
  palisade::test::TempDir m_dir;
  std::string m_image;
  std::unique_ptr<palisade::test::ScopedEnv> m_drives;
  std::unique_ptr<CMainWnd> m_window;
  CDiskListUI* m_disks = nullptr;
  bool m_saved = false;
};

struct Expected {
  std::uint64_t firstSector;
  const char* fileSystem;
  const char* label;
};
constexpr Expected kWiped[] = {
    {2048, "FAT16", "LOSTFAT16"},
    {43008, "FAT32", "LOSTFAT32"},
    {124928, "NTFS", "LOSTNTFS"},
};

TEST_F(LostVolumesWndTest, AWipedDriveAndImageShowTheirLostVolumesAndEachScansTwice) {
  auto* button = m_window->FindControlAs<ButtonUI>("BtnSearchLost");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), "Search for lost volumes");
  EXPECT_EQ(button->accessibleName(), button->text());

  // The drive of PALISADE_DRIVES and the same disk opened as an image file.
  ASSERT_TRUE(m_window->LoadImage(QString::fromStdString(m_image)));
  struct Place {
    QString group;     // the group row the found volumes go under
    QString selected;  // the row selected for the search
    QString stage;
  };
  const Place places[] = {{"drive:", "drive:", "wiped.img"}, {"ImageFile", "image:", "wiped.img"}};
  for (const Place& place : places) {
    SCOPED_TRACE(place.group.toStdString());
    const int from = RowNamed(place.selected);
    ASSERT_GE(from, 0) << "no row " << place.selected.toStdString();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      m_disks->SelectItem(round == 0 ? from : LostRows(place.group).begin()->second);
      Search(place.stage);
      // A search again replaces the rows of the one before.
      const auto rows = LostRows(place.group);
      ASSERT_EQ(rows.size(), std::size(kWiped));
      if (round == 0 && place.group == "drive:") Save(m_window.get(), "MainWnd_lost_volumes");
      for (const Expected& volume : kWiped) {
        ASSERT_TRUE(rows.count(volume.firstSector)) << volume.firstSector;
        ListElementUI* row = m_disks->GetItemAt(rows.at(volume.firstSector));
        const QString name = Plain(row->ColumnText(0));
        EXPECT_TRUE(name.contains("Lost volume")) << name.toStdString();
        EXPECT_TRUE(name.contains(QString::number(volume.firstSector))) << name.toStdString();
        EXPECT_TRUE(name.contains(volume.label)) << name.toStdString();
        EXPECT_EQ(Plain(row->ColumnText(1)), volume.fileSystem);
        EXPECT_FALSE(Plain(row->ColumnText(2)).isEmpty());
      }
      // The first volume of the round is scanned; its deleted file is listed.
      const Expected& volume = kWiped[round];
      m_disks->SelectItem(rows.at(volume.firstSector));
      auto* label5 = m_window->FindControlAs<LabelUI>("Label5");
      EXPECT_EQ(label5->Text(), "First sector: " + QString::number(volume.firstSector));
      const std::set<QString> names = ScanRow(rows.at(volume.firstSector));
      const bool gone = std::any_of(names.begin(), names.end(), [](const QString& n) { return n.endsWith("ONE.TXT"); });
      EXPECT_TRUE(gone) << volume.fileSystem << ": the deleted file is not listed";
    }
  }
}

TEST_F(LostVolumesWndTest, TheSearchSpeaksGermanInGerman) {
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("German"), 0);
  KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
  QCoreApplication::processEvents();
  auto* button = m_window->FindControlAs<ButtonUI>("BtnSearchLost");
  EXPECT_EQ(button->text(), "Nach verlorenen Volumes suchen");
  EXPECT_EQ(button->accessibleName(), button->text());
  EXPECT_LE(button->sizeHint().width(), button->width());
  m_disks->SelectItem(RowNamed("drive:"));
  Search("wiped.img");
  const auto rows = LostRows("drive:");
  ASSERT_EQ(rows.size(), std::size(kWiped));
  EXPECT_TRUE(Plain(m_disks->GetItemAt(rows.begin()->second)->ColumnText(0)).startsWith("Verlorenes Volume"));
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("English"), 0);
}

}  // namespace
}  // namespace palisade::ui::test

namespace palisade::ui::test {
namespace {

class LostAreasWndTest : public LostVolumesWndTest {
 protected:
  std::string Disk() override { return DiskWithAGap(); }
};

// After a search the unallocated space and the whole disk are rows of their own; each scans, and
// the JPEG in the space is listed; a second search replaces the rows; the texts speak German too.
TEST_F(LostAreasWndTest, TheUnallocatedSpaceAndTheWholeDiskAreRowsThatScan) {
  for (const char* language : {"English", "German", "English"}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(m_texts.Store().SetCurrentLanguage(language), 0);
    KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
    QCoreApplication::processEvents();
    const bool german = std::string(language) == "German";
    const int from = RowEndingIn("gap:1") >= 0 ? RowEndingIn("gap:1") : RowNamed("drive:");
    ASSERT_GE(from, 0);
    m_disks->SelectItem(from);
    Search("wiped.img");
    const int gap = RowEndingIn("gap:1");
    const int whole = RowEndingIn("whole");
    ASSERT_GE(gap, 0);
    ASSERT_GE(whole, 0);
    EXPECT_EQ(RowEndingIn("gap:2"), -1);
    int areaRows = 0;
    for (int i = 0; i < m_disks->GetCount(); ++i) areaRows += m_window->EntryOfRow(i) != nullptr && m_window->EntryOfRow(i)->area;
    EXPECT_EQ(areaRows, 2) << "a search again replaces the rows of the one before";
    const QString gapText = Plain(m_disks->GetItemAt(gap)->ColumnText(0));
    const QString wholeText = Plain(m_disks->GetItemAt(whole)->ColumnText(0));
    EXPECT_EQ(gapText, QString(german ? "Nicht zugeordneter Bereich 1  43008" : "Unallocated space 1  43008"));
    EXPECT_EQ(wholeText, QString(german ? "Ganzer Datenträger" : "Whole disk"));
    EXPECT_FALSE(Plain(m_disks->GetItemAt(gap)->ColumnText(2)).isEmpty());
    EXPECT_FALSE(Plain(m_disks->GetItemAt(whole)->ColumnText(2)).isEmpty());
    m_disks->SelectItem(gap);
    EXPECT_EQ(m_window->FindControlAs<LabelUI>("Label1")->Text(), gapText.section("  ", 0, 0));
    EXPECT_EQ(m_window->FindControlAs<LabelUI>("Label3")->Text(), QString(german ? "Erster Sektor: 43008" : "First sector: 43008"));
    Save(m_window.get(), std::string("MainWnd_lost_areas_") + language);
    // Both reach the JPEG in the space, which the volume's own scan cannot.
    const auto hasJpeg = [](const std::set<QString>& names) {
      return std::any_of(names.begin(), names.end(), [](const QString& n) { return n.endsWith(".JPG"); });
    };
    EXPECT_TRUE(hasJpeg(ScanRow(RowEndingIn("gap:1"))));
    EXPECT_TRUE(hasJpeg(ScanRow(RowEndingIn("whole"))));
    EXPECT_FALSE(hasJpeg(ScanRow(RowNamed("drive:") + 1)));
  }
  // The same disk opened as an image file: its rows go under the image files, and scan the same.
  ASSERT_TRUE(m_window->LoadImage(QString::fromStdString(m_image)));
  m_disks->SelectItem(RowNamed("image:"));
  Search("wiped.img");
  const QString imagePrefix = "lost:image:" + QString::fromStdString(m_image) + ":";
  const int gap = RowNamed(imagePrefix + "gap:1");
  ASSERT_GE(gap, 0);
  EXPECT_GE(RowNamed(imagePrefix + "whole"), 0);
  const std::set<QString> names = ScanRow(gap);
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString& n) { return n.endsWith(".JPG"); }));
}

// A FAT32 volume whose boot sector is gone: its row shows the label its root folder keeps, and its
// scan, read through the backup boot sector, lists its deleted file.
class LostBackupBootWndTest : public LostVolumesWndTest {
 protected:
  std::string Disk() override {
    return palisade::test::CachedFixture("ui-lost-fat32-boot.img", [](const std::string& path) {
      for (const char* tool : {"sfdisk", "mkfs.vfat", "mcopy"}) {
        if (!palisade::test::HaveTool(tool)) return false;
      }
      const std::string script = palisade::test::SourceDir() + "/tests/engine/lost/make_lost_disk.sh";
      return palisade::test::RunCommand("sh " + ShellQuote(script) + " fat32-boot " + ShellQuote(path)) == 0;
    });
  }
};

TEST_F(LostBackupBootWndTest, AVolumeWithoutItsBootSectorShowsItsLabelAndItsFiles) {
  m_disks->SelectItem(RowNamed("drive:"));
  Search("wiped.img");
  const auto rows = LostRows("drive:");
  ASSERT_EQ(rows.size(), 1u);
  const int row = rows.at(2048);
  EXPECT_EQ(Plain(m_disks->GetItemAt(row)->ColumnText(0)), "Lost volume  2048  BACKUPBOOT");
  m_disks->SelectItem(row);
  EXPECT_EQ(m_window->FindControlAs<LabelUI>("Label2")->Text(), "Label: BACKUPBOOT");
  const std::set<QString> names = ScanRow(row);
  EXPECT_TRUE(names.count("_ONE.TXT")) << names.size() << " names";
}

// A disk large enough that the search runs a while: the window shows the time left, and Stop
// (answered Yes) ends the search with nothing listed.
class LostSearchStopTest : public LostVolumesWndTest {
 protected:
  std::string Disk() override {
    const std::string path = m_big.File("big.img");
    const std::string gap = DiskWithAGap();
    if (gap.empty()) return {};
    // The small disk, then sparse zeros to 24 GiB: read fast, but not at once.
    if (palisade::test::RunCommand("cp " + ShellQuote(gap) + " " + ShellQuote(path) + " && truncate -s 24G " +
                                   ShellQuote(path)) != 0) {
      return {};
    }
    return path;
  }
  palisade::test::TempDir m_big;
};

TEST_F(LostSearchStopTest, TheWindowShowsTheTimeLeftAndStopEndsTheSearch) {
  const int drive = RowNamed("drive:");
  ASSERT_GE(drive, 0);
  const int rowsBefore = m_disks->GetCount();
  QString estimating, timeLeft;
  bool stopShown = false;
  WhenShown<CLostSearchProcessWnd>([](CLostSearchProcessWnd*) { return true; }, [&](CLostSearchProcessWnd* window) {
    auto* time = window->FindControlAs<LabelUI>("time");
    ASSERT_NE(time, nullptr);
    estimating = time->Text();
    // Waits inside the search's own loop until an estimate is shown, then stops.
    EXPECT_TRUE(WaitFor([&] { return time->Text() != estimating; }, 30000));
    timeLeft = time->Text();
    EXPECT_EQ(time->accessibleName(), timeLeft);
    Save(window, "LostSearchProcessWnd_time_left");
    auto* stop = window->FindControlAs<QAbstractButton>("cancelbtn");
    ASSERT_NE(stop, nullptr);
    stopShown = stop->isVisible() && stop->accessibleName() == stop->text();
    m_boxes->yes = true;
    stop->click();
  });
  m_disks->SelectItem(drive);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnSearchLost"), Qt::LeftButton);
  m_boxes->yes = false;
  EXPECT_EQ(estimating, "Time left: estimating...");
  EXPECT_TRUE(timeLeft.startsWith("Time left: ")) << timeLeft.toStdString();
  EXPECT_NE(timeLeft, estimating);
  EXPECT_TRUE(stopShown);
  ASSERT_FALSE(m_boxes->said.empty());
  EXPECT_EQ(m_boxes->said.back(), MessageText("MSG1205"));
  // Stopped: nothing was listed, the page is as it was.
  EXPECT_EQ(m_disks->GetCount(), rowsBefore);
  EXPECT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
}

}  // namespace
}  // namespace palisade::ui::test
