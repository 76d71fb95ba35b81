// The results page's preview over a real scan: the list's current row is extracted by the scan's
// engine and shown in the page's "Preview" pane in the place of the layout's text box.

#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "preview/preview_panel.h"
#include "preview/results_preview.h"
#include "tests/ui/results_card.h"
#include "tests/ui/ui_test_main.h"
#include "ui/results/results_view.h"
#include "ui/texts.h"

namespace palisade::ui::test {
namespace {

using results::ResultsView;

// The first row of the list whose name is name, or -1.
int RowNamed(ResultsView& view, const QString& name) {
  auto& list = view.ListModel();
  for (int r = 0; r < list.rowCount(); ++r) {
    if (list.index(r, results::kName).data().toString() == name) return r;
  }
  return -1;
}

bool AllWhite(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != QColor(Qt::white)) return false;
    }
  }
  return true;
}

TEST(ResultsPreviewTest, SelectedPhotoShowsAsAPictureAndAFolderItsNotice) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mcopy");
  App();
  ShippedTexts texts;
  ResultsCard card;
  ASSERT_TRUE(card.Make());
  session::TickSet ticks;

  // A page like the layout's: the views beside a "PreviewEdit" text box.
  QWidget page;
  auto* layout = new QHBoxLayout(&page);
  auto* view = new ResultsView(*card.result, ticks, results::FoundFiles::AllCategories(), &page);
  view->SetRunsRecovery(false);
  layout->addWidget(view, 3);
  auto* slot = new QWidget(&page);
  auto* slotLayout = new QVBoxLayout(slot);
  auto* edit = new QTextEdit(slot);
  edit->setObjectName(QStringLiteral("PreviewEdit"));
  slotLayout->addWidget(edit);
  layout->addWidget(slot, 2);
  page.resize(1100, 500);
  page.show();

  ASSERT_NE(preview::AttachResultsPreview(page, *view), nullptr);
  auto* panel = page.findChild<preview::CPreviewPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(slotLayout->indexOf(panel), 0);
  // A second view of the same page reuses the pane.
  EXPECT_NE(preview::AttachResultsPreview(page, *view), nullptr);
  EXPECT_EQ(page.findChildren<preview::CPreviewPanel*>().size(), 1);

  // The deleted photo, found by the fast engine, comes back from the card as a picture.
  const int beach = RowNamed(*view, QStringLiteral("Beach Day.jpg"));
  ASSERT_GE(beach, 0);
  // The view opens on its first row: a click previews that one as well.
  const QModelIndex cell = view->ListModel().index(beach, results::kName);
  if (view->FileList()->currentIndex().row() == beach) {
    QTest::mouseClick(view->FileList()->viewport(), Qt::LeftButton, {}, view->FileList()->visualRect(cell).center());
  } else {
    view->FileList()->setCurrentIndex(cell);
  }
  ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->HasPicture(); }, 10000)) << panel->Edit()->toPlainText().toStdString();
  EXPECT_EQ(panel->Picture().size(), QSize(400, 300));
  QTest::qWait(20);
  EXPECT_FALSE(AllWhite(panel->Edit()->viewport()->grab().toImage()));

  // A folder of the folder view gets its notice and no picture.
  view->Tabs()->setCurrentIndex(1);
  view->DiskTree()->setCurrentIndex(view->FolderModel().FindPath("DCIM"));
  const int folder = RowNamed(*view, QStringLiteral("Holiday Pics"));
  ASSERT_GE(folder, 0);
  view->FileList()->setCurrentIndex(view->ListModel().index(folder, results::kName));
  ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->Edit()->toPlainText().contains(MessageText("MSG0904")); }, 10000))
      << panel->Edit()->toPlainText().toStdString();
  EXPECT_FALSE(panel->HasPicture());
}

}  // namespace
}  // namespace palisade::ui::test
