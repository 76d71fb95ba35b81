/*
 * Sets up what the interface tests share and checks the window toolkit: the skin archive, layouts,
 * notifications, check-box groups, list columns and markup. App() has to run before a test makes a
 * widget, and it also registers the listener that clears a leftover wait after each test. While a
 * ShippedTexts object lives, the global language store points at a private copy of the shipped
 * texts, so a test declares it before the window that shows them. The window tests then load a
 * real layout, look controls up by name, act on them and compare the resulting state.
 */
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/ui/ui_test_main.h"
#include "ui/kit/controls.h"
#include "ui/kit/kit_window.h"
#include "ui/kit/layout_builder.h"
#include "ui/kit/list_ui.h"
#include "ui/kit/markup.h"
#include "ui/kit/skin_archive.h"
#include "ui/main_shell_wnd.h"
#include "ui/texts.h"

// fontconfig keeps a cache for the life of the process that LeakSanitizer reports; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace palisade::ui::test {

namespace {

// A wait for a window that never showed dies with its test: it holds references into that test's
// frame, and a later test's window would otherwise set it off.
class EndPendingWaits : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { delete PendingWaits(); }
};

}  // namespace

// Builds the application on the first call and returns the same object afterwards. The listener is
// appended inside the initialiser, so it is registered once however many tests call this;
// GoogleTest takes ownership of it.
QApplication& App() {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both have to
  // outlast this call. Locals would leave it with dangling references.
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndPendingWaits);
    return made;
  }();
  return *app;
}

// Returns the slot by reference so that a wait can be stored in it and deleted through it. The
// QPointer turns null when its object is destroyed elsewhere, so deleting the slot after a wait
// has already finished does nothing.
QPointer<QObject>& PendingWaits() {
  static QPointer<QObject> waits;
  return waits;
}

ShippedTexts::ShippedTexts() {
  namespace fs = std::filesystem;
  const std::string source = palisade::test::SourceDir();
  // The copies come first because the store is opened on these paths. These overloads throw when a
  // copy fails, which stops the test here and not later with missing texts.
  fs::copy_file(source + "/config.ini", m_dir.File("config.ini"));
  fs::copy(source + "/Languages", m_dir.File("Languages"), fs::copy_options::recursive);
  m_store = std::make_unique<shell::LanguageStore>(m_dir.File("config.ini"), m_dir.File("Languages/"));
  UseLanguageStore(m_store.get());
}

// The body runs before the members are destroyed, so the global pointer is cleared while the store
// it points to still exists.
ShippedTexts::~ShippedTexts() { UseLanguageStore(nullptr); }

namespace {

TEST(SkinArchiveTest, EmbeddedArchiveHoldsEveryLayoutAndImage) {
  App();
  const SkinArchive& skin = SkinArchive::Instance();
  ASSERT_TRUE(skin.IsValid());
  // The first name uses a backslash and the rest a slash: both separators must find an entry.
  for (const char* file : {"xml\\skin.xml", "xml/MessageBox_Error.xml", "xml/MessageBox_Confirm.xml",
                           "xml/MessageBox_Information.xml", "xml/MessageBox_Warning.xml", "xml/MessageBox_Question.xml",
                           "xml/ScanProcessWnd.xml", "xml/SearchProcessWnd.xml", "xml/RecoverProcessWnd.xml",
                           "xml/PreviewProcessWnd.xml", "xml/CreateImageProcessWnd.xml", "xml/menu_assist.xml"}) {
    EXPECT_TRUE(skin.Contains(file)) << file;
  }
  EXPECT_EQ(skin.Image("MessageBox/error.png").size(), QSize(40, 40));
  EXPECT_EQ(skin.Image("expand_flag.png").size(), QSize(32, 16));
  EXPECT_EQ(skin.Image("point.png").size(), QSize(16, 16));
  EXPECT_TRUE(skin.Image("missing.png").isNull());
  EXPECT_FALSE(SkinArchive(QByteArray("not a zip")).IsValid());
}

TEST(KitWindowTest, LayoutBuildsControlsFoundByName) {
  App();
  ShippedTexts texts;
  MainShellWnd window;
  ASSERT_TRUE(window.Create());
  EXPECT_EQ(window.LayoutSize(), QSize(1000, 650));
  EXPECT_EQ(window.CaptionHeight(), 90);
  for (const char* name : {"BtnStart", "BtnScan", "BtnRecover", "BtnPrev", "TabScan", "TabRecover", "TabPage", "DiskList",
                           "ChkRecoverAll", "ChkPhoto", "TypeTree", "FileList", "PreviewEdit", "NodePhoto", "Label1"}) {
    EXPECT_NE(window.FindControl(name), nullptr) << name;
  }
  EXPECT_NE(window.FindControlAs<TabLayoutUI>("TabPage"), nullptr);
  EXPECT_EQ(window.FindControlAs<TabLayoutUI>("TabPage")->count(), 4);
  EXPECT_EQ(window.FindControl("BtnDeletedRecovery"), nullptr);
  EXPECT_EQ(window.FindControl(""), nullptr);
  EXPECT_EQ(window.FindControlAs<ButtonUI>("TabPage"), nullptr);  // found, but not a button
  auto* photos = window.FindControlAs<TreeNodeUI>("NodePhoto");
  ASSERT_NE(photos, nullptr);
  photos->SetFolderImage("file='cat_photo.png'");
  EXPECT_FALSE(photos->Item()->icon(0).isNull());
  EXPECT_TRUE(photos->Item()->flags().testFlag(Qt::ItemIsUserCheckable));
  KitWindow empty;
  EXPECT_FALSE(empty.LoadLayout("xml/NoSuchWindow.xml"));
  LayoutNode node;
  // The Label element is still open when Window closes, so the text is not well-formed and has to
  // be refused.
  EXPECT_FALSE(ParseLayout("<Window><Label name='a'></Window>", node));
  EXPECT_FALSE(ParseLayout("", node));
  ASSERT_TRUE(ParseLayout("<Window size='10,20'><Label Name='a' text='x'/></Window>", node));
  EXPECT_EQ(node.children.value(0).Attribute("name"), "a");  // attribute names ignore case
}

TEST(KitWindowTest, SectionTextsAndLanguageSwitch) {
  App();
  ShippedTexts texts;
  MainShellWnd window;
  ASSERT_TRUE(window.Create());
  window.show();  // windowinit applies the texts
  auto* scan = window.FindControlAs<ButtonUI>("BtnScan");
  ASSERT_NE(scan, nullptr);
  // Disabled before the language switch, so that the check further down can tell whether applying
  // texts turns it on again.
  scan->setEnabled(false);
  EXPECT_EQ(scan->text(), "Scan");
  EXPECT_EQ(window.FindControl("NodePhoto")->property("text").toString(), "Photos");
  ASSERT_EQ(texts.Store().SetCurrentLanguage("German"), 0);
  // The message is posted, not handled inside this call; the new texts are there after
  // processEvents() has delivered it.
  KitWindow::PostMessage(&window, 1030);
  QCoreApplication::processEvents();
  EXPECT_EQ(scan->text(), "Durchsuchen");
  EXPECT_FALSE(scan->isEnabled());  // the main window's rule: texts do not enable controls
  EXPECT_EQ(window.FindControl("LblProductName")->property("text").toString(), "Palisade Datenrettung");
  EXPECT_EQ(window.FindControl("PhotoTitle")->property("text").toString(), "Fotos");
  EXPECT_EQ(window.FindControl("ColDiskSize")->property("text").toString(), QString::fromUtf8("Größe"));
}

TEST(KitWindowTest, NotificationsDelegatesTimersAndModalResults) {
  App();
  MainShellWnd window;
  ASSERT_TRUE(window.Create());
  QStringList seen;
  window.AddDelegate("BtnScan", "click", [&seen](const Notification& n) {
    seen << n.type + ":" + n.SenderName();
    return true;
  });
  auto* scan = window.FindControlAs<ButtonUI>("BtnScan");
  ASSERT_NE(scan, nullptr);
  scan->click();
  EXPECT_EQ(seen, QStringList{"click:BtnScan"});

  // A list's header reports the clicked column, sent by its header item.
  auto* files = window.FindControlAs<ListUI>("FileList");
  ASSERT_NE(files, nullptr);
  window.AddDelegate("ColFileSize", "headerclick", [&seen](const Notification& n) {
    seen << QStringLiteral("header %1").arg(n.wParam);
    return true;
  });
  // Emitting the header's own signal stands in for a mouse click on the second column, as sections
  // count from 0.
  emit files->header()->sectionClicked(1);
  EXPECT_EQ(seen.value(1), "header 1");
  // Taking the header entry out leaves the click at index 0, so the timer's entry lands at index
  // 1, where it is checked below.
  seen.removeAt(1);

  QObject* bar = window.FindControl("PartitionListBar");
  ASSERT_NE(bar, nullptr);
  window.AddDelegate("PartitionListBar", "timer", [&seen, &window, bar](const Notification& n) {
    seen << QStringLiteral("timer %1").arg(n.wParam);
    // The timer repeats every 5 ms, and the wait below lasts 300 ms. Stopping it in its own
    // handler keeps it from ticking on, and proves that a timer can be ended while it is being
    // delivered.
    window.KillTimers(bar);
    return true;
  });
  window.SetTimer(bar, 1, 5);
  EXPECT_TRUE(window.IsTimerActive(bar, 1));
  QEventLoop wait;
  QTimer::singleShot(300, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_EQ(seen.value(1), "timer 1");
  EXPECT_FALSE(window.IsTimerActive(bar, 1));

  for (const int result : {1, 2, 3}) {
    // ShowModal() blocks until the window closes, so the close has to be queued beforehand; it
    // runs once the modal loop turns. Three rounds on one window show that it can be reopened and
    // that no earlier result lingers.
    QTimer::singleShot(0, &window, [&window, result] { window.Close(result); });
    EXPECT_EQ(window.ShowModal(), result);
  }
}

TEST(KitWindowTest, ParentCheckBoxFollowsItsChildren) {
  App();
  MainShellWnd window;
  ASSERT_TRUE(window.Create());
  auto* all = window.FindControlAs<CheckBoxUI>("ChkRecoverAll");
  auto* photo = window.FindControlAs<CheckBoxUI>("ChkPhoto");
  auto* music = window.FindControlAs<CheckBoxUI>("ChkMusic");
  ASSERT_TRUE(all && photo && music);
  EXPECT_EQ(all->State(), Qt::Checked);
  // Ticking the parent tells of every child first and of the parent once, last.
  QStringList order;
  for (const char* name : {"ChkRecoverAll", "ChkPhoto", "ChkMusic", "ChkVideo", "ChkOffice", "ChkArchive", "ChkOther"}) {
    window.AddDelegate(name, "selectchanged", [&order](const Notification& n) {
      order << n.SenderName() + (n.wParam ? "+" : "-");
      return false;
    });
  }
  all->click();
  EXPECT_EQ(order.join(' '), "ChkPhoto- ChkMusic- ChkVideo- ChkOffice- ChkArchive- ChkOther- ChkRecoverAll-");
  // Ticks everything again, so that unticking one photo box below leaves a mixed group.
  all->click();
  order.clear();
  photo->click();
  EXPECT_EQ(all->State(), Qt::PartiallyChecked);
  all->click();  // a half-ticked parent ticks every child
  EXPECT_EQ(all->State(), Qt::Checked);
  EXPECT_TRUE(photo->isChecked());
  all->click();
  EXPECT_EQ(all->State(), Qt::Unchecked);
  EXPECT_FALSE(music->isChecked());
  // With no type ticked there is nothing to look for, so the start button is off; one ticked child
  // is enough to bring it back.
  EXPECT_FALSE(window.FindControlAs<QWidget>("BtnStart")->isEnabled());
  music->click();
  EXPECT_EQ(all->State(), Qt::PartiallyChecked);
  EXPECT_TRUE(window.FindControlAs<QWidget>("BtnStart")->isEnabled());
}

// A list's columns share its width in the proportions of their set widths, whether the list is
// narrower or wider than their sum and when the vertical scroll bar takes room: nothing hides behind
// a horizontal scroll bar.
TEST(ListUITest, ColumnsFillTheListWidth) {
  App();
  struct Case {
    int listWidth;
    int rows;  // enough rows bring up the vertical scroll bar
  };
  // The set widths add up to 580, so 300 and 478 force the columns to shrink and 900 makes them
  // grow. The 40-row case repeats 478 with the vertical scroll bar taking part of the room.
  for (const Case c : {Case{300, 1}, Case{478, 1}, Case{478, 40}, Case{900, 1}}) {
    ListUI list;
    const int widths[] = {200, 80, 60, 120, 120};
    for (int i = 0; i < 5; ++i) list.AddHeaderItem(QStringLiteral("Col%1").arg(i), "Column", widths[i]);
    for (int r = 0; r < c.rows; ++r) {
      auto* row = new ListElementUI();
      row->SetColumnText(0, "name");
      list.Add(row);
    }
    list.resize(c.listWidth, 300);
    list.show();
    QCoreApplication::processEvents();
    // The viewport's width leaves out the vertical scroll bar, and is read after the events are
    // processed, when the layout has settled.
    const int room = list.viewport()->width();
    int sum = 0;
    for (int i = 0; i < 5; ++i) sum += list.columnWidth(i);
    // The sum must match to the pixel, so whatever rounding loses in single columns has to be made
    // up in others.
    EXPECT_EQ(sum, room) << c.listWidth << " " << c.rows;
    // The first column's share is 200 of 580: a room of 290 gives it 100 pixels and one of 870
    // gives 300, with one pixel allowed for rounding.
    EXPECT_NEAR(list.columnWidth(0), 200.0 * room / 580, 1.0) << c.listWidth;
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible()) << c.listWidth << " " << c.rows;
    EXPECT_EQ(list.verticalScrollBar()->isVisible(), c.rows > 10) << c.listWidth;
  }
}

TEST(MarkupTest, EveryTagBecomesRichText) {
  FontTable fonts;
  // Font 7 is the one the cases refer to; its 18 and true come back as font-size:18px and
  // font-weight:700.
  fonts.insert(7, {QString(), 18, true});
  struct Case {
    const char* markup;
    const char* html;
  };
  // The tag i is an image when it has arguments and italics when it has none. Tags left open are
  // closed at the end of the text, unknown ones such as {zz} stay as written, and the odd closing
  // tag {/5} leaves no text behind.
  const Case cases[] = {
      {"plain <&> text", "plain &lt;&amp;&gt; text"},
      {"{f 7}big{/f}", "<span style=\"font-size:18px;font-weight:700;\">big</span>"},
      {"{c #FF316D1E}42{/c}", "<span style=\"color:#316d1e\">42</span>"},
      {"{x 5}", "<img src=\"kitspace:\" width=\"5\" height=\"1\">"},
      {"{i removable_drive.png 1 0}",
       "<img src=\"skin:removable_drive.png?parts=1&amp;index=0\" style=\"vertical-align:middle\">"},
      {"{i drive.png}", "<img src=\"skin:drive.png\" style=\"vertical-align:middle\">"},
      {"{b}b{/b}{u}u{/u}{i}i{/i}", "<b>b</b><u>u</u><i>i</i>"},
      {"{a}go{/a}", "<a href=\"kit:expand\" style=\"text-decoration:none\">go</a>"},
      {"{f 7}{c #FF316D1E}5{/c}{/5}", "<span style=\"font-size:18px;font-weight:700;\"><span style=\"color:#316d1e\">5</span></span>"},
      {"{f 7}unclosed", "<span style=\"font-size:18px;font-weight:700;\">unclosed</span>"},
      {"{zz} kept", "{zz} kept"},
      {"a{n}b", "a<br>b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(MarkupToHtml(QString::fromUtf8(c.markup), fonts), QString::fromUtf8(c.html));
  }
  // List rows write their tags in angle brackets. The numbers after the image name are the count
  // of parts and the index, so "2 1" becomes parts=2 and index=1.
  EXPECT_EQ(ListMarkupToHtml("<x 6><a><i expand_flag.png 2 1></a>Disk", fonts),
            "<img src=\"kitspace:\" width=\"6\" height=\"1\"><a href=\"kit:expand\" style=\"text-decoration:none\">"
            "<img src=\"skin:expand_flag.png?parts=2&amp;index=1\" style=\"vertical-align:middle\"></a>Disk");
  EXPECT_EQ(MarkupToPlainText("{f 4}{x 2}1:\\ CARD{/f}"), "1:\\ CARD");
  // The second argument selects the angle-bracket form; spacer, link and image all vanish and
  // leave the bare name.
  EXPECT_EQ(MarkupToPlainText("<x 6><a><i expand_flag.png 2 0></a>Disk", true), "Disk");
  // Eight digits start with a pair that is not a colour channel: red, green and blue are the last
  // three pairs, here 00, 89 and BE.
  EXPECT_EQ(ParseKitColor("#FF0089BE"), QColor(0x00, 0x89, 0xBE));
  // QColor itself knows this name, but the kit's colours must be in the # form.
  EXPECT_FALSE(ParseKitColor("blue").isValid());
}

}  // namespace
}  // namespace palisade::ui::test
