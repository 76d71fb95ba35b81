/*
 * Builds the main window from its layout, fills in its texts and answers the notifications of its
 * controls. Create loads the layout and then ties the category boxes to the box that stands for
 * all of them; CreateControl supplies the control types the layout names by tag. RefreshTexts
 * writes the translated texts at window start and again when HandleMessage gets a language change.
 * Notify switches pages and keeps the start button in step with the category boxes.
 */
#include "ui/main_shell_wnd.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include "ui/button_ex_ui.h"
#include "ui/kit/controls.h"
#include "ui/list_ex_ui.h"
#include "ui/menu_window.h"
#include "ui/pagination_ui.h"
#include "ui/texts.h"
#include "ui/wnd_shadow.h"

namespace palisade::ui {
namespace {

constexpr const char* kCategoryBoxes[] = {"ChkPhoto", "ChkMusic", "ChkVideo", "ChkOffice", "ChkArchive", "ChkOther"};
// Pairs of control name and message id that RefreshTexts walks through; a control the layout does
// not have is passed over.
constexpr std::pair<const char*, const char*> kStartTexts[] = {
    {"AllDes", "MSG1212"},      {"AllTitle", "MSG1220"},     {"PhotoDes", "MSG1213"},    {"PhotoTitle", "MSG1221"},
    {"MusicDes", "MSG1214"},    {"MusicTitle", "MSG1222"},   {"DocumentDes", "MSG1215"}, {"DocumentTitle", "MSG1223"},
    {"VideoDes", "MSG1216"},    {"VideoTitle", "MSG1224"},   {"ArchiveDes", "MSG1217"},  {"ArchiveTitle", "MSG1225"},
    {"OthersDes", "MSG1218"},   {"OthersTitle", "MSG1226"},  {"BtnStart", "MSG1219"},
};

}  // namespace

MainShellWnd::MainShellWnd() : KitWindow(nullptr) {
  setObjectName(QStringLiteral("FileRecoveryWnd"));
  setWindowTitle(QStringLiteral("Palisade File Recovery"));
}

bool MainShellWnd::Create() {
  // The maximise button says what it does now.
  connect(this, &KitWindow::maximizedChanged, this, [this] { NameControls(this); });
  CWndShadow shadow;
  shadow.SetSize(CWndShadow::kMainSize);
  shadow.SetSharpness(CWndShadow::kMainSharpness);
  shadow.SetDarkness(CWndShadow::kMainDarkness);
  shadow.SetPosition(0, 0);
  shadow.Create(this);
  if (!LoadLayout(QStringLiteral("xml/skin.xml"))) return false;
  // The controls can be looked up only after the layout is loaded, so the boxes are tied together
  // here; a missing box is skipped.
  auto* all = FindControlAs<CheckBoxUI>("ChkRecoverAll");
  for (const char* name : kCategoryBoxes) {
    if (auto* box = FindControlAs<CheckBoxUI>(name); box != nullptr && all != nullptr) box->SetParentCheckBox(all);
  }
  CenterOver(nullptr);
  return true;
}

QWidget* MainShellWnd::CreateControl(const QString& tag, QWidget* parent) {
  if (tag == "DiskList") return new CDiskListUI(parent);
  if (tag == "ButtonEx") return new CButtonExUI(parent);
  if (tag == "Pagination") return new CPaginationUI(parent);
  return nullptr;
}

void MainShellWnd::RefreshTexts() {
  ApplyToolkitTranslations();
  ApplySectionTexts(this, "MainWnd", true);
  // The title bar, the task bar and the layout's header say the same name.
  const QString product = MessageText("MSG1209");
  // An empty text would blank the title, so the name set in the constructor stays in that case.
  if (!product.isEmpty()) {
    setWindowTitle(product);
    // The name the desktop puts after every window's title follows the language too.
    QGuiApplication::setApplicationDisplayName(product);
  }
  if (QObject* label = FindControl("LblProductName")) label->setProperty("text", product);
  for (const auto& [control, id] : kStartTexts) {
    if (QObject* found = FindControl(control)) found->setProperty("text", MessageText(id));
  }
}

void MainShellWnd::Notify(const Notification& notification) {
  const QString name = notification.SenderName();
  if (notification.type == "windowinit") {
    RefreshTexts();
  } else if (notification.type == "click" && name == "BtnAssist") {
    auto* button = qobject_cast<QWidget*>(notification.sender);
    auto* menu = new CMenuWindow(this);
    // The point (0, height) is the button's lower left corner, so a button 30 pixels high opens
    // its menu 30 pixels below its top edge.
    menu->Init(button, button->mapToGlobal(QPoint(0, button->height())));
  } else if (notification.type == "click" && name == "closebtn") {
    close();
  } else if (notification.type == "selectchanged") {
    auto* pages = FindControlAs<TabLayoutUI>("TabPage");
    if (pages == nullptr) return;
    // The number is the page's index in "TabPage", not the tab's position: the third tab opens
    // page 3, and page 2 has no tab of its own here.
    if (name == "TabStart") pages->SelectItem(0);
    else if (name == "TabScan") pages->SelectItem(1);
    else if (name == "TabRecover") pages->SelectItem(3);
    // "BtnStart" is usable while at least one category is ticked.
    if (auto* start = FindControlAs<QWidget>("BtnStart")) {
      // A category box reports its change with the same notification type as a tab, so the ticks
      // are counted again on each one; with no box ticked this stays false and the button is
      // disabled.
      bool any = false;
      for (const char* box : kCategoryBoxes) {
        if (auto* check = FindControlAs<CheckBoxUI>(box)) any = any || check->isChecked();
      }
      start->setEnabled(any);
    }
  } else {
    KitWindow::Notify(notification);
  }
}

bool MainShellWnd::HandleMessage(int message, qint64, qint64) {
  // False tells the caller that the message was not handled here.
  if (message != kMessageLanguageChanged) return false;
  RefreshTexts();
  return true;
}

void MainShellWnd::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape do nothing in the main window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
  KitWindow::keyPressEvent(event);
}

}  // namespace palisade::ui
