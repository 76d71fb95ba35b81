// The result views over a real scan: the type tree's groups and counts, ticks through the tree, the
// list and the folder view, sorting by header, the name filter, and the folder tree against the
// CLI's listing of the same scan.

#include <QCheckBox>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "shell/display_text.h"
#include "tests/ui/results_card.h"
#include "tests/ui/ui_test_main.h"
#include "ui/results/file_icons.h"
#include "ui/results/results_view.h"

namespace palisade::ui::test {
namespace {

using results::FileListModel;
using results::ResultsView;

class ResultsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PALISADE_REQUIRE_TOOL("mkfs.vfat");
    PALISADE_REQUIRE_TOOL("mcopy");
    App();
    ASSERT_TRUE(card.Make());
    view = std::make_unique<ResultsView>(*card.result, ticks);
    view->SetRunsRecovery(false);
    view->resize(1000, 600);
  }

  // The type rows of the tree as "category text / type text".
  std::vector<std::string> TypeRows() {
    std::vector<std::string> rows;
    auto& model = view->TypeModel();
    for (int c = 0; c < model.rowCount(); ++c) {
      const QModelIndex category = model.index(c, 0);
      for (int t = 0; t < model.rowCount(category); ++t) {
        rows.push_back(category.data().toString().toStdString() + " / " + model.index(t, 0, category).data().toString().toStdString());
      }
    }
    return rows;
  }

  QModelIndex TypeRow(const QString& text) {
    auto& model = view->TypeModel();
    for (int c = 0; c < model.rowCount(); ++c) {
      const QModelIndex category = model.index(c, 0);
      for (int t = 0; t < model.rowCount(category); ++t) {
        if (model.index(t, 0, category).data().toString() == text) return model.index(t, 0, category);
      }
    }
    return {};
  }

  std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    auto& list = view->ListModel();
    for (int r = 0; r < list.rowCount(); ++r) names.push_back(list.index(r, results::kName).data().toString().toStdString());
    return names;
  }

  void TickRow(int row, bool on) {
    ASSERT_TRUE(view->ListModel().setData(view->ListModel().index(row, results::kCheck), on ? Qt::Checked : Qt::Unchecked,
                                          Qt::CheckStateRole));
  }

  ShippedTexts texts;
  ResultsCard card;
  session::TickSet ticks;
  std::unique_ptr<ResultsView> view;
};

TEST_F(ResultsViewTest, TypeTreeFoldsExtensionsAndCountsEachGroup) {
  // .jpg and .JPEG are one group; the file without a dot is the last of the other files.
  EXPECT_EQ(TypeRows(), (std::vector<std::string>{"Photos (2) / JPG/JPEG (2)", "Documents (2) / TXT (2)",
                                                  "Other files (1) / UNKNOW Files (1)"}));
  // The first type is shown at once, with the list's columns.
  EXPECT_EQ(view->TypeTree()->currentIndex(), TypeRow("JPG/JPEG (2)"));
  ASSERT_EQ(view->ListModel().rowCount(), 2);
  auto& list = view->ListModel();
  const int beach = ListedNames()[0] == "Beach Day.jpg" ? 0 : 1;
  EXPECT_EQ(list.index(beach, results::kPath).data().toString(), "DCIM/Holiday Pics/");
  EXPECT_EQ(list.index(beach, results::kType).data().toString(), "jpg");
  EXPECT_EQ(list.index(1 - beach, results::kType).data().toString(), "JPEG");
  EXPECT_EQ(list.index(beach, results::kState).data().toString(), "good");
  EXPECT_TRUE(list.index(beach, results::kModified).data().toString().contains(QRegularExpression("^\\d{4}-\\d{1,2}-\\d{1,2} \\d\\d:\\d\\d:\\d\\d$")))
      << list.index(beach, results::kModified).data().toString().toStdString();
  EXPECT_EQ(view->SelectedFileInfo()->text(), "No files selected");
  EXPECT_FALSE(view->RecoverButton()->isEnabled());
}

TEST_F(ResultsViewTest, SelectionLineSaysOneFileOrManyInBothLanguages) {
  const QString beach = QString::fromStdString(SizeText(view->ListModel().EntryAt(0).record.size));
  struct Case {
    const char* language;
    int ticked;
    const char* ending;
  };
  for (const Case& c : {Case{"English", 1, " in 1 file"}, Case{"English", 2, " in 2 files"}, Case{"German", 1, " in 1 Datei"},
                        Case{"German", 2, " in 2 Dateien"}}) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.ticked));
    ASSERT_EQ(texts.Store().SetCurrentLanguage(c.language), 0);
    TickRow(0, true);
    TickRow(1, c.ticked == 2);
    const QString line = view->SelectedFileInfo()->text();
    EXPECT_TRUE(line.endsWith(QString::fromUtf8(c.ending))) << line.toStdString();
    if (c.ticked == 1) {
      EXPECT_TRUE(line.contains(beach)) << line.toStdString();
    }
  }
}

TEST_F(ResultsViewTest, RowsCarryTheirTypesIconAndDamagedFilesTheErrorOne) {
  struct Case {
    const char* name;
    bool folder;
    bool intact;
    const char* icon;
  };
  const Case cases[] = {
      {"Beach Day.jpg", false, true, "FileIcon/image.png"},   {"Beach Day.jpg", false, false, "FileIcon/image_error.png"},
      {"song.MP3", false, true, "FileIcon/music.png"},        {"clip.mov", false, true, "FileIcon/video.png"},
      {"letter.txt", false, false, "FileIcon/doc_error.png"}, {"photos.zip", false, true, "FileIcon/zip.png"},
      {"SETUP.EXE", false, true, "FileIcon/exe.png"},         {"README", false, true, "FileIcon/default.png"},
      {"DCIM", true, false, "FileIcon/folder.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoundFileRecord record;
    record.SetName(c.name);
    record.folderFlag = c.folder ? 1 : 0;
    record.intactFlag = c.intact ? 1 : 0;
    EXPECT_EQ(results::RecordIconPath(record).toStdString(), c.icon);
    EXPECT_FALSE(results::RecordIcon(record).isNull()) << "the skin lacks " << c.icon;
  }
  // The list's name column and the type tree show them.
  EXPECT_FALSE(view->ListModel().index(0, results::kName).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_TRUE(view->ListModel().index(0, results::kSize).data(Qt::DecorationRole).isNull());
  EXPECT_FALSE(TypeRow("JPG/JPEG (2)").data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST(ResultsDateTextTest, StoredFieldsWithoutLeadingZerosAndDashesForNone) {
  // 2023-07-04 09:05:03 as stored, months and days without leading zeros.
  const std::uint64_t t = (1688461503ull + 11644473600ull) * 10000000ull;
  EXPECT_EQ(results::DateText(t), "2023-7-4 09:05:03");
  EXPECT_EQ(results::DateText(0), "    ----    ");
}

// The file-type page's choices: an unticked option hides its type, an unticked "other" option the
// types without one, an unchosen category all of its types.
TEST_F(ResultsViewTest, UntickedOptionsAndCategoriesHideTheirTypes) {
  const struct {
    std::set<session::Category> categories;
    QString untickedOption;
    std::vector<std::string> rows;
  } cases[] = {
      {results::FoundFiles::AllCategories(), "other", {"Photos (2) / JPG/JPEG (2)", "Documents (2) / TXT (2)"}},
      {results::FoundFiles::AllCategories(), "jpg|jpeg", {"Documents (2) / TXT (2)", "Other files (1) / UNKNOW Files (1)"}},
      {{session::Category::kPhoto}, "", {"Photos (2) / JPG/JPEG (2)"}},
  };
  for (const auto& c : cases) {
    view = std::make_unique<ResultsView>(*card.result, ticks, c.categories, nullptr,
                                         [&](const QString& userData) { return userData != c.untickedOption; });
    EXPECT_EQ(TypeRows(), c.rows) << c.untickedOption.toStdString();
  }
}

TEST_F(ResultsViewTest, HalfTickedTypeAndTicksThatSurviveAChangeOfType) {
  const QModelIndex jpg = TypeRow("JPG/JPEG (2)");
  const QModelIndex photos = jpg.parent();
  TickRow(0, true);
  // One of two: the type, its category and "ChkAllListSel" are half-ticked.
  EXPECT_EQ(jpg.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(photos.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
  EXPECT_EQ(view->CheckAll()->checkState(), Qt::PartiallyChecked);
  EXPECT_TRUE(view->RecoverButton()->isEnabled());
  TickRow(1, true);
  EXPECT_EQ(jpg.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(photos.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(view->CheckAll()->checkState(), Qt::Checked);

  // Another type: the photos stay ticked and counted; a whole type ticked from the tree adds its files.
  const QModelIndex txt = TypeRow("TXT (2)");
  view->TypeTree()->setCurrentIndex(txt);
  EXPECT_EQ(view->CheckAll()->checkState(), Qt::Unchecked);
  ASSERT_TRUE(view->TypeModel().setData(txt, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(view->CheckAll()->checkState(), Qt::Checked);
  EXPECT_EQ(view->Files().TickedFiles(), 4u);
  EXPECT_EQ(ticks.Count(), 4u);
  EXPECT_TRUE(view->SelectedFileInfo()->text().startsWith("Selected: ")) << view->SelectedFileInfo()->text().toStdString();
  EXPECT_TRUE(view->SelectedFileInfo()->text().endsWith(" in 4 files")) << view->SelectedFileInfo()->text().toStdString();
  view->TypeTree()->setCurrentIndex(jpg);
  EXPECT_EQ(view->ListModel().index(0, results::kCheck).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // "ChkAllListSel" unticks the shown type only; the category follows.
  view->CheckAll()->click();
  EXPECT_EQ(jpg.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(photos.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(view->Files().TickedFiles(), 2u);
  // A category's box ticks every type below it.
  ASSERT_TRUE(view->TypeModel().setData(photos, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(view->Files().TickedFiles(), 4u);
}

TEST_F(ResultsViewTest, HeaderClicksSortBySizeAndByNameAndTurnRound) {
  // All the documents and photos in one list: the folder view's DCIM folder below "Holiday Pics".
  view->TypeTree()->setCurrentIndex(TypeRow("JPG/JPEG (2)"));
  view->ClickHeader(results::kSize);  // largest first
  EXPECT_EQ(view->SortState(results::kSize), -1);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Beach Day.jpg", "Sunset.JPEG"}));
  view->ClickHeader(results::kSize);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Sunset.JPEG", "Beach Day.jpg"}));
  view->ClickHeader(results::kName);  // A to Z, letter case ignored
  EXPECT_EQ(view->SortState(results::kName), 1);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Beach Day.jpg", "Sunset.JPEG"}));
  view->ClickHeader(results::kName);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Sunset.JPEG", "Beach Day.jpg"}));

  // In a folder listing, folders come before files by size; names ignore case ("DCIM" < "Notes").
  view->Tabs()->setCurrentIndex(1);
  view->DiskTree()->setCurrentIndex({});
  view->ListModel().ShowFolder(nullptr);
  view->ClickHeader(results::kName);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"_EADME", "DCIM", "Notes", "Old Stuff"}));
  view->ClickHeader(results::kSize);  // largest first: the file, then the folders
  EXPECT_EQ(ListedNames().front(), "_EADME");
  view->ClickHeader(results::kSize);
  EXPECT_EQ(ListedNames().back(), "_EADME");
}

// The name search: matching rows only, letter case ignored, over every found file.
TEST_F(ResultsViewTest, NameFilterShowsMatchingRowsIgnoringCase) {
  view->TypeTree()->setCurrentIndex(TypeRow("JPG/JPEG (2)"));
  view->Search()->setText("SUN");
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Sunset.JPEG"}));
  // "ChkAllListSel" works on what is shown.
  view->CheckAll()->click();
  EXPECT_EQ(view->Files().TickedFiles(), 1u);
  view->Search()->setText("no such name");
  EXPECT_TRUE(ListedNames().empty());
  EXPECT_EQ(view->CheckAll()->checkState(), Qt::Unchecked);
  view->Search()->clear();
  EXPECT_EQ(ListedNames().size(), 2u);

  // The search covers the whole result, not only the type picked, and says where each file lies.
  view->Search()->setText("LETTER");
  ASSERT_EQ(ListedNames(), (std::vector<std::string>{"Old letter.txt"}));
  EXPECT_EQ(view->ListModel().index(0, results::kPath).data().toString(), "Old Stuff/");
  // Picking a type ends the search.
  view->TypeTree()->setCurrentIndex(TypeRow("TXT (2)"));
  EXPECT_TRUE(view->Search()->text().isEmpty());
  EXPECT_EQ(ListedNames().size(), 2u);
}

// The folder tree and each folder's count against palisade-cli ls of the same scan.
TEST_F(ResultsViewTest, FolderViewMatchesTheCliListingAndTicksWholeFolders) {
  // The CLI's tree: every folder with the number of files below it.
  std::map<std::string, int> cliCounts;
  std::function<int(const std::string&)> walk = [&](const std::string& path) {
    std::string out;
    const std::string quoted = path.empty() ? "" : " " + palisade::test::ShellQuote(path);
    EXPECT_EQ(palisade::test::RunCommand(card.Cli("ls " + palisade::test::ShellQuote(card.image) + quoted + " --fast --json"), &out), 0);
    const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object().value("entries").toArray();
    int files = 0;
    for (const QJsonValue& e : entries) {
      const std::string child = e.toObject().value("path").toString().toStdString();
      if (e.toObject().value("folder").toBool()) {
        const int below = walk(child);
        cliCounts[child] = below;
        files += below;
      } else {
        ++files;
      }
    }
    return files;
  };
  walk("");
  ASSERT_FALSE(cliCounts.empty());

  std::map<std::string, int> viewCounts;
  auto& model = view->FolderModel();
  std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
    if (model.canFetchMore(parent)) model.fetchMore(parent);
    for (int r = 0; r < model.rowCount(parent); ++r) {
      const QModelIndex index = model.index(r, 0, parent);
      const QString text = index.data().toString();  // "Holiday Pics (2)"
      const qsizetype open = text.lastIndexOf(" (");
      // The volume's own row stands for the root, which the CLI does not count as a folder.
      if (model.FolderOf(index) != nullptr) viewCounts[model.FolderOf(index)->Path()] = text.mid(open + 2, text.size() - open - 3).toInt();
      visit(index);
    }
  };
  visit({});
  EXPECT_EQ(viewCounts, cliCounts);

  // The deleted folder is marked.
  const QModelIndex old = model.FindPath("Old Stuff");
  ASSERT_TRUE(old.isValid());
  EXPECT_TRUE(old.data(Qt::ToolTipRole).toString().endsWith("(deleted)"));
  EXPECT_TRUE(old.data(Qt::FontRole).value<QFont>().italic());
  EXPECT_FALSE(model.FindPath("Notes").data(Qt::FontRole).value<QFont>().italic());

  // Ticking a folder ticks what is below it, in the type tree too; selecting it lists its entries.
  const QModelIndex dcim = model.FindPath("DCIM");
  ASSERT_TRUE(dcim.isValid());
  ASSERT_TRUE(model.setData(dcim, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(view->Files().TickedFiles(), 2u);
  EXPECT_EQ(TypeRow("JPG/JPEG (2)").data(Qt::CheckStateRole).toInt(), Qt::Checked);
  view->Tabs()->setCurrentIndex(1);
  view->DiskTree()->setCurrentIndex(model.FindPath("DCIM/Holiday Pics"));
  EXPECT_TRUE(view->FolderViewUsed());
  EXPECT_EQ(ListedNames().size(), 2u);
  // Keeping folders, recovery takes the folder once, not its files a second time.
  EXPECT_EQ(view->Files().RecoveryItems(session::Layout::kOriginalFolders).size(), 1u);
  EXPECT_EQ(view->Files().RecoveryItems(session::Layout::kCategoryFolders).size(), 2u);
  // A file left out unticks the folder: recovery then takes the other file alone.
  TickRow(0, false);
  EXPECT_EQ(model.FindPath("DCIM").data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  const auto items = view->Files().RecoveryItems(session::Layout::kOriginalFolders);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].record.IsFolder());
}

// The results page after a real scan, for anyone to look at.
// "Select all" set the way a screen reader sets it (a toggle, not a click) ticks the rows too,
// and the line under the list says so.
TEST_F(ResultsViewTest, SelectAllToggledWithoutAClickTicksTheRows) {
  view->TypeTree()->setCurrentIndex(TypeRow("JPG/JPEG (2)"));
  view->CheckAll()->toggle();
  EXPECT_EQ(view->Files().TickedFiles(), 2u);
  EXPECT_EQ(view->CheckAll()->checkState(), Qt::Checked);
  EXPECT_TRUE(view->SelectedFileInfo()->text().endsWith(" in 2 files")) << view->SelectedFileInfo()->text().toStdString();
  view->CheckAll()->toggle();
  EXPECT_EQ(view->Files().TickedFiles(), 0u);
  EXPECT_EQ(view->CheckAll()->checkState(), Qt::Unchecked);
  view->CheckAll()->click();  // and a click still works, once
  EXPECT_EQ(view->Files().TickedFiles(), 2u);
}

TEST_F(ResultsViewTest, RendersTheResultsPage) {
  view->TypeTree()->setCurrentIndex(TypeRow("JPG/JPEG (2)"));
  TickRow(0, true);
  view->show();
  QTest::qWait(20);
  const std::string folder = palisade::test::BinaryDir() + "/screenshots";
  std::filesystem::create_directories(folder);
  const QImage byType = view->grab().toImage();
  EXPECT_TRUE(byType.save(QString::fromStdString(folder + "/ResultsView_by_type.png")));
  // What the picture shows: the type's two photos in the list on screen, the first one ticked,
  // the selection line and Recover saying so, and the list's column headers.
  EXPECT_TRUE(view->FileList()->isVisible());
  EXPECT_GT(view->FileList()->width(), 400);
  std::vector<std::string> names = ListedNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Beach Day.jpg", "Sunset.JPEG"}));
  EXPECT_EQ(view->ListModel().index(0, results::kCheck).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(view->SelectedFileInfo()->text().endsWith(" in 1 file")) << view->SelectedFileInfo()->text().toStdString();
  EXPECT_TRUE(view->RecoverButton()->isEnabled());
  EXPECT_EQ(view->Tabs()->tabText(view->Tabs()->currentIndex()), "By type");
  EXPECT_EQ(view->ListModel().headerData(results::kName, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
  EXPECT_EQ(view->CheckAll()->checkState(), Qt::PartiallyChecked);

  view->Tabs()->setCurrentIndex(1);
  view->DiskTree()->expandAll();
  view->DiskTree()->setCurrentIndex(view->FolderModel().FindPath("DCIM/Holiday Pics"));
  QTest::qWait(20);
  const QImage byFolder = view->grab().toImage();
  EXPECT_TRUE(byFolder.save(QString::fromStdString(folder + "/ResultsView_by_folder.png")));
  EXPECT_TRUE(view->DiskTree()->isVisible());
  EXPECT_FALSE(view->TypeTree()->isVisible());
  EXPECT_EQ(view->DiskTree()->currentIndex().data().toString(), "Holiday Pics (2)");
  names = ListedNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Beach Day.jpg", "Sunset.JPEG"}));
  EXPECT_NE(byType, byFolder) << "the two views drew the same picture";
}

}  // namespace
}  // namespace palisade::ui::test
