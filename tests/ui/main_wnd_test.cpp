// The real main window over a real FAT32 card image (mkfs.vfat + mtools) listed through
// PALISADE_DRIVES: the wizard to the results page by mouse and by keyboard, an image opened
// through the button, a stopped scan continued or started over, and renders of those flows.

#include <QApplication>
#include <QCheckBox>
#include <QTreeView>
#include <QTreeWidget>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QVBoxLayout>
#include <QTextEdit>
#include <QTabBar>
#include <QRegularExpression>
#include <QLineEdit>
#include <QLabel>
#include <QFile>
#include <QComboBox>
#include <QTableView>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "preview/results_preview.h"
#include "preview/results_thumbnails.h"
#include "platform/error_codes.h"
#include "session/scan_registry.h"
#include "session/scan_run.h"
#include "engine/carving/user_signatures.h"
#include "shell/user_types.h"
#include "shell/scan_folder_index.h"
#include "tests/ui/ui_test_main.h"
#include "tests/ui/window_waits.h"
#include "ui/kit/controls.h"
#include "ui/list_ex_ui.h"
#include "ui/main_wnd.h"
#include "ui/recovery/recover_process_wnd.h"
#include "ui/recovery/recovery_flow.h"
#include "ui/menu_window.h"
#include "ui/message_box.h"
#include "ui/results/results_view.h"
#include "ui/scan_process_wnd.h"
#include "ui/single_instance.h"
#include "ui/texts.h"

namespace palisade::ui::test {
namespace {

using palisade::test::ShellQuote;

// A FAT32 card as a camera leaves it: DCIM with five photos, two of them deleted. 64 MiB, or more
// where a test needs the scan to take a while.
std::string CardImage(int mebibytes = 64) {
  const std::string name = "ui_card_fat32_" + std::to_string(mebibytes) + "m.img";
  return palisade::test::CachedFixture(name, [mebibytes](const std::string& path) {
    if (!palisade::test::HaveTool("mkfs.vfat") || !palisade::test::HaveTool("mcopy")) return false;
    palisade::test::TempDir dir;
    const std::string image = ShellQuote(path);
    std::string script = "set -e; cd " + ShellQuote(dir.path()) + "; truncate -s " + std::to_string(mebibytes) + "M " + image +
                         "; mkfs.vfat -F 32 -n CARD " + image + " >/dev/null; mmd -i " + image + " ::/DCIM;";
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "IMG_000" + std::to_string(i) + ".JPG";
      script += "{ printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; head -c " + std::to_string(9000 * i) +
                " /dev/urandom; printf '\\377\\331'; } > p.jpg; mcopy -i " + image + " p.jpg ::/DCIM/" + name + ";";
    }
    script += "mdel -i " + image + " ::/DCIM/IMG_0002.JPG ::/DCIM/IMG_0004.JPG";
    return palisade::test::RunCommand("bash -c " + ShellQuote(script)) == 0;
  });
}

// Answers the message box that shows this message id: 1 "okbtn", 2 "cancelbtn".
void AnswerBox(const char* id, int answer, bool* seen = nullptr) {
  const QString text = MessageText(id);
  WhenShown<CMessageBox>(
      [text](CMessageBox* box) { return box->FindControl("message")->property("text").toString() == text; },
      [answer, seen](CMessageBox* box) {
        if (seen != nullptr) *seen = true;
        box->FindControlAs<QAbstractButton>(answer == 1 ? "okbtn" : "cancelbtn")->click();
      });
}

// Answers the message box whose text passes matches.
void AnswerBoxWhere(std::function<bool(const QString&)> matches, int answer, QString* seen = nullptr) {
  WhenShown<CMessageBox>(
      [matches](CMessageBox* box) { return matches(box->FindControl("message")->property("text").toString()); },
      [answer, seen](CMessageBox* box) {
        if (seen != nullptr) *seen = box->FindControl("message")->property("text").toString();
        box->FindControlAs<QAbstractButton>(answer == 1 ? "okbtn" : "cancelbtn")->click();
      });
}

QString Text(const CMainWnd& window, const char* name) { return window.FindControl(name)->property("text").toString(); }

// The file names the results page shows now, as a person sees them: the page's list must be on
// screen with room for rows (an empty list off screen is what a blank page is).
QStringList ShownRows(CMainWnd& window) {
  QStringList names;
  results::ResultsView* view = window.ResultsViews();
  EXPECT_NE(view, nullptr) << "the results page has no views";
  if (view == nullptr) return names;
  QTableView* list = view->FileList();
  EXPECT_TRUE(list->isVisible()) << "the file list is not on screen";
  EXPECT_GT(list->height(), 100) << "the file list has no room";
  const QRect inWindow(list->mapTo(&window, QPoint(0, 0)), list->size());
  EXPECT_TRUE(window.rect().contains(inWindow)) << "the file list lies outside the window";
  if (!list->isVisible()) return names;
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    names << list->model()->index(row, results::kName).data().toString();
  }
  return names;
}

// What the scan window's labels say for one report.
TEST(ScanProcessWndTest, ReportsBecomeTheLabelsTexts) {
  App();
  ShippedTexts texts;
  struct Case {
    int percent;
    std::uint64_t done, total;
    bool hasTime;
    std::uint32_t seconds;
    const char* time;  // after the MSG0708 text; "" for the MSG0705 text
    bool counts;
  };
  const Case cases[] = {
      {9, 10, 1000, true, 3725, "1 Hour 2 Min", true},
      {50, 500, 1000, true, 125, "2 Min 5 Sec", true},
      {100, 1000, 1000, true, 59, "59 Sec", true},
      {0, 0, 0, false, 0, "", false},  // the file-system phase: no counts, no estimate
      {130, 0, 0, false, 0, "", false},
  };
  for (const Case& c : cases) {
    session::ScanProgress progress;
    progress.percent = c.percent;
    progress.sectorsDone = c.done;
    progress.sectorsTotal = c.total;
    progress.filesFound = 7;
    progress.hasTimeLeft = c.hasTime;
    progress.secondsLeft = c.seconds;
    const auto shown = CScanProcessWnd::TextsOf(progress);
    EXPECT_EQ(shown.bar, std::min(c.percent, 100)) << c.percent;
    EXPECT_EQ(shown.percent, MessageText("MSG0704") + QStringLiteral(" %1%").arg(std::min(c.percent, 100)));
    EXPECT_EQ(shown.time, *c.time != 0 ? MessageText("MSG0708") + c.time : MessageText("MSG0705")) << c.seconds;
    EXPECT_EQ(shown.counts, c.counts);
    if (c.counts) {
      EXPECT_EQ(shown.sectors, MessageText("MSG0706") + QStringLiteral(" %1 / %2").arg(c.done).arg(c.total));
      EXPECT_EQ(shown.files, MessageText("MSG0707") + " 7");
    }
  }
}


// ---- what a window shows, against the language files ----

// Every text of a language file (all sections), as a person reads it: line breaks for "{n}",
// markup gone.
std::map<std::string, QString> LanguageTexts(const std::string& file) {
  std::map<std::string, QString> texts;
  QFile in(QString::fromStdString(file));
  if (!in.open(QIODevice::ReadOnly)) return texts;
  std::string section;
  for (const QString& line : QString::fromUtf8(in.readAll()).split('\n')) {
    if (line.startsWith(';') || line.trimmed().isEmpty()) continue;
    if (line.startsWith('[')) {
      section = line.trimmed().toStdString();
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0) continue;
    QString value = line.mid(equals + 1);
    value.replace(QStringLiteral("{n}"), QStringLiteral("\n"));
    texts[section + line.left(equals).toStdString()] = MarkupToPlainText(value).trimmed();
  }
  return texts;
}

// A language text as a pattern of what it shows once its conversions are filled in.
QRegularExpression TextPattern(const QString& text) {
  QString pattern = QRegularExpression::escape(text);
  for (const char* conversion : {"%I64u", "%s", "%d", "%u", "%c"}) pattern.replace(QString::fromLatin1(conversion), ".*");
  pattern.replace(QStringLiteral("%%"), QStringLiteral("%"));
  return QRegularExpression("^" + pattern + "$", QRegularExpression::DotMatchesEverythingOption);
}

// Every text the window shows now: its title, labels, buttons, tabs, fields' hints, tool tips,
// and the headers and rows of its lists and trees, without markup.
QStringList VisibleTexts(QWidget* window) {
  QStringList texts;
  const auto add = [&texts](const QString& text) {
    const QString plain = MarkupToPlainText(text).trimmed();
    if (!plain.isEmpty()) texts << plain;
  };
  add(window->windowTitle());
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* widget : widgets) {
    if (widget != window && !widget->isVisibleTo(window)) continue;
    add(widget->toolTip());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
    else if (auto* label = qobject_cast<QLabel*>(widget)) add(label->text());
    else if (auto* field = qobject_cast<QLineEdit*>(widget)) add(field->placeholderText());
    else if (widget->metaObject()->indexOfProperty("text") >= 0 && qobject_cast<QTextEdit*>(widget) == nullptr) {
      add(widget->property("text").toString());
    }
    if (auto* bar = qobject_cast<QTabBar*>(widget)) {
      for (int i = 0; i < bar->count(); ++i) add(bar->tabText(i));
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
    }
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    if (view == nullptr || view->model() == nullptr) continue;
    QAbstractItemModel* model = view->model();
    for (int column = 0; column < model->columnCount(); ++column) {
      add(model->headerData(column, Qt::Horizontal).toString());
      add(model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString());
    }
    // The rows a person can reach: the top level and what is expanded below it.
    std::function<void(const QModelIndex&, int)> rows = [&](const QModelIndex& parent, int depth) {
      for (int row = 0; row < std::min(model->rowCount(parent), 200); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
          const QModelIndex index = model->index(row, column, parent);
          add(index.data().toString());
          add(index.data(Qt::ToolTipRole).toString());
        }
        auto* tree = qobject_cast<QTreeView*>(view);
        const QModelIndex first = model->index(row, 0, parent);
        if (depth < 8 && (tree == nullptr || tree->isExpanded(first))) rows(first, depth + 1);
      }
    };
    rows(view->rootIndex(), 0);
  }
  return texts;
}

// Checks a window in German: a text it shows that is an English text of the language files (one
// German says otherwise), or holds one, is a text the program wrote in English.
class GermanOnly {
 public:
  GermanOnly() {
    const std::string folder = palisade::test::SourceDir() + "/Languages/";
    const auto english = LanguageTexts(folder + "English.ini");
    const auto german = LanguageTexts(folder + "German.ini");
    std::set<QString> germanValues;
    for (const auto& [key, text] : german) {
      germanValues.insert(text);
      m_german.push_back(TextPattern(text));
    }
    for (const auto& [key, text] : english) {
      const auto same = german.find(key);
      if (text.isEmpty() || germanValues.count(text) != 0 || (same != german.end() && same->second == text)) continue;
      m_english.push_back(TextPattern(text));
      // A fixed text of a few letters or more is looked for inside longer texts too.
      if (!text.contains('%') && text.size() >= 4) {
        m_englishWords.push_back(QRegularExpression("(^|\\W)" + QRegularExpression::escape(text) + "($|\\W)"));
      }
    }
  }

  // The texts the window shows in English.
  [[nodiscard]] QStringList English(QWidget* window) const {
    QStringList found;
    for (const QString& text : VisibleTexts(window)) {
      const auto matches = [&text](const QRegularExpression& pattern) { return pattern.match(text).hasMatch(); };
      if (std::any_of(m_german.begin(), m_german.end(), matches)) continue;
      if (std::any_of(m_english.begin(), m_english.end(), matches) ||
          std::any_of(m_englishWords.begin(), m_englishWords.end(), matches)) {
        found << text;
      }
    }
    return found;
  }
  void Check(QWidget* window, const std::string& where) {
    ASSERT_NE(window, nullptr) << where;
    ++m_windows;
    const QStringList english = English(window);
    EXPECT_TRUE(english.isEmpty()) << where << ": English texts: \"" << english.join("\", \"").toStdString() << "\"";
    // And every button holds its text.
    for (auto* button : window->findChildren<ButtonUI*>()) {
      if (!button->isVisibleTo(window) || button->text().size() <= 1) continue;
      EXPECT_LE(button->sizeHint().width(), button->width()) << where << ": \"" << button->text().toStdString() << "\" is cut off";
    }
  }
  [[nodiscard]] int Windows() const { return m_windows; }

 private:
  std::vector<QRegularExpression> m_german, m_english, m_englishWords;
  int m_windows = 0;
};

class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    const std::string card = CardImage(CardMebibytes());
    if (card.empty()) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    // A card of its own for each test: no test finds another's saved scan.
    m_image = m_dir.File("card.img");
    ASSERT_EQ(palisade::test::RunCommand("cp --sparse=always " + ShellQuote(card) + " " + ShellQuote(m_image)), 0);
    m_drives = std::make_unique<palisade::test::ScopedEnv>("PALISADE_DRIVES", m_image);
    m_window = std::make_unique<CMainWnd>();
    ASSERT_TRUE(m_window->Create());
    m_window->show();
    m_window->activateWindow();
    QApplication::setActiveWindow(m_window.get());
    QCoreApplication::processEvents();
  }
  void TearDown() override { m_window.reset(); }
  virtual int CardMebibytes() const { return 64; }
  // The card's volume row in the disk list.
  int CardRow() const {
    auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
    for (int i = 0; i < disks->GetCount(); ++i) {
      if (m_window->EntryOfRow(i) != nullptr) return i;
    }
    return -1;
  }
  void ExpectResultsPage() {
    ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
    const auto& found = m_window->FoundFiles();
    // The two deleted photos come back (a deleted short name has lost its first letter).
    int deletedPhotos = 0;
    for (const auto& entry : found) {
      const QString name = QString::fromUtf8(entry.record.Name().data(), static_cast<qsizetype>(entry.record.Name().size()));
      if (name.mid(1).compare("MG_0002.JPG", Qt::CaseInsensitive) == 0) ++deletedPhotos;
      if (name.mid(1).compare("MG_0004.JPG", Qt::CaseInsensitive) == 0) ++deletedPhotos;
    }
    EXPECT_GE(deletedPhotos, 2);
    // The header shows the count the saved scan holds.
    session::Source source;
    ASSERT_EQ(m_window->EntryOfRow(CardRow())->ResolveSource(source), "");
    std::string error;
    auto saved = session::OpenSavedResult(source, session::ScanMode::kProfessional, error);
    ASSERT_NE(saved, nullptr) << error;
    EXPECT_EQ(found.size(), saved->CountOf(std::nullopt));
    EXPECT_TRUE(MarkupToPlainText(Text(*m_window, "Txt2")).startsWith(QString::number(found.size()) + " "))
        << Text(*m_window, "Txt2").toStdString();
    EXPECT_TRUE(m_window->FindControlAs<QWidget>("TabRecover")->isEnabled());
  }

  ShippedTexts m_texts;
  palisade::test::TempDir m_dir;
  std::string m_image;
  std::unique_ptr<palisade::test::ScopedEnv> m_drives;
  std::unique_ptr<CMainWnd> m_window;
};

TEST_F(MainWndTest, MouseScanOfTheCardReachesTheResultsWithTheRealCount) {
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  ASSERT_NE(disks, nullptr);
  EXPECT_FALSE(m_window->FindControlAs<QWidget>("TabRecover")->isEnabled());
  EXPECT_FALSE(m_window->FindControlAs<QWidget>("TabRecover")->toolTip().isEmpty());
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  ASSERT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
  const int row = CardRow();
  ASSERT_GE(row, 0) << "the card of PALISADE_DRIVES is not listed";
  const QString rowText = MarkupToPlainText(disks->GetItemAt(row)->ColumnText(0));
  EXPECT_TRUE(rowText.contains("CARD")) << rowText.toStdString();
  EXPECT_EQ(MarkupToPlainText(disks->GetItemAt(row)->ColumnText(1)), "FAT32");
  disks->SelectItem(row);
  EXPECT_TRUE(Text(*m_window, "Label3").contains("FAT32"));
  EXPECT_TRUE(Text(*m_window, "Label2").contains("CARD"));
  Save(m_window.get(), "MainWnd_disks");

  // The scan window as it runs.
  bool sawScanWindow = false;
  WhenShown<CScanProcessWnd>([](CScanProcessWnd*) { return true; }, [&sawScanWindow](CScanProcessWnd* scan) {
    sawScanWindow = true;
    WaitFor([scan] { return scan->FindControl("percent")->property("text").toString().contains('%'); }, 5000);
    Save(scan, "ScanProcessWnd");
  });
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ExpectResultsPage();
  EXPECT_TRUE(sawScanWindow);
  Save(m_window.get(), "MainWnd_results");
}

// Each results page shows its files: the first, the same card again, another volume, the card
// once more. (The page once lost its list after the first time and showed a count over nothing.)
TEST_F(MainWndTest, EveryResultsPageShowsItsFiles) {
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  disks->SelectItem(CardRow());
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ExpectResultsPage();
  const QStringList first = ShownRows(*m_window);
  ASSERT_FALSE(first.isEmpty());
  // The two deleted photos (a deleted short name has lost its first letter).
  EXPECT_EQ(first.filter("MG_0002.JPG", Qt::CaseInsensitive).size(), 1) << first.join(", ").toStdString();
  EXPECT_EQ(first.filter("MG_0004.JPG", Qt::CaseInsensitive).size(), 1) << first.join(", ").toStdString();

  // Back and Scan again: the finished scan is reopened, with the same rows on screen.
  QString question;
  AnswerBoxWhere([](const QString&) { return true; }, 1, &question);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnPrev"), Qt::LeftButton);
  ASSERT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ExpectResultsPage();
  EXPECT_TRUE(question.contains(QString::number(m_window->FoundFiles().size()) + " ")) << question.toStdString();
  EXPECT_EQ(ShownRows(*m_window), first);

  // Another volume: an image of another card, with one deleted photo.
  const std::string other = m_dir.File("other.img");
  const std::string o = ShellQuote(other);
  const std::string photo = ShellQuote(m_dir.File("x.jpg"));
  ASSERT_EQ(palisade::test::RunCommand("bash -c " + ShellQuote("set -e; truncate -s 40M " + o + "; mkfs.vfat -F 32 -n OTHER " + o +
                                                               " >/dev/null; mmd -i " + o + " ::/DCIM; { printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; "
                                                               "head -c 9000 /dev/urandom; printf '\\377\\331'; } > " + photo + "; mcopy -i " + o + " " +
                                                               photo + " ::/DCIM/ONLY.JPG; mdel -i " + o + " ::/DCIM/ONLY.JPG")),
            0);
  m_window->ShowPage(CMainWnd::kDiskPage);
  ASSERT_TRUE(m_window->LoadImage(QString::fromStdString(other)));
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  const QStringList otherRows = ShownRows(*m_window);
  EXPECT_EQ(otherRows.filter("NLY.JPG", Qt::CaseInsensitive).size(), 1) << otherRows.join(", ").toStdString();
  EXPECT_FALSE(otherRows.filter("MG_000", Qt::CaseInsensitive).size() > 0) << "the first card's files are still shown";

  // And the first card once more.
  AnswerBoxWhere([](const QString&) { return true; }, 1);
  m_window->ShowPage(CMainWnd::kDiskPage);
  disks->SelectItem(CardRow());
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ExpectResultsPage();
  EXPECT_EQ(ShownRows(*m_window), first);
}

// Every window of the program in German: the start, disk and results pages (with the preview and
// the thumbnails switch), the menu and its language list, About, the file dialog, the scan window,
// the question before a second scan, the destination dialog and the recovery window, and the
// image-creation page. None shows a text that the language files have in English only.
TEST_F(MainWndTest, EveryWindowSpeaksGermanInGerman) {
  m_window->SetResultsViewHook([](CMainWnd& owner, results::ResultsView& view) {
    (void)preview::AttachResultsPreview(owner, view);
    (void)preview::AttachResultsThumbnails(view);
  });
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("German"), 0);
  KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
  QCoreApplication::processEvents();
  GermanOnly german;
  {
    // The check finds English where it is: in a text, inside a longer one, and filled in.
    QWidget probe;
    auto* layout = new QVBoxLayout(&probe);
    for (const char* text : {"Select all", "Nach Typ", "3 files so far: By folder", "Scan stopped at 42 %: 15 files so far"}) {
      layout->addWidget(new QLabel(QString::fromUtf8(text)));
    }
    EXPECT_EQ(german.English(&probe),
              (QStringList{"Select all", "3 files so far: By folder", "Scan stopped at 42 %: 15 files so far"}));
  }
  german.Check(m_window.get(), "start page");

  // The menu, its language list and About.
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnAssist"), Qt::LeftButton);
  CMenuWindow* menu = nullptr;
  ASSERT_TRUE(WaitFor([&menu] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* m = qobject_cast<CMenuWindow*>(top); m != nullptr && m->isVisible()) menu = m;
    }
    return menu != nullptr;
  }, 5000));
  german.Check(menu, "menu");
  menu->OpenSubMenu(menu->FindControlAs<CMenuElementUI>("item_language"));
  german.Check(menu->SubMenu(), "language list");
  QString about;
  WhenShown<CMessageBox>([](CMessageBox*) { return true; }, [&](CMessageBox* box) {
    german.Check(box, "About");
    about = box->FindControl("message")->property("text").toString();
    box->FindControlAs<QAbstractButton>("okbtn")->click();
  });
  menu->FindControlAs<QAbstractButton>("item_about")->click();
  ASSERT_TRUE(WaitFor([&about] { return !about.isEmpty(); }, 5000));
  EXPECT_FALSE(about.contains("{n}")) << about.toStdString();
  EXPECT_TRUE(about.startsWith(MessageText("MSG1209") + "\n")) << about.toStdString();

  // The disk page and the file dialog that opens an image.
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  m_window->FindControlAs<CDiskListUI>("DiskList")->SelectItem(CardRow());
  german.Check(m_window.get(), "disk page");
  WhenShown<QFileDialog>([](QFileDialog*) { return true; }, [&](QFileDialog* dialog) {
    german.Check(dialog, "open image dialog");
    dialog->reject();
  });
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnLoadImage"), Qt::LeftButton);

  // The scan window, then the results page.
  WhenShown<CScanProcessWnd>([](CScanProcessWnd*) { return true; }, [&](CScanProcessWnd* scan) {
    WaitFor([scan] { return scan->FindControl("percent")->property("text").toString().contains('%'); }, 5000);
    german.Check(scan, "scan window");
  });
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  ASSERT_NE(m_window->ResultsViews(), nullptr);
  m_window->ResultsViews()->TypeTree()->expandAll();
  german.Check(m_window.get(), "results page");
  m_window->ResultsViews()->Tabs()->setCurrentIndex(1);
  m_window->ResultsViews()->DiskTree()->expandAll();
  german.Check(m_window.get(), "results page by folder");
  Save(m_window.get(), "MainWnd_results_German");

  // Recovery: the destination dialog and the recovery window.
  m_window->ResultsViews()->CheckAll()->click();
  const std::string destination = m_dir.File("wiederhergestellt");
  WhenShown<RecoveryDestinationDialog>([](RecoveryDestinationDialog*) { return true; }, [&](RecoveryDestinationDialog* dialog) {
    german.Check(dialog, "destination dialog");
    // Dressed as the program's windows: its own caption with the title and the close cross, no
    // system frame, the main answer in the program's blue.
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog->findChild<QLabel*>("DialogTitle")->text(), MessageText("MSG1320"));
    EXPECT_EQ(dialog->findChild<QAbstractButton*>("DialogClose")->accessibleName(), MessageText("MSG1343"));
    auto* ok = dialog->findChild<QAbstractButton*>("okbtn");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), MessageText("MSG1307"));
    const QImage face = dialog->grab().toImage();
    EXPECT_EQ(face.pixelColor(ok->mapTo(dialog, QPoint(6, ok->height() / 2))).name(), "#1a73b5");
    Save(dialog, "RecoveryDestination_German");
    dialog->FolderField()->setText(QString::fromStdString(destination));
    dialog->accept();
  });
  bool recovered = false;
  WhenShown<CRecoverProcessWnd>([](CRecoverProcessWnd*) { return true; }, [&](CRecoverProcessWnd* window) {
    EXPECT_TRUE(WaitFor([window] { return window->Finished(); }, 20000));
    german.Check(window, "recovery window");
    recovered = true;
    window->FindControlAs<QAbstractButton>("closebtn")->click();
  });
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnRecover"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&recovered] { return recovered; }, 30000));

  // A second scan of the card asks first.
  bool asked = false;
  WhenShown<CMessageBox>([](CMessageBox*) { return true; }, [&](CMessageBox* box) {
    german.Check(box, "question before a second scan");
    asked = true;
    box->FindControlAs<QAbstractButton>("okbtn")->click();
  });
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnPrev"), Qt::LeftButton);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  EXPECT_TRUE(asked);

  // The image-creation page.
  m_window->ShowPage(CMainWnd::kStartPage);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnCreateImageMode"), Qt::LeftButton);
  german.Check(m_window.get(), "image page");

  // The file-type page: its groups' labels too, each holding its text.
  m_window->ShowPage(CMainWnd::kFileTypePage);
  QCoreApplication::processEvents();
  german.Check(m_window.get(), "file-type page");
  for (const char* name : {"LblGroupPhoto", "LblGroupRaw", "LblGroupOffice", "LblGroupZip", "LblGroupOther"}) {
    auto* label = m_window->FindControlAs<LabelUI>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->Text()), label->width()) << label->Text().toStdString() << " is cut off";
  }

  // Switched while the results page is there: its views, preview and switches follow.
  m_window->ShowPage(CMainWnd::kResultsPage);
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("English"), 0);
  KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
  QCoreApplication::processEvents();
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("German"), 0);
  KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
  QCoreApplication::processEvents();
  german.Check(m_window.get(), "results page after a switch");
  EXPECT_EQ(german.Windows(), 15);
}

// The window fits a 1366x768 screen and grows to any other; the results page gives the room to the
// list, whose columns hold their texts, and to the preview. The caption maximises it.
TEST_F(MainWndTest, TheWindowResizesAndItsPagesReflow) {
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  disks->SelectItem(CardRow());
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ExpectResultsPage();
  EXPECT_LE(m_window->minimumWidth(), 1366);
  EXPECT_LE(m_window->minimumHeight(), 768 - 40) << "no room for a panel on a 1366x768 screen";
  EXPECT_LT(m_window->minimumWidth(), m_window->maximumWidth());
  EXPECT_LT(m_window->minimumHeight(), m_window->maximumHeight());
  QWidget* preview = m_window->FindControlAs<QWidget>("LblPreviewTitle")->parentWidget();
  QTableView* list = m_window->ResultsViews()->FileList();
  struct Size {
    int width, height;
    const char* shot;
  };
  int listWidth = 0, previewWidth = 0;
  for (const Size& size : {Size{m_window->minimumWidth(), m_window->minimumHeight(), "MainWnd_results_smallest"},
                           Size{1366, 728, "MainWnd_results_1366"}, Size{1920, 1040, "MainWnd_results_1920"}}) {
    SCOPED_TRACE(size.shot);
    m_window->resize(size.width, size.height);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window->size(), QSize(size.width, size.height));
    EXPECT_FALSE(ShownRows(*m_window).isEmpty());
    // Every column shows its texts whole (a narrow window scrolls sideways instead).
    const QFontMetrics metrics(list->font());
    for (int column = results::kSize; column < results::kColumnCount; ++column) {
      for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QString text = list->model()->index(row, column).data().toString();
        EXPECT_GE(list->columnWidth(column), metrics.horizontalAdvance(text) + 6) << "column " << column << ": " << text.toStdString();
      }
    }
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QString name = list->model()->index(row, results::kName).data().toString();
      EXPECT_GE(list->columnWidth(results::kName), metrics.horizontalAdvance(name) + list->iconSize().width()) << "cut: " << name.toStdString();
    }
    EXPECT_GT(list->width(), listWidth);
    EXPECT_GE(preview->width(), previewWidth);
    listWidth = list->width();
    previewWidth = preview->width();
    Save(m_window.get(), size.shot);
  }
  EXPECT_GT(previewWidth, 300) << "the preview does not grow with the window";
  auto* maximise = m_window->FindControlAs<QAbstractButton>("maxbtn");
  ASSERT_NE(maximise, nullptr);
  EXPECT_EQ(maximise->accessibleName(), "Maximise");
  QTest::mouseClick(maximise, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return m_window->isMaximized(); }, 5000));
  EXPECT_EQ(maximise->accessibleName(), "Restore");
  QTest::mouseClick(maximise, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return !m_window->isMaximized(); }, 5000));
}

// The folder view begins at the volume itself: a deleted file of the root and a photo the carver
// found in free space are listed there.
TEST_F(MainWndTest, TheFolderViewReachesRootFilesAndCarvedFiles) {
  PALISADE_REQUIRE_TOOL("convert");
  const std::string card = m_dir.File("carved.img");
  const std::string c = ShellQuote(card);
  const std::string photo = ShellQuote(m_dir.File("free.jpg"));
  const std::string note = ShellQuote(m_dir.File("note.txt"));
  ASSERT_EQ(palisade::test::RunCommand("bash -c " + ShellQuote("set -e; truncate -s 40M " + c + "; mkfs.vfat -F 32 -n FREE " + c +
                                                               " >/dev/null; echo hello > " + note + "; mcopy -i " + c + " " + note +
                                                               " ::/NOTE.TXT; mdel -i " + c + " ::/NOTE.TXT; convert -size 320x240 "
                                                               "gradient:red-blue " + photo + "; dd if=" + photo + " of=" + c +
                                                               " bs=512 seek=60000 conv=notrunc status=none")),
            0);
  m_window->ShowPage(CMainWnd::kDiskPage);
  ASSERT_TRUE(m_window->LoadImage(QString::fromStdString(card)));
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  results::ResultsView* view = m_window->ResultsViews();
  ASSERT_NE(view, nullptr);
  view->Tabs()->setCurrentIndex(1);
  QTreeView* tree = view->DiskTree();
  const QModelIndex volume = tree->model()->index(0, 0);
  EXPECT_TRUE(volume.data().toString().startsWith("carved.img (")) << volume.data().toString().toStdString();
  tree->setCurrentIndex(volume);
  const QStringList root = ShownRows(*m_window);
  EXPECT_EQ(root.filter("OTE.TXT", Qt::CaseInsensitive).size(), 1) << root.join(", ").toStdString();
  // The carved photo, named by the sector it starts at.
  EXPECT_TRUE(root.contains("60000.jpg")) << root.join(", ").toStdString();
  // "Hide damaged" keeps both, which are whole.
  view->HideDamaged()->click();
  EXPECT_EQ(ShownRows(*m_window).size(), root.size());
}

// Each disk-list row tells its own story: a drive's row its drive (not the volume picked before),
// an opened image its file system, an empty list why it is empty.
TEST_F(MainWndTest, EachDiskRowShowsItsOwnDetails) {
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  const int card = CardRow();
  disks->SelectItem(card);
  EXPECT_TRUE(Text(*m_window, "Label3").contains("FAT32"));
  disks->SelectItem(card - 1);  // the card's drive
  QStringList shown;
  for (int i = 1; i <= 6; ++i) {
    auto* label = m_window->FindControlAs<LabelUI>(QStringLiteral("Label%1").arg(i));
    if (label->isVisibleTo(m_window.get())) shown << label->Text();
  }
  EXPECT_EQ(shown.size(), 3) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.value(0).contains("1: card.img")) << shown.join(" | ").toStdString();
  EXPECT_EQ(shown.value(2), FormatText(MessageText("MSG1352"), {"card.img"}));
  EXPECT_FALSE(shown.join(" ").contains("FAT32")) << "the volume's details stayed";
  EXPECT_TRUE(m_window->FindControlAs<QWidget>("BtnScan")->isEnabled());

  // An image opened as a source shows its file system, in its row and in the details.
  ASSERT_TRUE(m_window->LoadImage(QString::fromStdString(m_image)));
  EXPECT_EQ(MarkupToPlainText(disks->GetItemAt(disks->GetCurSel())->ColumnText(1)), "FAT32");
  EXPECT_EQ(Text(*m_window, "Label3"), MessageText("MSG0205") + " FAT32");

  // No drive at all: the list says so, to the eye and to a screen reader.
  palisade::test::ScopedEnv none("PALISADE_DRIVES", m_dir.File("no-card-here.img"));
  m_window->BuildDiskList(CMainWnd::ListMode::kBuild);
  while (disks->GetCount() > 0 && disks->GetItemAt(0)->Name() == "ImageFile") disks->RemoveNode(disks->Root()->children.front().get());
  ASSERT_EQ(disks->GetCount(), 0);
  EXPECT_EQ(disks->EmptyText(), MessageText("MSG1355"));
  disks->repaint();
  EXPECT_EQ(disks->accessibleDescription(), MessageText("MSG1355"));
}

// Closing with ticked files that were not recovered asks first; "No" keeps the program open.
TEST_F(MainWndTest, ClosingWithTickedFilesAsksFirst) {
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  m_window->FindControlAs<CDiskListUI>("DiskList")->SelectItem(CardRow());
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ExpectResultsPage();
  m_window->ResultsViews()->CheckAll()->click();
  QString asked;
  AnswerBoxWhere([](const QString&) { return true; }, 2, &asked);
  m_window->close();
  EXPECT_EQ(asked, FormatText(MessageText("MSG1356"), {"2"}));
  EXPECT_TRUE(m_window->isVisible());
  AnswerBoxWhere([](const QString&) { return true; }, 1, &asked);
  m_window->close();
  EXPECT_FALSE(m_window->isVisible());
}

// A card that is gone when Scan is clicked: the box says so in the window's own words (its disks
// counted from 1), with its line breaks, and no command-line advice.
TEST_F(MainWndTest, AScanOfACardThatIsGoneSaysSoInTheWindowsWords) {
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  disks->SelectItem(CardRow());
  palisade::test::ScopedEnv none("PALISADE_DRIVES", m_dir.File("no-such-card.img"));
  QString shown;
  WhenShown<CMessageBox>([](CMessageBox*) { return true; }, [&shown](CMessageBox* box) {
    shown = box->FindControl("message")->property("text").toString();
    box->FindControlAs<QAbstractButton>("okbtn")->click();
  });
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&shown] { return !shown.isEmpty(); }, 10000));
  EXPECT_TRUE(shown.startsWith(MessageText("MSG0504") + "\n\n")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Disk 1")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("{n}")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("palisade-cli")) << shown.toStdString();
  EXPECT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
}

TEST_F(MainWndTest, KeyboardAloneScansTheCard) {
  // Keys go where the focus is, as on a screen.
  const auto press = [this](Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : m_window.get(), key);
  };
  QWidget* start = m_window->FindControlAs<QWidget>("BtnStart");
  ASSERT_EQ(m_window->focusWidget(), start) << "the wizard starts with the focus on its first step";
  start->setFocus();  // the offscreen platform gives the focus only to an active window
  press(Qt::Key_Space);
  ASSERT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  // The disk page takes the focus to its list; Tab finds it again from anywhere.
  EXPECT_EQ(QApplication::focusWidget(), disks);
  for (int i = 0; i < 40 && QApplication::focusWidget() != disks; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), disks) << "Tab never reaches the disk list";
  for (int i = 0; i < disks->GetCount() && m_window->EntryOfRow(disks->GetCurSel()) == nullptr; ++i) press(Qt::Key_Down);
  ASSERT_NE(m_window->EntryOfRow(disks->GetCurSel()), nullptr);
  press(Qt::Key_Return);
  ExpectResultsPage();
}

TEST_F(MainWndTest, ImagesOpenedThroughTheButtonAreListedWithIdsFrom1001) {
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  const int before = disks->GetCount();
  for (int round = 0; round < 2; ++round) {
    WhenShown<QFileDialog>([](QFileDialog* d) { return d->objectName() == "OpenImageDialog"; },
                           [this](QFileDialog* dialog) {
                             dialog->selectFile(QString::fromStdString(m_image));
                             QMetaObject::invokeMethod(dialog, "accept");
                           });
    QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnLoadImage"), Qt::LeftButton);
  }
  // One "Image files" group with both images under it, the last one selected.
  ASSERT_EQ(disks->GetCount(), before + 3);
  EXPECT_EQ(disks->GetItemAt(before)->Name(), "ImageFile");
  VolumeEntry* first = m_window->EntryOfRow(before + 1);
  VolumeEntry* second = m_window->EntryOfRow(before + 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->imageVolumeId, 1001);
  EXPECT_EQ(second->imageVolumeId, 1002);
  EXPECT_EQ(disks->GetCurSel(), before + 2);
  EXPECT_TRUE(Text(*m_window, "Label1").contains(QString::fromStdString(m_image)));
  // A double-click on the image's row scans it; its files carry the image's id.
  const QPoint imageRow = disks->visualItemRect(disks->GetItemAt(before + 2)).center();
  QTest::mouseClick(disks->viewport(), Qt::LeftButton, {}, imageRow);  // a double-click starts with a click
  QTest::mouseDClick(disks->viewport(), Qt::LeftButton, {}, imageRow);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  ASSERT_GE(m_window->FoundFiles().size(), 2u);
  for (const auto& entry : m_window->FoundFiles()) EXPECT_EQ(entry.record.volumeId, 1002);
  m_window->ShowPage(CMainWnd::kDiskPage);
  // A language switch reaches the disk list's group rows and the page's banner too.
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("German"), 0);
  KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
  QCoreApplication::processEvents();
  EXPECT_TRUE(MarkupToPlainText(disks->GetItemAt(before)->ColumnText(0)).contains("Abbilddateien"));
  EXPECT_TRUE(MarkupToPlainText(disks->GetItemAt(0)->ColumnText(0)).startsWith(MessageText("MSG0201")));
  EXPECT_EQ(Text(*m_window, "Txt1"), MessageText("MSG0501"));
  // A file that is not there is refused with a message, and nothing is added.
  bool refused = false;
  WhenShown<CMessageBox>([](CMessageBox*) { return true; }, [&refused](CMessageBox* box) {
    refused = box->FindControl("message")->property("text").toString().contains("nothing-here.img");
    box->Close(1);
  });
  EXPECT_FALSE(m_window->LoadImage("/nonexistent/nothing-here.img"));
  EXPECT_TRUE(refused);
  EXPECT_EQ(disks->GetCount(), before + 3);
}

// The card's volume copied through "Create image" on the disk page: the image holds the volume's
// bytes exactly, and on "yes" it is listed and selected. In image-creation mode the page says so and
// "Scan" starts the copy too; a cancelled save dialog writes nothing.
TEST_F(MainWndTest, CreateImageCopiesTheSelectedVolumeAndLoadsIt) {
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnCreateImageMode"), Qt::LeftButton);
  ASSERT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
  EXPECT_TRUE(m_window->ImageMode());
  EXPECT_EQ(Text(*m_window, "Txt1"), MessageText("MSG0212"));
  const int row = CardRow();
  ASSERT_GE(row, 0);
  disks->SelectItem(row);

  int asked = 0;
  QString proposed;
  m_window->SetImageSaveDialog([&asked, &proposed](QWidget*, const QString& name) {
    ++asked;
    proposed = name;
    return QString();
  });
  const int before = disks->GetCount();
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(proposed.endsWith(".img")) << proposed.toStdString();
  EXPECT_EQ(disks->GetCount(), before);
  EXPECT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage) << "Scan in image-creation mode does not scan";

  const std::string image = m_dir.File("copy/card copy.img");
  std::filesystem::create_directories(m_dir.File("copy"));
  m_window->SetImageSaveDialog([&image](QWidget*, const QString&) { return QString::fromStdString(image); });
  bool askedToLoad = false;
  AnswerBox("MSG0214", 1, &askedToLoad);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnCreateImage"), Qt::LeftButton);
  EXPECT_TRUE(askedToLoad);
  ASSERT_TRUE(palisade::test::ReadFileBytes(image) == palisade::test::ReadFileBytes(m_image)) << "the image differs from the card";
  ASSERT_EQ(disks->GetCount(), before + 2);
  EXPECT_EQ(disks->GetItemAt(before)->Name(), "ImageFile");
  EXPECT_EQ(disks->GetCurSel(), before + 1);
  VolumeEntry* loaded = m_window->EntryOfRow(disks->GetCurSel());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->imagePath, QString::fromStdString(image));
  // "Scan it now" was answered yes: the image is scanned and its files are shown.
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  EXPECT_NE(loaded->result, nullptr);
  EXPECT_FALSE(ShownRows(*m_window).filter("MG_0002.JPG", Qt::CaseInsensitive).isEmpty());
  EXPECT_FALSE(m_window->ImageMode());

  // Back to scanning: the page's texts and "Scan" are the scan's again.
  m_window->ShowPage(CMainWnd::kStartPage);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  EXPECT_FALSE(m_window->ImageMode());
  EXPECT_EQ(Text(*m_window, "Txt1"), MessageText("MSG0501"));
}

// A card whose sector pass lasts long enough to be stopped part-way on a busy machine.
class StoppedScanTest : public MainWndTest {
 protected:
  int CardMebibytes() const override { return 512; }
};

TEST_F(StoppedScanTest, StoppedScanAsksToContinueAndBothAnswersWork) {
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  disks->SelectItem(CardRow());
  session::Source source;
  ASSERT_EQ(m_window->EntryOfRow(CardRow())->ResolveSource(source), "");

  // Stop during the sector pass: the question holds the worker at its next report until it is
  // answered. Answered "No" once, the scan goes on from where it paused; then "Yes" stops it.
  bool paused = false;
  bool declinedOnce = false;
  std::function<void(CScanProcessWnd*)> askToStop = [&](CScanProcessWnd* scan) {
    WhenShown<CMessageBox>([](CMessageBox*) { return true; }, [&, scan](CMessageBox* box) {
      // Safe by default: the focus is on "No".
      EXPECT_EQ(box->focusWidget(), box->FindControlAs<QWidget>("cancelbtn"));
      paused = WaitFor([scan] { return scan->WorkerPaused(); }, 10000);
      if (!declinedOnce) {
        declinedOnce = true;
        box->FindControlAs<QAbstractButton>("cancelbtn")->click();
        QTimer::singleShot(0, scan, [&, scan] { askToStop(scan); });
        return;
      }
      box->FindControlAs<QAbstractButton>("okbtn")->click();
    });
    scan->FindControlAs<QAbstractButton>("cancelbtn")->click();
  };
  // The stop is asked for as soon as the sector pass reports (its counts are shown).
  auto* watch = new QTimer(m_window.get());
  QObject::connect(watch, &QTimer::timeout, watch, [watch, &askToStop] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* scan = qobject_cast<CScanProcessWnd*>(widget);
      if (scan == nullptr || !scan->isVisible() || !scan->FindControlAs<QWidget>("sectors")->isVisible()) continue;
      watch->stop();
      watch->deleteLater();
      askToStop(scan);
      return;
    }
  });
  watch->start(1);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  EXPECT_TRUE(paused);
  EXPECT_TRUE(declinedOnce);
  const auto saved = session::ScanRegistry::Find(source, session::ScanMode::kProfessional);
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->finished);

  // The page says the scan stopped, how far it got and what it holds, shows those files, and
  // offers to go on.
  const int percent = session::PercentOf(saved->sectorsDone, saved->sectorCount);
  const std::size_t soFar = m_window->FoundFiles().size();
  ASSERT_GT(soFar, 0u);
  EXPECT_EQ(MarkupToPlainText(Text(*m_window, "Txt1")),
            QStringLiteral("Scan stopped at %1 %: %2 files so far").arg(percent).arg(soFar));
  EXPECT_FALSE(Text(*m_window, "Txt1").contains("complete"));
  auto* proceed = m_window->FindControlAs<QAbstractButton>("BtnContinueScan");
  ASSERT_NE(proceed, nullptr);
  EXPECT_TRUE(proceed->isVisible());
  EXPECT_EQ(proceed->accessibleName(), "Continue");
  EXPECT_FALSE(ShownRows(*m_window).isEmpty());
  {
    // The question before a scan of this volume says how far the stopped one got.
    std::string error;
    auto run = session::ScanRun::Open(source, session::ScanMode::kProfessional, error);
    ASSERT_NE(run, nullptr) << error;
    EXPECT_EQ(CScanProcessWnd::EarlierScanQuestion(*run, source),
              QStringLiteral("The last scan of this volume stopped at %1 % with %2 files found so far. Do you want to "
                             "continue it? Choose No to start a new scan.")
                  .arg(percent)
                  .arg(saved->filesFound));
  }

  // Continue: the scan goes on from where it stopped, without a question, to its end.
  QString unexpected;
  AnswerBoxWhere([](const QString&) { return true; }, 2, &unexpected);
  const QPointer<results::ResultsView> stoppedView(m_window->ResultsViews());
  QTest::mouseClick(proceed, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return stoppedView == nullptr && m_window->ResultsViews() != nullptr; }));
  ExpectResultsPage();
  EXPECT_TRUE(unexpected.isEmpty()) << unexpected.toStdString();
  delete PendingWaits();
  const auto continued = session::ScanRegistry::Find(source, session::ScanMode::kProfessional);
  ASSERT_TRUE(continued.has_value());
  EXPECT_TRUE(continued->finished);
  EXPECT_EQ(Text(*m_window, "Txt1"), MessageText("MSG0801"));
  EXPECT_FALSE(proceed->isVisible());
  const QStringList rows = ShownRows(*m_window);
  EXPECT_FALSE(rows.isEmpty());
  const std::size_t count = m_window->FoundFiles().size();

  // Back and Scan: the finished scan is reopened on "Yes", with the same files on screen.
  QString asked;
  AnswerBoxWhere([](const QString&) { return true; }, 1, &asked);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnPrev"), Qt::LeftButton);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ExpectResultsPage();
  EXPECT_EQ(asked, FormatText(CountText("MSG1206", "MSG1359", count), {QString::number(count)}));
  EXPECT_EQ(m_window->FoundFiles().size(), count);
  EXPECT_EQ(ShownRows(*m_window), rows);

  // "No": a new scan from the start, which runs to its end.
  asked.clear();
  AnswerBoxWhere([](const QString&) { return true; }, 2, &asked);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnPrev"), Qt::LeftButton);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ExpectResultsPage();
  EXPECT_FALSE(asked.isEmpty());
  const auto fresh = session::ScanRegistry::Find(source, session::ScanMode::kProfessional);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->finished);
  EXPECT_EQ(ShownRows(*m_window), rows);
}

TEST_F(MainWndTest, DrivesThatArriveAndGoAreListedAndRemoved) {
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  const int before = disks->GetCount();
  // A second card "plugged in": the drive table grows, as PALISADE_DRIVES says.
  const std::string second = m_dir.File("second.img");
  ASSERT_EQ(palisade::test::RunCommand("cp --sparse=always " + ShellQuote(m_image) + " " + ShellQuote(second)), 0);
  palisade::test::ScopedEnv both("PALISADE_DRIVES", m_image + ":" + second);
  m_window->BuildDiskList(CMainWnd::ListMode::kArrival);
  ASSERT_EQ(disks->GetCount(), before + 2);  // its group row and its volume
  EXPECT_TRUE(MarkupToPlainText(disks->GetItemAt(before)->ColumnText(0)).contains("second.img"));
  // Arrival again changes nothing: the drive already has its rows.
  m_window->BuildDiskList(CMainWnd::ListMode::kArrival);
  EXPECT_EQ(disks->GetCount(), before + 2);
  {
    // Pulled out again: its group row goes with its volume.
    palisade::test::ScopedEnv one("PALISADE_DRIVES", m_image);
    m_window->BuildDiskList(CMainWnd::ListMode::kRemoval);
    EXPECT_EQ(disks->GetCount(), before);
    EXPECT_GE(CardRow(), 0);
  }
}

// A drive with two volumes, scanned whole from its group row: the page shows the first volume, and
// its header counts that volume's files, not the files of both.
TEST_F(MainWndTest, ADrivesScanShowsItsFirstVolumeWithThatVolumesCount) {
  PALISADE_REQUIRE_TOOL("sfdisk");
  const std::string disk = m_dir.File("two-volumes.img");
  const std::string d = ShellQuote(disk);
  std::vector<std::string> commands = {"truncate -s 48M " + d,
                                       "printf 'label: dos\nstart=2048, size=40960, type=6\nstart=43008, type=6\n' | sfdisk -q " + d,
                                       "mkfs.vfat -F 16 --offset 2048 " + d + " 20480 >/dev/null 2>&1",  // KiB
                                       "mkfs.vfat -F 16 --offset 43008 " + d + " >/dev/null 2>&1"};
  // One deleted file on the first volume, three on the second.
  const std::pair<int, int> volumes[] = {{2048, 1}, {43008, 3}};
  for (const auto& [start, files] : volumes) {
    const std::string volume = ShellQuote(disk + "@@" + std::to_string(start * 512));
    for (int i = 0; i < files; ++i) {
      const std::string name = "'::/NOTE" + std::to_string(i) + ".TXT'";
      commands.push_back("echo note " + std::to_string(i) + " > " + ShellQuote(m_dir.File("note")));
      commands.push_back("mcopy -i " + volume + " " + ShellQuote(m_dir.File("note")) + " " + name);
      commands.push_back("mdel -i " + volume + " " + name);
    }
  }
  for (const std::string& c : commands) ASSERT_EQ(palisade::test::RunCommand(c), 0) << c;
  palisade::test::ScopedEnv both("PALISADE_DRIVES", m_image + ":" + disk);
  m_window->BuildDiskList(CMainWnd::ListMode::kArrival);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  auto* disks = m_window->FindControlAs<CDiskListUI>("DiskList");
  int group = -1;
  for (int i = 0; i < disks->GetCount(); ++i) {
    if (disks->GetItemAt(i)->Name().endsWith("two-volumes.img")) group = i;
  }
  ASSERT_GE(group, 0);
  disks->SelectItem(group + 1);  // a volume row once, then the drive's own row
  disks->SelectItem(group);
  QString unexpected;
  WhenShown<CMessageBox>([](CMessageBox*) { return true; }, [&unexpected](CMessageBox* box) {
    unexpected = box->FindControl("message")->property("text").toString();
    box->FindControlAs<QAbstractButton>("cancelbtn") != nullptr ? box->FindControlAs<QAbstractButton>("cancelbtn")->click()
                                                                 : box->FindControlAs<QAbstractButton>("okbtn")->click();
  });
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  EXPECT_TRUE(unexpected.isEmpty()) << unexpected.toStdString();
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  ASSERT_NE(m_window->EntryOfRow(group + 1)->result, nullptr);
  ASSERT_NE(m_window->EntryOfRow(group + 2)->result, nullptr) << "both volumes were scanned";
  EXPECT_EQ(m_window->FoundFiles().size(), 1u);
  EXPECT_TRUE(MarkupToPlainText(Text(*m_window, "Txt2")).startsWith("1 file was found")) << Text(*m_window, "Txt2").toStdString();
  auto* view = m_window->findChild<results::ResultsView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(&view->Files().Result(), m_window->EntryOfRow(group + 1)->result.get());
}

// The file-type page as a person sees it: the camera raw formats in a group of their own under
// the photos, each option speaking its visible text.
TEST_F(MainWndTest, TheFileTypePageShowsRawPhotosAsAGroupUnderPhotos) {
  m_window->ShowPage(CMainWnd::kFileTypePage);
  QCoreApplication::processEvents();
  if (const char* shot = std::getenv("PALISADE_SHOT")) m_window->grab().save(shot);
  const auto shown = [this](const QString& text) -> QWidget* {
    for (QWidget* w : m_window->findChildren<QWidget*>())
      if (w->property("text").toString() == text && w->isVisible()) return w;
    return nullptr;
  };
  QWidget* group = shown("Raw photos");
  QWidget* photos = shown("Photo");
  ASSERT_NE(group, nullptr);
  ASSERT_NE(photos, nullptr);
  EXPECT_GT(group->mapTo(m_window.get(), QPoint()).y(), photos->mapTo(m_window.get(), QPoint()).y());
  for (const char* name : {"OptNef", "OptCr2", "OptDng", "OptSrw", "OptMos", "OptMef"}) {
    SCOPED_TRACE(name);
    auto* option = m_window->FindControlAs<QAbstractButton>(name);
    ASSERT_NE(option, nullptr);
    EXPECT_TRUE(option->isVisible());
    EXPECT_EQ(option->accessibleName(), option->text());
    // In the raw group's rows: below its label's top, never above it.
    EXPECT_GE(option->mapTo(m_window.get(), QPoint()).y() + option->height(), group->mapTo(m_window.get(), QPoint()).y());
  }
  EXPECT_EQ(m_window->FindControlAs<QAbstractButton>("OptCr2")->text(), "CR2/CR3/CRW");
}


// The user's own types from signatures.txt on the file-type page: a "Your types" group with an
// option per type (none without the file), in both languages; its option decides whether a
// carved file of that type is on the results page, scanned twice in one run.
TEST_F(MainWndTest, TheUsersOwnTypesAreAGroupWhoseOptionsChooseTheirFiles) {
  struct NoUserTypesAfter {
    ~NoUserTypesAfter() { carving::UseUserSignatures({}); }
  } noUserTypesAfter;
  m_window->ShowPage(CMainWnd::kFileTypePage);
  QCoreApplication::processEvents();
  EXPECT_FALSE(m_window->FindControlAs<QWidget>("FileTypeYours")->isVisible()) << "shown without a signatures file";

  palisade::test::TempDir config;
  const std::string signatures = "qbw 0 \"QBW1\" footer=\"QEND\"\nlgx 0 4C475830\n";
  ASSERT_EQ(palisade::test::RunCommand("mkdir -p " + ShellQuote(config.File("palisade"))), 0);
  ASSERT_TRUE(palisade::test::WriteFileBytes(config.File("palisade/signatures.txt"),
                                             std::vector<std::uint8_t>(signatures.begin(), signatures.end())));
  {
    palisade::test::ScopedEnv home("XDG_CONFIG_HOME", config.path());
    ASSERT_TRUE(shell::LoadUserSignatures().empty());
  }
  ASSERT_EQ(shell::UserTypeChoices(), std::vector<std::string>({"qbw", "lgx"}));
  // The window as the program starts it, with the types read.
  m_window = std::make_unique<CMainWnd>();
  ASSERT_TRUE(m_window->Create());
  m_window->show();
  QCoreApplication::processEvents();
  m_window->ShowPage(CMainWnd::kFileTypePage);
  QCoreApplication::processEvents();
  auto* group = m_window->FindControlAs<QWidget>("FileTypeYours");
  ASSERT_TRUE(group->isVisible());
  for (const auto& [language, title] : {std::pair{"German", "Eigene Typen"}, std::pair{"English", "Your types"}}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(m_texts.Store().SetCurrentLanguage(language), 0);
    KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
    QCoreApplication::processEvents();
    Save(m_window.get(), "MainWnd_yourtypes_" + std::string(language));
    auto* label = m_window->FindControlAs<LabelUI>("LblGroupYours");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->Text(), title);
    EXPECT_EQ(label->accessibleName(), title);
    QStringList rows;
    for (auto* option : group->findChildren<CheckBoxUI*>()) {
      EXPECT_TRUE(option->isVisible());
      EXPECT_TRUE(option->isChecked());
      EXPECT_EQ(option->accessibleName(), option->text());
      EXPECT_GE(option->mapTo(m_window.get(), QPoint()).y() + option->height(), label->mapTo(m_window.get(), QPoint()).y());
      rows << option->text();
    }
    EXPECT_EQ(rows, QStringList({"QBW", "LGX"}));
  }

  // A FAT card whose free space holds a file of the user's type at sector 60000.
  const std::string card = m_dir.File("yours.img");
  const std::string c = ShellQuote(card);
  const std::string file = ShellQuote(m_dir.File("mine.qbw"));
  ASSERT_EQ(palisade::test::RunCommand("bash -c " + ShellQuote("set -e; truncate -s 40M " + c + "; mkfs.vfat -F 32 -n YOURS " + c +
                                                               " >/dev/null; { printf QBW1; head -c 5000 /dev/urandom; printf QEND; } > " +
                                                               file + "; dd if=" + file + " of=" + c +
                                                               " bs=512 seek=60000 conv=notrunc status=none")),
            0);
  const auto shownOnCard = [this] {
    results::ResultsView* view = m_window->ResultsViews();
    if (view == nullptr) return QStringList();
    view->Tabs()->setCurrentIndex(0);
    return ShownRows(*m_window);
  };
  m_window->ShowPage(CMainWnd::kDiskPage);
  ASSERT_TRUE(m_window->LoadImage(QString::fromStdString(card)));
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  const QStringList ticked = shownOnCard();
  EXPECT_TRUE(ticked.contains("60000.qbw")) << ticked.join(", ").toStdString();

  // Unticked: the same card scanned again shows everything else, but not the user's file.
  m_window->FindControlAs<QAbstractButton>("OptYours_qbw")->click();
  ASSERT_FALSE(m_window->FindControlAs<QAbstractButton>("OptYours_qbw")->isChecked());
  AnswerBoxWhere([](const QString&) { return true; }, 1);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnPrev"), Qt::LeftButton);
  ASSERT_EQ(m_window->CurrentPage(), CMainWnd::kDiskPage);
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
  QStringList unticked = shownOnCard();
  EXPECT_FALSE(unticked.contains("60000.qbw")) << unticked.join(", ").toStdString();
  QStringList expected = ticked;
  expected.removeAll("60000.qbw");
  EXPECT_EQ(unticked, expected);
}

// The file-type page fits the window as a person sees it: at the smallest window and at a
// laptop's screen, in both languages, no check box or group label covers another and none is
// cut off by the page's edges.
TEST_F(MainWndTest, TheFileTypePageFitsEveryGroupWithoutOverlap) {
  m_window->ShowPage(CMainWnd::kFileTypePage);
  QWidget* page = m_window->FindControl("FileTypePhoto") != nullptr
                      ? qobject_cast<QWidget*>(m_window->FindControl("FileTypePhoto"))->parentWidget()
                      : nullptr;
  ASSERT_NE(page, nullptr);
  const QSize frame = m_window->minimumSize() - QSize(900, 600);
  for (const char* language : {"English", "German"}) {
    ASSERT_EQ(m_texts.Store().SetCurrentLanguage(language), 0);
    KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
    QCoreApplication::processEvents();
    for (const QSize size : {QSize(900, 600), QSize(1366, 768)}) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
      m_window->resize(size + frame);
      QCoreApplication::processEvents();
      Save(m_window.get(), "MainWnd_filetypes_" + std::string(language) + "_" + std::to_string(size.width()));
      std::vector<std::pair<QString, QRect>> shown;
      int boxes = 0;
      for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page)) continue;
        const bool box = qobject_cast<CheckBoxUI*>(w) != nullptr;
        if (!box && qobject_cast<LabelUI*>(w) == nullptr) continue;
        const QString text = w->property("text").toString();
        if (box) {
          ++boxes;
          EXPECT_EQ(w->accessibleName(), text);
        }
        const QRect at(w->mapTo(page, QPoint()), w->size());
        EXPECT_TRUE(page->rect().contains(at)) << text.toStdString() << " is cut off at " << at.bottom() << " of "
                                               << page->height() << ", right " << at.right() << " of " << page->width();
        for (const auto& [other, otherAt] : shown)
          EXPECT_FALSE(at.intersects(otherAt)) << text.toStdString() << " overlaps " << other.toStdString();
        shown.emplace_back(text, at);
      }
      EXPECT_GT(boxes, 100);
    }
  }
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("English"), 0);
}


// What a results page shows whole at the window's first size and at its smallest, in English and
// German, scanned twice: both tabs without scrolling, the type tree's rows, the search box's hint
// and every switch over the list.
TEST_F(MainWndTest, TheResultsPageHoldsItsTextsWholeInBothLanguages) {
  const QSize first = m_window->size();
  const QSize frame = m_window->minimumSize() - QSize(900, 600);
  for (const char* language : {"English", "German", "German"}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(m_texts.Store().SetCurrentLanguage(language), 0);
    KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
    QCoreApplication::processEvents();
    AnswerBoxWhere([](const QString&) { return true; }, 1);  // the second scan reopens the first
    m_window->ShowPage(CMainWnd::kDiskPage);
    m_window->FindControlAs<CDiskListUI>("DiskList")->SelectItem(CardRow());
    QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage; }));
    results::ResultsView* view = m_window->ResultsViews();
    ASSERT_NE(view, nullptr);
    for (const QSize size : {first, QSize(900, 600) + frame}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      m_window->resize(size);
      QCoreApplication::processEvents();
      Save(m_window.get(), "MainWnd_results_fit_" + std::string(language) + "_" + std::to_string(size.width()));
      QTabBar* tabs = view->Tabs()->tabBar();
      for (int i = 0; i < tabs->count(); ++i) {
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << "tab cut: " << tabs->tabText(i).toStdString();
        EXPECT_GE(tabs->tabRect(i).width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)));
      }
      QTreeView* tree = view->TypeTree();
      for (int top = 0; top < tree->model()->rowCount(); ++top) {
        const QModelIndex category = tree->model()->index(top, 0);
        for (int row = -1; row < tree->model()->rowCount(category); ++row) {
          const QModelIndex index = row < 0 ? category : tree->model()->index(row, 0, category);
          const QString text = index.data().toString();
          // The text's end, after the indentation, box and icon, lies inside the tree.
          const int end = tree->visualRect(index).left() + 2 * 20 + tree->fontMetrics().horizontalAdvance(text);
          EXPECT_LE(end, tree->viewport()->width()) << "cut: " << text.toStdString();
        }
      }
      QLineEdit* search = view->Search();
      EXPECT_GE(search->width(), search->fontMetrics().horizontalAdvance(search->placeholderText()) + 20)
          << "the search box cuts \"" << search->placeholderText().toStdString() << "\"";
      const QRect viewRect(view->mapTo(m_window.get(), QPoint()), view->size());
      for (QAbstractButton* box : view->Filters()->findChildren<QAbstractButton*>()) {
        if (!box->isVisible()) continue;
        EXPECT_GE(box->width(), box->sizeHint().width()) << "cut: " << box->text().toStdString();
        EXPECT_TRUE(viewRect.contains(QRect(box->mapTo(m_window.get(), QPoint()), box->size()))) << box->text().toStdString();
      }
      EXPECT_FALSE(ShownRows(*m_window).isEmpty());
    }
    m_window->resize(first);
  }
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("English"), 0);
}

// A scan whose results cannot be saved (the data folder full) says so once its results are shown,
// in the window's language, and the page still lists the files; one that cannot write its logs at
// all says it failed (it once ended without a word); a scan that saves says nothing.
TEST_F(MainWndTest, AScanWhoseResultsCannotBeSavedSaysSo) {
  const std::string data = m_dir.File("data");
  ::mkdir(data.c_str(), 0700);
  if (palisade::test::RunCommand("mount -t tmpfs -o size=128k tmpfs " + ShellQuote(data) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "mounting a small file system is not allowed here";
  // Detached however the test ends: the scan's files may still be open there, which a plain
  // umount refuses, and a mount left behind outlives the test's folder.
  struct Unmount {
    std::string path;
    ~Unmount() { palisade::test::RunCommand("umount -l " + ShellQuote(path) + " 2>/dev/null"); }
  } unmount{data};
  const std::string before = ScanFolderIndex::Instance().BaseFolder();
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("German"), 0);
  KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
  QCoreApplication::processEvents();
  // The folder it names, and the system's words for a full disk.
  const QString saveText = FormatText(MessageText("MSG1361"), {QString::fromStdString(data + "/ScanLog"),
                                                               QString::fromStdString(SystemMessage(kErrorDiskFull))});
  int warned = 0, quiet = 0, failures = 0;
  for (int freeKiB = 8; freeKiB <= 48 && (warned < 2 || quiet < 1); freeKiB += 4) {
    SCOPED_TRACE(std::to_string(freeKiB) + " KiB free");
    ASSERT_EQ(palisade::test::RunCommand("rm -rf " + ShellQuote(data) + "/* && head -c " + std::to_string((128 - freeKiB) * 1024) +
                                         " /dev/zero > " + ShellQuote(data + "/fill") + " 2>/dev/null; true"),
              0);
    ScanFolderIndex::UseBaseFolder(data + "/ScanLog");
    // Every box this scan shows is read and answered: the question before a second scan (Yes is
    // "open it", which then finds no saved scan and scans anew), a failure to start, the warning.
    QStringList boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&boxes] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CMessageBox*>(top);
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) continue;
        box->setProperty("answered", true);
        boxes << box->FindControl("message")->property("text").toString();
        box->FindControlAs<QAbstractButton>("okbtn")->click();
      }
    });
    answer.start(10);
    m_window->ShowPage(CMainWnd::kDiskPage);
    m_window->FindControlAs<CDiskListUI>("DiskList")->SelectItem(CardRow());
    QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
    // Too full for the scan's logs: the scan fails, and says so.
    const QString failed = MessageText("MSG1362");
    const bool shown = WaitFor([&] { return m_window->CurrentPage() == CMainWnd::kResultsPage || !boxes.filter(failed).isEmpty(); },
                               20000) &&
                       m_window->CurrentPage() == CMainWnd::kResultsPage;
    QTest::qWait(300);
    if (!shown) {
      ++failures;
      EXPECT_EQ(boxes.filter(failed).size(), 1) << boxes.join(" | ").toStdString();
      EXPECT_TRUE(boxes.join(" ").contains(QString::fromStdString(SystemMessage(kErrorDiskFull)))) << boxes.join(" | ").toStdString();
      continue;
    }
    const QStringList saved = boxes.filter(MessageText("MSG1361").section("%s", 0, 0));
    if (saved.isEmpty()) {
      ++quiet;
      continue;
    }
    ++warned;
    EXPECT_EQ(saved.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_EQ(saved.front(), saveText);
    EXPECT_FALSE(ShownRows(*m_window).isEmpty()) << "the unsaved results are still this run's";
  }
  ScanFolderIndex::UseBaseFolder(before);
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("English"), 0);
  EXPECT_GE(warned, 2) << "no fill of the data folder made the save fail";
  EXPECT_GE(quiet, 1);
  EXPECT_GE(failures, 1) << "no fill of the data folder made the scan fail";
}

// While the scan runs, its window lists the files found so far (those of the card's file system
// come with the sector pass's first report): in English, then in German when the stopped scan
// is continued; every file listed there is on the results page that follows, and the one
// ticked there (with Space, while the scan runs) is the one ticked on that page.
TEST_F(StoppedScanTest, TheScanWindowListsTheFilesFoundSoFar) {
  QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnStart"), Qt::LeftButton);
  m_window->FindControlAs<CDiskListUI>("DiskList")->SelectItem(CardRow());
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(m_texts.Store().SetCurrentLanguage(language), 0);
    KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
    QCoreApplication::processEvents();
    GermanOnly german;
    QStringList soFar, headers;
    QString title;
    QString tickedName;
    bool tickedInWindow = false;
    bool paused = false;
    // Caught once the pass reports; the stop question then holds the worker at its next report,
    // by when the first files so far are on their way to the window.
    auto* watch = new QTimer(m_window.get());
    QObject::connect(watch, &QTimer::timeout, watch, [&, watch] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* scan = qobject_cast<CScanProcessWnd*>(widget);
        if (scan == nullptr || !scan->isVisible() || !scan->FindControlAs<QWidget>("sectors")->isVisible()) continue;
        watch->stop();
        watch->deleteLater();
        WhenShown<CMessageBox>([](CMessageBox*) { return true; }, [&, scan](CMessageBox* box) {
          paused = WaitFor([scan] { return scan->WorkerPaused(); }, 10000);
          WaitFor([scan] { return scan->FoundSoFar()->topLevelItemCount() >= 2; }, 3000);
          QTreeWidget* list = scan->FoundSoFar();
          EXPECT_TRUE(list->isVisible());
          EXPECT_GT(list->height(), 60) << "the list has no room";
          for (int row = 0; row < list->topLevelItemCount(); ++row) {
            soFar << list->topLevelItem(row)->text(2) + list->topLevelItem(row)->text(0);
          }
          for (int column = 0; column < list->columnCount(); ++column) headers << list->headerItem()->text(column);
          title = scan->FindControl("soFarTitle")->property("text").toString();
          // A different photo each time: the page of the continued scan starts with that one alone.
          const QString photo = std::string(language) == "English" ? "MG_0002" : "MG_0004";
          for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            if (!item->text(0).contains(photo, Qt::CaseInsensitive)) continue;
            list->setFocus();
            list->setCurrentItem(item);
            QTest::keyClick(list, Qt::Key_Space);
            tickedName = item->text(0);
            tickedInWindow = item->checkState(0) == Qt::Checked && scan->Ticks().Count() == 1;
            break;
          }
          if (std::string(language) == "German") german.Check(scan, "scan window with its files so far");
          Save(scan, "ScanProcessWnd_so_far_" + std::string(language));
          box->FindControlAs<QAbstractButton>("okbtn")->click();
        });
        scan->FindControlAs<QAbstractButton>("cancelbtn")->click();
        return;
      }
    });
    watch->start(1);
    if (std::string(language) == "English") {
      QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
    } else {
      QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnContinueScan"), Qt::LeftButton);
    }
    // (Continue is clicked on the results page: the new page is there once it has its views.)
    ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage && m_window->ResultsViews() != nullptr; }));
    EXPECT_TRUE(paused);
    EXPECT_EQ(headers, (QStringList{MessageText("MSG1310"), MessageText("MSG1311"), MessageText("MSG1314")}));
    EXPECT_EQ(title, SectionText(m_texts.Store().GetSection("ScanWnd"), "soFarTitle"));
    // The two deleted photos (their first letters lost) in their folder.
    EXPECT_EQ(soFar.filter(QRegularExpression("^DCIM/.MG_000[24]\\.JPG$", QRegularExpression::CaseInsensitiveOption)).size(), 2)
        << soFar.join(", ").toStdString();
    QStringList shown;
    for (const session::FoundEntry& entry : m_window->FoundFiles()) shown << QString::fromStdString(entry.Path());
    for (const QString& path : soFar) EXPECT_TRUE(shown.contains(path)) << path.toStdString() << " is not on the results page";
    const QStringList rows = ShownRows(*m_window);
    EXPECT_FALSE(rows.isEmpty());

    // The photo ticked in the scan window is ticked on the page, alone, and can be recovered.
    ASSERT_FALSE(tickedName.isEmpty()) << "the photo was not listed while the scan ran";
    EXPECT_TRUE(tickedInWindow);
    results::ResultsView* view = m_window->ResultsViews();
    EXPECT_EQ(view->Files().TickedFiles(), 1u);
    const int at = static_cast<int>(rows.indexOf(tickedName));
    ASSERT_GE(at, 0) << tickedName.toStdString() << " is not in the list shown";
    QAbstractItemModel* model = view->FileList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      EXPECT_EQ(model->index(row, results::kCheck).data(Qt::CheckStateRole).toInt(), row == at ? Qt::Checked : Qt::Unchecked)
          << rows[row].toStdString();
    }
    EXPECT_TRUE(m_window->FindControlAs<QWidget>("BtnRecover")->isEnabled());
  }
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("English"), 0);
}

// The filters over the list, as a person uses them on a card of five deleted photos of growing
// size, each written a day later, and a larger one the carver finds in free space: where found, a
// size range, a range of days, and "Select all" ticking only what they leave; a second scan's page
// (in German) starts with the filters as they were left, and shows the same rows.
TEST_F(MainWndTest, TheFiltersNarrowTheListAndOutliveTheNextScan) {
  const std::string card = m_dir.File("days.img");
  const std::string c = ShellQuote(card);
  std::string script = "set -e; cd " + ShellQuote(m_dir.path()) + "; truncate -s 40M " + c + "; mkfs.vfat -F 32 -n DAYS " + c +
                       " >/dev/null; mmd -i " + c + " ::/DCIM;";
  for (int i = 1; i <= 5; ++i) {
    script += "{ printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; head -c " + std::to_string(10000 * i) +
              " /dev/urandom; printf '\\377\\331'; } > d.jpg; touch -d '2020-05-0" + std::to_string(i) +
              " 12:00' d.jpg; mcopy -m -i " + c + " d.jpg ::/DCIM/DAY_000" + std::to_string(i) + ".JPG;";
  }
  script += "mdel -i " + c + " '::/DCIM/*.JPG'; { printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; head -c 70000 /dev/urandom; "
            "printf '\\377\\331'; } > free.jpg; dd if=free.jpg of=" + c + " bs=512 seek=60000 conv=notrunc status=none";
  ASSERT_EQ(palisade::test::RunCommand("bash -c " + ShellQuote(script)), 0);
  m_window->ShowPage(CMainWnd::kDiskPage);
  ASSERT_TRUE(m_window->LoadImage(QString::fromStdString(card)));
  const int cardRow = m_window->FindControlAs<CDiskListUI>("DiskList")->GetCurSel();
  // The shown rows as their days (DAY_0004.JPG is 4, its deleted short name's first letter lost),
  // the carved photo as "c".
  const auto shownDays = [this] {
    QStringList days;
    for (const QString& name : ShownRows(*m_window)) days << (name.contains("AY_000") ? name.mid(7, 1) : QStringLiteral("c"));
    days.sort();
    return days.join("").toStdString();
  };
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(m_texts.Store().SetCurrentLanguage(language), 0);
    KitWindow::PostMessage(m_window.get(), kMessageLanguageChanged);
    QCoreApplication::processEvents();
    AnswerBoxWhere([](const QString&) { return true; }, 1);  // the second scan reopens the first
    m_window->ShowPage(CMainWnd::kDiskPage);
    m_window->FindControlAs<CDiskListUI>("DiskList")->SelectItem(cardRow);
    QTest::mouseClick(m_window->FindControlAs<QWidget>("BtnScan"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return m_window->CurrentPage() == CMainWnd::kResultsPage && m_window->ResultsViews() != nullptr; }));
    results::ResultsView* view = m_window->ResultsViews();
    if (std::string(language) == "English") {
      EXPECT_EQ(shownDays(), "12345c");
      view->Origin()->setCurrentIndex(1);
      EXPECT_EQ(shownDays(), "12345");
      view->Origin()->setCurrentIndex(2);
      EXPECT_EQ(shownDays(), "c");
      view->Origin()->setCurrentIndex(0);
      // 0.02 MB is 20,972 bytes: the second photo (20,012) falls below it.
      view->MinSize()->setValue(0.02);
      EXPECT_EQ(shownDays(), "345c");
      view->MaxSize()->setValue(0.04);
      EXPECT_EQ(shownDays(), "34");
      view->DateRange()->click();
      EXPECT_TRUE(view->FromDay()->isEnabled());
      EXPECT_EQ(shownDays(), "34") << "the days offered at first cover every file";
      view->FromDay()->setDate(QDate(2020, 5, 4));
      view->ToDay()->setDate(QDate(2020, 5, 5));
      EXPECT_EQ(shownDays(), "4");
      Save(m_window.get(), "MainWnd_results_filtered");
    } else {
      // As left: the same switches and values, the same rows, in German.
      EXPECT_EQ(view->Origin()->currentIndex(), 0);
      EXPECT_EQ(view->Origin()->currentText(), MessageText("MSG1374"));
      EXPECT_DOUBLE_EQ(view->MinSize()->value(), 0.02);
      EXPECT_DOUBLE_EQ(view->MaxSize()->value(), 0.04);
      EXPECT_TRUE(view->DateRange()->isChecked());
      EXPECT_EQ(view->FromDay()->date(), QDate(2020, 5, 4));
      EXPECT_EQ(view->ToDay()->date(), QDate(2020, 5, 5));
      EXPECT_EQ(shownDays(), "4");
      GermanOnly german;
      german.Check(m_window.get(), "filtered results page");
      EXPECT_EQ(view->MinSize()->accessibleName(), MessageText("MSG1369"));
      EXPECT_EQ(view->DateRange()->accessibleName(), view->DateRange()->text());
      Save(m_window.get(), "MainWnd_results_filtered_German");
    }
    // "Select all" ticks the rows the filters leave, no more.
    view->CheckAll()->click();
    EXPECT_EQ(view->Files().TickedFiles(), 1u);
    view->CheckAll()->click();
    EXPECT_EQ(view->Files().TickedFiles(), 0u);
  }
  // Cleared, the page lists every file again.
  results::ResultsView* view = m_window->ResultsViews();
  view->DateRange()->click();
  view->MinSize()->setValue(0);
  view->MaxSize()->setValue(0);
  EXPECT_EQ(shownDays(), "12345c");
  ASSERT_EQ(m_texts.Store().SetCurrentLanguage("English"), 0);
}

}  // namespace
}  // namespace palisade::ui::test
