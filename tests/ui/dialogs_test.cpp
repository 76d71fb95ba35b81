/*
 * Checks the program's smaller windows and controls: message boxes, pop-ups, menus, the page
 * buttons, the tree list and the hover button. A modal call blocks the test, so the click, key or
 * close that ends it is queued on a zero timer beforehand and runs inside the modal event loop.
 * Texts come from a language store that each test needing them sets up first, and a window must be
 * built or told after a language switch to show the new one. The last test saves pictures of the
 * windows and checks their main texts on the way.
 */
#include <QAccessible>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "tests/ui/ui_test_main.h"
#include "ui/button_ex_ui.h"
#include "ui/kit/controls.h"
#include "ui/kit/list_ui.h"
#include "ui/list_ex_ui.h"
#include "ui/main_shell_wnd.h"
#include "ui/menu_window.h"
#include "ui/message_box.h"
#include "ui/pagination_ui.h"
#include "ui/pop_up_wnd.h"
#include "ui/texts.h"

namespace palisade::ui::test {
namespace {

using shell::GetText;

// Clicks a control of the box on top once its modal run has started.
int ShowAndClick(int type, const QString& control) {
  // Has to be queued before Show, which returns only when the box has ended. The control's name is
  // captured by value, so the callback does not depend on the caller's string.
  QTimer::singleShot(0, [control] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<CMessageBox*>(top);
      if (box == nullptr || !box->isVisible()) continue;
      if (auto* button = box->FindControlAs<QAbstractButton>(control)) button->click();
    }
  });
  return CMessageBox::Show(type, nullptr, "Text");
}

TEST(MessageBoxTest, ButtonsGiveTheirResults) {
  App();
  ShippedTexts texts;
  // OK gives 1, while the cancel and close buttons share 2, so a caller cannot tell declining from
  // closing.
  EXPECT_EQ(ShowAndClick(kMessageBoxConfirm, "okbtn"), 1);
  EXPECT_EQ(ShowAndClick(kMessageBoxConfirm, "cancelbtn"), 2);
  EXPECT_EQ(ShowAndClick(kMessageBoxQuestion, "closebtn"), 2);
  EXPECT_EQ(ShowAndClick(kMessageBoxError, "okbtn"), 1);
}

TEST(MessageBoxTest, EscapeAndWindowCloseAreTheCloseButton) {
  App();
  ShippedTexts texts;
  QTimer::singleShot(0, [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (qobject_cast<CMessageBox*>(top) != nullptr && top->isVisible()) {
        // The event can live on the stack because sendEvent delivers it before returning. It goes
        // to the box itself, not to whichever button has the focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(top, &escape);
      }
    }
  });
  EXPECT_EQ(CMessageBox::Show(kMessageBoxQuestion, nullptr, "Stop?"), 2);
  // Closed by the window system: the same as the close button.
  QTimer::singleShot(0, [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (qobject_cast<CMessageBox*>(top) != nullptr && top->isVisible()) top->close();
    }
  });
  EXPECT_EQ(CMessageBox::Show(kMessageBoxConfirm, nullptr, "Use it?"), 2);
}

TEST(MessageBoxTest, TypesChooseLayoutAndTitle) {
  App();
  ShippedTexts texts;
  struct Case {
    int type;
    const char* title;
    bool hasCancel;
  };
  // The types run from 0 to 4. The last row uses 7, which is outside that range, and expects the
  // Error title and no cancel button, just as for type 0.
  const Case cases[] = {{0, "Error", false}, {1, "Please confirm", true}, {2, "Information", false},
                        {3, "Warning", false}, {4, "Question", true},      {7, "Error", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CMessageBox box(nullptr);
    ASSERT_TRUE(box.Prepare(c.type, "Message text"));
    box.show();
    EXPECT_EQ(box.FindControl("title")->property("text").toString(), c.title);
    EXPECT_EQ(box.FindControl("message")->property("text").toString(), "Message text");
    // Whether the box has a cancel button is decided by its layout: in the types without one the
    // lookup gives null, not a hidden button.
    EXPECT_EQ(box.FindControl("cancelbtn") != nullptr, c.hasCancel);
    EXPECT_GE(box.Frame()->width(), kMessageBoxWidth);
    box.Close(2);
  }
  // The box takes its button texts from the language's "MessageBox" section.
  ASSERT_EQ(texts.Store().SetCurrentLanguage("German"), 0);
  CMessageBox box(nullptr);
  ASSERT_TRUE(box.Prepare(kMessageBoxConfirm, "Nachricht"));
  box.show();
  EXPECT_EQ(box.FindControl("title")->property("text").toString(), QString::fromUtf8("Bitte bestätigen"));
  EXPECT_EQ(box.FindControlAs<QAbstractButton>("cancelbtn")->text(), "Abbrechen");
  // Dragging works on the caption band, not on its buttons nor below it.
  auto* title = box.FindControlAs<QWidget>("title");
  auto* close = box.FindControlAs<QWidget>("closebtn");
  // The caption test takes points in the frame's coordinates, so a point 5 pixels inside each
  // control is mapped to the frame first. The close button lies in the band but is excluded, as
  // otherwise pressing it could start a drag.
  EXPECT_TRUE(box.IsCaptionPoint(title->mapTo(box.Frame(), QPoint(5, 5))));
  EXPECT_FALSE(box.IsCaptionPoint(close->mapTo(box.Frame(), QPoint(5, 5))));
  EXPECT_FALSE(box.IsCaptionPoint(QPoint(60, 80)));
  box.Close(2);
}

TEST(MessageBoxTest, LongMessagesFitTheBox) {
  App();
  ShippedTexts texts;
  // The sentence has 54 characters with its trailing space, so six repeats make 324, too many for
  // a box of the smallest height.
  const QString longText = QString("The destination is on a disk that is being recovered. ").repeated(6);
  CMessageBox box(nullptr);
  ASSERT_TRUE(box.Prepare(kMessageBoxConfirm, longText));
  box.show();
  QCoreApplication::processEvents();
  auto* message = box.FindControlAs<LabelUI>("message");
  ASSERT_NE(message, nullptr);
  const QFontMetrics metrics(message->Look().Font(box.Fonts()));
  // Measures the wrapped text at the label's real width and in the label's own font. The height of
  // 100000 is only a generous limit, so the result is the height the text needs, to be compared
  // with what the label got.
  const QRect needed = metrics.boundingRect(QRect(0, 0, message->width(), 100000), Qt::TextWordWrap, longText);
  EXPECT_LE(needed.height(), message->height());
  EXPECT_GT(box.Frame()->height(), kMessageBoxHeight);
  EXPECT_LE(box.Frame()->width(), kMessageBoxMaxWidth);
  box.Close(2);
  CMessageBox shortBox(nullptr);
  ASSERT_TRUE(shortBox.Prepare(kMessageBoxInformation, "Done."));
  shortBox.show();
  // The minimum is also the exact size for a short text: the box grows only when the message needs
  // it.
  EXPECT_EQ(shortBox.Frame()->size(), QSize(kMessageBoxWidth, kMessageBoxHeight));
}

TEST(PopUpWndTest, CloseRulesAndSelfDestruction) {
  App();
  ShippedTexts texts;
  for (const auto& [control, result] : {std::pair{"okbtn", 1}, {"cancelbtn", 2}, {"closebtn", 2}}) {
    // Created with new because DestroySelf deletes the object. ShowModally leaves it alive, so its
    // result and controls can still be read until then.
    auto* popup = new CPopUpWnd();
    popup->SetLayoutFile("xml/MessageBox_Confirm.xml");
    ASSERT_TRUE(popup->CreateAndCentre(nullptr, 450, 250));
    // The popup is also the timer's context object, so Qt drops the callback if the popup is gone
    // before it fires. The init capture copies the structured binding under its own name.
    QTimer::singleShot(0, popup, [popup, control = control] { popup->FindControlAs<QAbstractButton>(control)->click(); });
    EXPECT_EQ(popup->ShowModally(), result);
    // The QPointer turns null when the popup is destroyed. No event runs between DestroySelf and
    // the check, so the deletion has to be immediate and not deferred.
    QPointer<CPopUpWnd> guard(popup);
    popup->DestroySelf();
    EXPECT_TRUE(guard.isNull());
  }
  auto* missing = new CPopUpWnd();
  missing->SetLayoutFile("LikeItWnd.xml");
  // A layout that cannot be loaded makes creation return false instead of leaving an empty window.
  // The object still exists after that, and its creator has to destroy it.
  EXPECT_FALSE(missing->CreateAndCentre(nullptr, 520, 230));
  missing->DestroySelf();
}

// A progress window as the later windows make them: layout, init hook, its own texts.
class TestProgressWnd : public CPopUpWnd {
 public:
  int inits = 0;
  // When not 0, the init hook closes the window with this result before the modal run has properly
  // begun. It has to be set before the window is shown.
  int closeAtInit = 0;
  void WindowInitHook() override {
    ++inits;
    ApplyTexts("ScanWnd");
    if (closeAtInit != 0) Close(closeAtInit);
  }
};

TEST(PopUpWndTest, InitHookRunsOnceAndTakesTheWindowsTexts) {
  App();
  ShippedTexts texts;
  ASSERT_EQ(texts.Store().SetCurrentLanguage("German"), 0);
  auto* window = new TestProgressWnd();
  window->SetLayoutFile("xml/ScanProcessWnd.xml");
  ASSERT_TRUE(window->CreateAndCentre(nullptr, 640, 460));
  // Creating the window does not run the hook; it runs when the window is first shown. Settings
  // such as closeAtInit can therefore still be made between the two.
  EXPECT_EQ(window->inits, 0);
  QTimer::singleShot(0, window, [window] {
    EXPECT_EQ(window->Frame()->size(), QSize(640, 460));
    window->Close(1);
  });
  EXPECT_EQ(window->ShowModally(), 1);
  EXPECT_EQ(window->inits, 1);
  EXPECT_EQ(window->FindControlAs<QAbstractButton>("cancelbtn")->text(), "Beenden");
  EXPECT_EQ(window->FindControl("title")->property("text").toString(), "Durchsuchen");
  EXPECT_TRUE(window->FindControlAs<QWidget>("sectors")->isHidden());
  // Showing the window a second time must not run the hook again, or a window that starts its work
  // there would start it twice.
  window->show();
  EXPECT_EQ(window->inits, 1);
  window->DestroySelf();

  // A window that is done at once (its work failed to start) still ends its modal run.
  auto* failing = new TestProgressWnd();
  failing->closeAtInit = 3;
  failing->SetLayoutFile("xml/ScanProcessWnd.xml");
  ASSERT_TRUE(failing->CreateAndCentre(nullptr, 450, 250));
  // The close request arrives from within the hook. If its result were lost, ShowModally would
  // wait for a close that has already happened, and the test would hang here.
  EXPECT_EQ(failing->ShowModally(), 3);
  failing->DestroySelf();
}

// Up to 11 pages are listed in full. With 20, the first two and last two always stay, and the
// current page has three neighbours on each side: page 10 gives 7 to 13 between two gaps. Near an
// end the row becomes a run of nine instead: page 6 would give 3 to 9, which joins up with 1 and 2
// as 1 to 9, and page 16 shows 12 to 20.
TEST(PaginationTest, PageButtonsFollowTheRules) {
  App();
  struct Case {
    int total;
    int current;
    const char* shown;
  };
  const Case cases[] = {
      {5, 1, "1 2 3 4 5"},
      {11, 11, "1 2 3 4 5 6 7 8 9 10 11"},
      {20, 1, "1 2 3 4 5 6 7 8 9 ... 19 20"},
      {20, 6, "1 2 3 4 5 6 7 8 9 ... 19 20"},
      {20, 10, "1 2 ... 7 8 9 10 11 12 13 ... 19 20"},
      {20, 16, "1 2 ... 12 13 14 15 16 17 18 19 20"},
      {20, 20, "1 2 ... 12 13 14 15 16 17 18 19 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 of %2").arg(c.current).arg(c.total).toStdString());
    CPaginationUI pages;
    pages.SetTotalPages(c.total);
    pages.SetCurrentPage(c.current);
    EXPECT_EQ(pages.ShownItems().join(' ').toStdString(), c.shown);
    // Back is off only on the first page and forward only on the last, whatever buttons are shown
    // in between.
    EXPECT_EQ(pages.PrevEnabled(), c.current > 1);
    EXPECT_EQ(pages.NextEnabled(), c.current < c.total);
  }
}

TEST(ListExTest, NodesKeepTreeOrderAndVisibility) {
  App();
  CListExUI list;
  list.AddHeaderItem("name", "Name", 200);
  CListExUI::Node* disk = list.AddNode("Disk 1");
  CListExUI::Node* volume = list.AddNode("Volume", disk);
  CListExUI::Node* folder = list.AddNode("Folder", volume);
  CListExUI::Node* second = list.AddNode("Disk 2");
  // Added after "Disk 2" but belonging to "Disk 1", so its row is inserted at index 3, behind
  // "Folder", and moves "Disk 2" from 3 to 4.
  CListExUI::Node* volume2 = list.AddNode("Volume 2", disk);
  ASSERT_TRUE(disk && volume && folder && second && volume2);
  // Under its parent after the parent's last descendant; the root's children in order.
  EXPECT_EQ(list.GetItemIndex(disk->row), 0);
  EXPECT_EQ(list.GetItemIndex(volume->row), 1);
  EXPECT_EQ(list.GetItemIndex(folder->row), 2);
  EXPECT_EQ(list.GetItemIndex(volume2->row), 3);
  EXPECT_EQ(list.GetItemIndex(second->row), 4);
  // A node directly under the root starts open and one a level deeper starts closed. That is why
  // "Volume" is visible at once while "Folder" is hidden.
  EXPECT_TRUE(disk->open);
  EXPECT_FALSE(volume->open);
  EXPECT_TRUE(folder->row->isHidden());  // added under a closed node
  EXPECT_FALSE(volume->row->isHidden());
  // The list puts its own markup before the node's text. The last number of the expand image
  // follows the node's state, 0 while closed and 1 once opened, so the row's text has to be
  // rebuilt on each change.
  EXPECT_EQ(volume->row->ColumnText(0), "<x 6><x 18><a><i expand_flag.png 2 0></a>Volume");
  list.ExpandNode(volume, true);
  EXPECT_FALSE(folder->row->isHidden());
  EXPECT_EQ(volume->row->ColumnText(0), "<x 6><x 18><a><i expand_flag.png 2 1></a>Volume");
  // Closing a node hides its whole subtree but leaves the open flags below it alone. "Volume"
  // keeps its flag, so reopening "Disk 1" brings "Folder" back as well.
  list.ExpandNode(disk, false);
  EXPECT_TRUE(volume->row->isHidden());
  EXPECT_TRUE(folder->row->isHidden());
  list.ExpandNode(volume, false);  // hidden row: nothing happens
  EXPECT_TRUE(volume->open);
  list.ExpandNode(disk, true);
  EXPECT_FALSE(folder->row->isHidden());

  // Takes the node and its three descendants, 4 of the 5 rows. Pointers to those nodes and rows
  // must not be used after this.
  list.RemoveNode(disk);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItemAt(0), second->row);
  EXPECT_EQ(list.Root()->children.size(), 1u);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.Root()->children.empty());
  // The root survives RemoveAll, so the list can be filled again straight away, starting from
  // index 0.
  CListExUI::Node* fresh = list.AddNode("Again");
  EXPECT_EQ(list.GetItemIndex(fresh->row), 0);
}

TEST(ListExTest, DiskListTakesReadyRows) {
  App();
  CDiskListUI list;
  auto* group = new CListImageTextNodeUI();
  group->SetColumnText(0, "{f 5}{x 5}{i removable_drive.png 1 0}{x 2}Removable disk 2{/f}");
  // A null parent means the root. The caller builds the row and its column text itself, and the
  // list ties the row to the new node, which GetNode returns.
  CListExUI::Node* groupNode = list.AddChildNode(nullptr, group);
  auto* volume = new CListImageTextNodeUI();
  volume->SetColumnText(0, "{f 4}{x 2}1:\\ CARD{/f}");
  CListExUI::Node* volumeNode = list.AddChildNode(groupNode, volume);
  ASSERT_TRUE(groupNode && volumeNode);
  EXPECT_EQ(volume->GetNode(), volumeNode);
  EXPECT_TRUE(volume->HasInterface("ListItem"));
  EXPECT_EQ(volume->ClassName(), "ListImageTextNodeUI");
  EXPECT_FALSE(volume->isHidden());
  list.ExpandNode(groupNode, false);
  EXPECT_TRUE(volume->isHidden());
  // Removing by row must go through the node as well. If only the row went, the volume's row would
  // stay behind without its group.
  EXPECT_TRUE(list.Remove(group));  // a row with a node takes its subtree along
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(MenuWindowTest, LanguageSubMenuSwitchesAndTellsTheMainWindow) {
  App();
  ShippedTexts texts;
  MainShellWnd main;
  ASSERT_TRUE(main.Create());
  main.show();
  auto* menu = new CMenuWindow(&main);
  ASSERT_TRUE(menu->Init(nullptr, QPoint(100, 100)));
  auto* language = menu->FindControlAs<CMenuElementUI>("item_language");
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->text(), "Language");
  menu->OpenSubMenu(language);
  CMenuWindow* sub = menu->SubMenu();
  ASSERT_NE(sub, nullptr);
  // The items are named after the language as the store knows it, "German", while the text shown
  // is the language's own word for itself, "Deutsch".
  auto* english = sub->FindControlAs<CMenuElementUI>("English");
  auto* german = sub->FindControlAs<CMenuElementUI>("German");
  ASSERT_TRUE(english && german);
  EXPECT_EQ(german->text(), "Deutsch");
  german->click();
  // Lets the queued events run before the main window's texts are read, since the click only has
  // to leave word of the change.
  QCoreApplication::processEvents();
  EXPECT_EQ(texts.Store().CurrentLanguage(), "German");
  EXPECT_EQ(main.FindControlAs<ButtonUI>("BtnScan")->text(), "Durchsuchen");
}

// A screen reader finds the menu among the program's windows, with its items by name, and the
// keyboard walks and opens them.
TEST(MenuWindowTest, ItsItemsAreReachableByScreenReaderAndKeyboard) {
  App();
  ShippedTexts texts;
  MainShellWnd main;
  ASSERT_TRUE(main.Create());
  main.show();
  auto* menu = new CMenuWindow(&main);
  QStringList clicked;
  // With a handler set, a chosen item is reported by its control name, so the test can see "About"
  // chosen without its dialog opening.
  menu->SetItemHandler([&clicked](CMenuWindow*, const QString& item) { clicked << item; });
  ASSERT_TRUE(menu->Init(nullptr, QPoint(100, 100)));
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(application, nullptr);
  QAccessibleInterface* window = nullptr;
  // Qt's accessible application object has the top-level windows as its children, so a menu
  // missing from them could not be found by a screen reader.
  for (int i = 0; i < application->childCount(); ++i) {
    if (application->child(i)->object() == menu) window = application->child(i);
  }
  ASSERT_NE(window, nullptr) << "the menu is not among the program's windows";
  QStringList names;
  // Walks the tree depth first, so the names come in the order a reader meets them. Hidden items
  // are skipped, which leaves three. It is a std::function because the lambda has to call itself
  // by name.
  const std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* node) {
    if (node->role() == QAccessible::Button && node->state().invisible == 0) names << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i));
  };
  collect(window);
  EXPECT_EQ(names, (QStringList{"Language", "About", "Exit"}));

  // Down from the first item, then Enter: "About".
  menu->FocusFirstItem();
  auto* language = menu->FindControlAs<QWidget>("item_language");
  // Sets the start explicitly, so the steps below count from "Language" wherever the focus was
  // before.
  language->setFocus();
  ASSERT_EQ(menu->focusWidget(), language);
  QTest::keyClick(menu->focusWidget(), Qt::Key_Down);
  EXPECT_EQ(menu->focusWidget(), menu->FindControlAs<QWidget>("item_about"));
  QTest::keyClick(menu->focusWidget(), Qt::Key_Return);
  EXPECT_EQ(clicked, QStringList{"item_about"});

  // Up to "Language", Right opens the languages with the focus on the first; Down, Enter: German.
  QTest::keyClick(menu->focusWidget(), Qt::Key_Up);
  ASSERT_EQ(menu->focusWidget(), language);
  QTest::keyClick(language, Qt::Key_Right);
  CMenuWindow* sub = menu->SubMenu();
  ASSERT_NE(sub, nullptr) << "Right did not open the language list";
  ASSERT_NE(sub->focusWidget(), nullptr);
  EXPECT_EQ(sub->focusWidget()->objectName(), "English");
  // From here the keys go to the sub-menu's own focus widget, because it is a window of its own
  // with a separate focus.
  QTest::keyClick(sub->focusWidget(), Qt::Key_Down);
  EXPECT_EQ(sub->focusWidget()->objectName(), "German");
  QTest::keyClick(sub->focusWidget(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(texts.Store().CurrentLanguage(), "German");
}

TEST(ButtonExTest, HotAndOffHotWhileEnabled) {
  App();
  KitWindow window;
  auto* button = new CButtonExUI(window.Frame());
  button->setObjectName("BtnDeletedRecovery");
  window.Frame()->layout()->addWidget(button);
  QStringList seen;
  for (const char* type : {"onhot", "offhot"}) {
    // One delegate per notification type on the same control name. Both append to one list, which
    // therefore also records the order.
    window.AddDelegate("BtnDeletedRecovery", type, [&seen](const Notification& n) {
      seen << n.type;
      return true;
    });
  }
  // The events are made by hand and sent directly, so the result does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(button, &enter);
  QCoreApplication::sendEvent(button, &leave);
  button->setEnabled(false);
  // The second enter reaches a disabled button and must add nothing: the list stays at one "onhot"
  // and one "offhot".
  QCoreApplication::sendEvent(button, &enter);
  EXPECT_EQ(seen, (QStringList{"onhot", "offhot"}));
  EXPECT_EQ(KitClassOf(button), "ButtonExUI");
  EXPECT_TRUE(CButtonExUI::HasInterface("Label"));
}

TEST(MenuWindowTest, FocusLossOrEscapeInASubMenuClosesEveryMenu) {
  App();
  ShippedTexts texts;
  const std::pair<const char*, std::function<void(CMenuWindow*)>> ways[] = {
      // What the window system does when another window takes the focus.
      {"focus lost", [](CMenuWindow* sub) { sub->hide(); }},
      {"escape", [](CMenuWindow* sub) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(sub, &escape);
       }},
  };
  for (const auto& [name, act] : ways) {
    SCOPED_TRACE(name);
    auto* menu = new CMenuWindow(nullptr);
    ASSERT_TRUE(menu->Init(nullptr, QPoint(10, 10)));
    // Closing may delete the windows, so both are watched through QPointers; a plain pointer could
    // dangle by the time of the checks.
    QPointer<CMenuWindow> top(menu);
    menu->OpenSubMenu(menu->FindControlAs<CMenuElementUI>("item_language"));
    QPointer<CMenuWindow> sub(menu->SubMenu());
    ASSERT_FALSE(sub.isNull());
    act(sub.data());
    // Carries out pending deleteLater calls now, as no event loop is running that would do it. The
    // checks accept either outcome, a deleted window or a hidden one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(top.isNull() || !top->isVisible());
    EXPECT_TRUE(sub.isNull() || !sub->isVisible());
  }
  // Moving to another item closes only the sub-menu.
  auto* menu = new CMenuWindow(nullptr);
  ASSERT_TRUE(menu->Init(nullptr, QPoint(10, 10)));
  menu->OpenSubMenu(menu->FindControlAs<CMenuElementUI>("item_language"));
  ASSERT_NE(menu->SubMenu(), nullptr);
  // Unlike the two ways above, closing the sub-menu on purpose must not pass on to its parent, or
  // moving along the menu would end it.
  menu->CloseSubMenu();
  EXPECT_EQ(menu->SubMenu(), nullptr);
  EXPECT_TRUE(menu->isVisible());
  menu->CloseAll(0);
}

// Renders the windows into the build folder so that anyone can look at them.
TEST(RenderTest, WindowsRenderToPictures) {
  App();
  ShippedTexts texts;
  const std::string folder = palisade::test::BinaryDir() + "/screenshots";
  std::filesystem::create_directories(folder);
  const auto save = [&folder](QWidget* window, const std::string& name) {
    QCoreApplication::processEvents();  // let pending layouts settle first
    const QImage image = window->grab().toImage();
    EXPECT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(image.save(QString::fromStdString(folder + "/" + name + ".png"))) << name;
  };
  // Names, messages and titles are three arrays indexed by the box type, 0 to 4, so their order
  // must follow the type numbers.
  const char* names[] = {"MessageBox_Error", "MessageBox_Confirm", "MessageBox_Information", "MessageBox_Warning",
                         "MessageBox_Question"};
  const char* messages[] = {"The image file could not be created. Check the destination and try again.",
                            "The destination is on a disk that is being recovered. Do you want to use it anyway?",
                            "Please select a disk or volume to scan.",
                            "The selected volume could not be opened for scanning.",
                            "Do you want to stop the scan? The files found so far are kept."};
  for (int type = 0; type < 5; ++type) {
    CMessageBox box(nullptr);
    ASSERT_TRUE(box.Prepare(type, messages[type]));
    box.show();
    save(&box, names[type]);
    // The box shows its message and its type's title, and its buttons.
    EXPECT_EQ(box.FindControl("message")->property("text").toString(), messages[type]) << names[type];
    // The title numbers do not run with the types: type 3, the warning, uses MSG0405 and type 4,
    // the question, MSG0404.
    const char* const titles[] = {"MSG0401", "MSG0402", "MSG0403", "MSG0405", "MSG0404"};
    EXPECT_EQ(box.FindControl("title")->property("text").toString(), MessageText(titles[type])) << names[type];
    EXPECT_TRUE(box.FindControlAs<QWidget>("okbtn")->isVisible()) << names[type];
    box.Close(2);
  }
  for (const char* layout : {"ScanProcessWnd", "SearchProcessWnd", "RecoverProcessWnd", "PreviewProcessWnd",
                             "CreateImageProcessWnd"}) {
    // A plain pop-up is enough to host each layout. It has no init hook of its own that would
    // start work or change texts, so the picture shows the layout as it is written.
    auto* popup = new CPopUpWnd();
    popup->SetLayoutFile(QStringLiteral("xml/%1.xml").arg(layout));
    ASSERT_TRUE(popup->CreateAndCentre(nullptr, 450, 250));
    popup->show();
    save(popup, layout);
    // Every progress window has its bar and a way out.
    EXPECT_NE(popup->FindControlAs<ProgressUI>("progress"), nullptr) << layout;
    EXPECT_TRUE(popup->FindControlAs<QWidget>("closebtn") != nullptr || popup->FindControlAs<QWidget>("cancelbtn") != nullptr) << layout;
    popup->DestroySelf();
  }
  {
    KitWindow strip;
    auto* pages = new CPaginationUI(strip.Frame());
    strip.Frame()->layout()->addWidget(pages);
    strip.Frame()->layout()->setContentsMargins(8, 10, 8, 10);
    pages->setFixedHeight(28);
    pages->SetTotalPages(20);
    // Page 10 of 20 gives the longest row, with a gap on both sides: 2 + 1 + 7 + 1 + 2 = 13 items.
    pages->SetCurrentPage(10);
    strip.resize(560, 48);
    strip.show();
    save(&strip, "Pagination");
  }
  MainShellWnd main;
  ASSERT_TRUE(main.Create());
  main.show();
  save(&main, "MainWnd");
  // The start page: its tabs, its six categories and the way on.
  EXPECT_EQ(main.FindControl("TabStart")->property("text").toString(), "File types");
  EXPECT_EQ(main.FindControl("PhotoTitle")->property("text").toString(), MessageText("MSG1221"));
  EXPECT_TRUE(main.FindControlAs<QWidget>("BtnStart")->isVisible());
  EXPECT_EQ(main.windowTitle(), MessageText("MSG1209"));
  // The Recover tab waits for results; the German picture below shows the same state.
  const bool recoverEnabled = main.FindControlAs<QWidget>("TabRecover")->isEnabled();
  EXPECT_FALSE(recoverEnabled);
  // The disk, scan and results pages are rendered over a real card by the main window's tests.
  auto* menu = new CMenuWindow(&main);
  ASSERT_TRUE(menu->Init(nullptr, QPoint(600, 100)));
  save(menu, "menu_assist");
  EXPECT_EQ(menu->FindControlAs<QAbstractButton>("item_about")->text(), "About");
  EXPECT_TRUE(menu->FindControlAs<QWidget>("item_exit")->isVisible());
  menu->OpenSubMenu(menu->FindControlAs<CMenuElementUI>("item_language"));
  ASSERT_NE(menu->SubMenu(), nullptr);
  save(menu->SubMenu(), "menu_language");
  QStringList languages;
  for (auto* item : menu->SubMenu()->findChildren<CMenuElementUI*>()) languages << item->text();
  EXPECT_EQ(languages.size(), 2) << languages.join(",").toStdString();
  EXPECT_TRUE(languages.contains("Deutsch")) << languages.join(",").toStdString();
  menu->CloseAll(1);

  // The same windows in the second language, with no results again as in MainWnd.
  main.FindControlAs<QWidget>("TabRecover")->setEnabled(false);
  ASSERT_EQ(texts.Store().SetCurrentLanguage("German"), 0);
  // Changing the store does not by itself reach a window that is already open; this message tells
  // it to take its texts again. It is posted, not sent, so events have to be processed before the
  // texts are read.
  KitWindow::PostMessage(&main, kMessageLanguageChanged);
  QCoreApplication::processEvents();
  // Puts the window back on its start page with the start button showing, so that the German
  // picture differs from the first one only in language.
  main.FindControlAs<QAbstractButton>("TabStart")->click();
  main.FindControlAs<QWidget>("BtnRecover")->hide();
  main.FindControlAs<QWidget>("BtnStart")->show();
  // The language switch leaves the tab's state alone.
  EXPECT_EQ(main.FindControlAs<QWidget>("TabRecover")->isEnabled(), recoverEnabled);
  save(&main, "MainWnd_German");
  EXPECT_EQ(main.FindControl("TabStart")->property("text").toString(), "Dateiarten");
  EXPECT_EQ(main.windowTitle(), "Palisade Datenrettung");
  CMessageBox question(nullptr);
  ASSERT_TRUE(question.Prepare(kMessageBoxQuestion, QString::fromStdString(GetText(texts.Store().GetSection("Messages"), "MSG0709"))));
  question.show();
  save(&question, "MessageBox_Question_German");
  question.Close(2);
  // A new menu is built instead of reusing the first, which was closed before the switch.
  auto* germanMenu = new CMenuWindow(&main);
  ASSERT_TRUE(germanMenu->Init(nullptr, QPoint(600, 100)));
  save(germanMenu, "menu_assist_German");
  germanMenu->CloseAll(1);
}

}  // namespace
}  // namespace palisade::ui::test
