// The whole way from the start page to recovered files with the keyboard alone, on the real main
// window over an mtools card listed through PALISADE_DRIVES: every key goes where the focus is, as
// on a screen. A deleted photo is found by type, by folder and by name, ticked with a folder of
// other files, and recovered into a folder typed in the destination step; the copies are compared
// byte for byte with what was put on the card.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "tests/ui/results_card.h"
#include "tests/ui/ui_test_main.h"
#include "tests/ui/window_waits.h"
#include "ui/kit/controls.h"
#include "ui/list_ex_ui.h"
#include "ui/main_wnd.h"
#include "ui/recovery/recover_process_wnd.h"
#include "ui/recovery/recovery_flow.h"
#include "ui/results/results_view.h"
#include "ui/texts.h"

namespace palisade::ui::test {
namespace {

using palisade::test::ReadFileBytes;

void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

// What a screen reader would call the focused control.
QString FocusName() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return QStringLiteral("(none)");
  return focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className()) : focus->objectName();
}

// Tab (or Shift+Tab) until the focus is on target; false when it never comes there.
bool TabTo(QWidget* target, bool back = false) {
  for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) Press(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
  return QApplication::focusWidget() == target;
}

// Down (or Up) through a view until its current row's text starts with text.
bool ArrowTo(QAbstractItemView* view, const QString& text, int column = 0) {
  for (int i = 0; i < 40; ++i) {
    if (view->currentIndex().siblingAtColumn(column).data().toString().startsWith(text)) return true;
    Press(Qt::Key_Down);
  }
  return false;
}

class ResultsKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PALISADE_REQUIRE_TOOL("mkfs.vfat");
    PALISADE_REQUIRE_TOOL("mcopy");
    App();
    ASSERT_TRUE(m_card.Make());
    m_drives = std::make_unique<palisade::test::ScopedEnv>("PALISADE_DRIVES", m_card.image);
    m_window = std::make_unique<CMainWnd>();
    ASSERT_TRUE(m_window->Create());
    m_window->show();
    m_window->activateWindow();
    QApplication::setActiveWindow(m_window.get());
    QCoreApplication::processEvents();
  }
  void TearDown() override { m_window.reset(); }

  ShippedTexts m_texts;
  ResultsCard m_card;
  std::unique_ptr<palisade::test::ScopedEnv> m_drives;
  std::unique_ptr<CMainWnd> m_window;
};

TEST_F(ResultsKeyboardTest, FindTickAndRecoverWithTheKeyboardAlone) {
  // Start page, disk page, scan.
  QWidget* start = m_window->FindControlAs<QWidget>("BtnStart");
  start->setFocus();  // the offscreen platform gives the focus only to an active window
  Press(Qt::Key_Space);
  ASSERT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  ASSERT_TRUE(TabTo(disks));
  for (int i = 0; i < disks->GetCount() && m_window->EntryOfRow(disks->GetCurSel()) == nullptr; ++i) Press(Qt::Key_Down);
  Press(Qt::Key_Return);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  auto* view = m_window->findChild<results::ResultsView*>();
  ASSERT_NE(view, nullptr);
  auto* recover = m_window->FindControlAs<QAbstractButton>("BtnRecover");
  ASSERT_NE(recover, nullptr);
  auto* tabBar = view->Tabs()->tabBar();

  // The page's work takes the keyboard; Tab stops at every control of the page in reading order.
  EXPECT_EQ(m_window->focusWidget(), view->FileList());
  // The offscreen platform does not give the window back its activation when the progress windows close.
  QApplication::setActiveWindow(m_window.get());
  ASSERT_TRUE(WaitFor([this] { return QApplication::focusWidget() != nullptr; }, 5000));
  ASSERT_TRUE(TabTo(tabBar)) << "Tab never reaches the result tabs";
  // (Recover is no stop yet: nothing is ticked.)
  QStringList order;
  for (int i = 0; i < 10; ++i) {
    order << FocusName();
    Press(Qt::Key_Tab);
  }
  // (The two days are no stop while their box is not ticked.)
  EXPECT_EQ(order.join(", ").toStdString(),
            "qt_tabwidget_tabbar, TypeTree, ChkAllListSel, ChkHideDamaged, ComboOrigin, MinSize, MaxSize, ChkDateRange, "
            "SearchName, FileList");

  // By type: the photos' type, its first photo ticked with Space.
  ASSERT_TRUE(TabTo(view->TypeTree()));
  ASSERT_TRUE(ArrowTo(view->TypeTree(), "JPG/JPEG"));
  ASSERT_TRUE(TabTo(view->FileList()));
  ASSERT_TRUE(ArrowTo(view->FileList(), "Beach Day.jpg", results::kName));
  Press(Qt::Key_Space);
  EXPECT_TRUE(view->Files().IsTicked(*view->CurrentEntry()));
  EXPECT_TRUE(view->SelectedFileInfo()->text().endsWith(" in 1 file")) << view->SelectedFileInfo()->text().toStdString();
  EXPECT_TRUE(recover->isEnabled());

  // By folder: the tab switched with the arrow keys, the folder opened with Right.
  ASSERT_TRUE(TabTo(tabBar, true));
  Press(Qt::Key_Right);
  ASSERT_EQ(view->Tabs()->currentWidget(), view->DiskTree());
  ASSERT_TRUE(TabTo(view->DiskTree()));
  ASSERT_TRUE(ArrowTo(view->DiskTree(), "DCIM"));
  Press(Qt::Key_Right);  // opens it
  Press(Qt::Key_Down);
  ASSERT_TRUE(view->DiskTree()->currentIndex().data().toString().startsWith("Holiday Pics"));
  ASSERT_TRUE(TabTo(view->FileList()));
  ASSERT_TRUE(ArrowTo(view->FileList(), "Beach Day.jpg", results::kName));
  EXPECT_TRUE(view->Files().IsTicked(*view->CurrentEntry())) << "the tick given by type shows in the folder";

  // By name: the search box shows the matching rows only.
  ASSERT_TRUE(TabTo(view->Search(), true));
  QTest::keyClicks(view->Search(), "beach");
  EXPECT_EQ(view->ListModel().rowCount(), 1);
  ASSERT_TRUE(TabTo(view->FileList()));
  EXPECT_EQ(view->CurrentEntry() != nullptr ? std::string(view->CurrentEntry()->record.Name()) : "", "Beach Day.jpg");
  ASSERT_TRUE(TabTo(view->Search(), true));
  Press(Qt::Key_A, Qt::ControlModifier);
  Press(Qt::Key_Backspace);

  // A folder of other files ticked whole in the folder tree.
  ASSERT_TRUE(TabTo(view->DiskTree(), true));
  Press(Qt::Key_Home);
  ASSERT_TRUE(ArrowTo(view->DiskTree(), "Notes"));
  Press(Qt::Key_Space);
  EXPECT_EQ(view->Files().TickedFiles(), 2u);
  EXPECT_TRUE(view->SelectedFileInfo()->text().endsWith(" in 2 files")) << view->SelectedFileInfo()->text().toStdString();

  // Recover: a folder typed into the destination step, Enter, and Finish once it is done.
  palisade::test::TempDir destination;
  const QString folder = QString::fromStdString(destination.File("rescued"));
  bool sawDialog = false;
  bool finished = false;
  WhenShown<RecoveryDestinationDialog>([](RecoveryDestinationDialog*) { return true; },
                                       [&](RecoveryDestinationDialog* dialog) {
                                         sawDialog = true;
                                         EXPECT_EQ(dialog->focusWidget(), dialog->FolderField());
                                         QApplication::setActiveWindow(dialog);  // offscreen: not by itself
                                         ASSERT_TRUE(WaitFor([dialog] { return QApplication::focusWidget() == dialog->FolderField(); }, 5000));
                                         EXPECT_TRUE(dialog->KeepFolders()->isChecked()) << "the folder view was used";
                                         QTest::keyClicks(QApplication::focusWidget(), folder);
                                         EXPECT_EQ(dialog->FolderField()->text(), folder) << "typing replaces the suggestion";
                                         Press(Qt::Key_Return);
                                       });
  WhenShown<CRecoverProcessWnd>([](CRecoverProcessWnd* window) { return window->Finished(); },
                                [&](CRecoverProcessWnd* window) {
                                  auto* finish = window->FindControlAs<QWidget>("FinishBtn");
                                  EXPECT_EQ(window->focusWidget(), finish) << "Finish takes the keyboard when it shows";
                                  QApplication::setActiveWindow(window);  // offscreen: not by itself
                                  ASSERT_TRUE(WaitFor([finish] { return QApplication::focusWidget() == finish; }, 5000))
                                      << FocusName().toStdString();
                                  finished = true;
                                  Press(Qt::Key_Space);
                                });
  // Recover follows the list.
  ASSERT_TRUE(TabTo(view->FileList()));
  Press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), recover) << FocusName().toStdString();
  Press(Qt::Key_Space);
  ASSERT_TRUE(WaitFor([&] { return finished; }, 60000)) << sawDialog;
  ASSERT_TRUE(WaitFor([] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (dynamic_cast<CRecoverProcessWnd*>(widget) != nullptr && widget->isVisible()) return false;
    }
    return true;
  }, 10000)) << "Space on Finish closes the window";
  const std::string out = folder.toStdString();
  EXPECT_EQ(ReadFileBytes(out + "/DCIM/Holiday Pics/Beach Day.jpg"), ReadFileBytes(m_card.dir.File("beach.jpg")));
  EXPECT_EQ(ReadFileBytes(out + "/Notes/Shopping list.txt"), ReadFileBytes(m_card.dir.File("list.txt")));
  EXPECT_FALSE(std::filesystem::exists(out + "/DCIM/Holiday Pics/Sunset.JPEG")) << "only what was ticked";
}

}  // namespace
}  // namespace palisade::ui::test
