/*
 * Shows a menu of clickable items as a frameless window, with sub-menus as further windows of the
 * same class, linked through m_parentMenu and m_subMenu. Init builds and shows the top menu;
 * OpenSubMenu builds the next level when an item is hovered, clicked or opened by key. A click on
 * a plain item becomes an "itemclick", which switches the language, goes to the handler, or falls
 * to DefaultItemAction, whose messages HandleMessage answers by opening a web page. Closing runs
 * down the chain through CloseSubMenu and up it through hideEvent, so both links must be cut
 * before a sub-menu closes.
 */
#include "ui/menu_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include "shell/ini_file.h"
#include "ui/texts.h"
#include "ui/wnd_shadow.h"

namespace palisade::ui {
namespace {

constexpr int kItemHeight = 32;
constexpr int kMenuWidth = 250;
// The icon ends at x = 24, clear of the 34-pixel left text padding that CMenuElementUI sets.
constexpr const char* kBullet = "file='point.png' source='0,0,16,16' dest='8,8,24,24'";

}  // namespace

// Help and FAQ share one key, so both open the same page. Init uses the empty result to decide
// which items to hide.
QString MenuWebPage(int message) {
  const char* key = message == kMessageMenuHelp || message == kMessageMenuFaq ? "Guide"
                    : message == kMessageMenuAbout                            ? "Company"
                    : message == kMessageMenuSupport                          ? "Support"
                                                                              : nullptr;
  if (key == nullptr) return {};
  return QString::fromStdString(shell::ReadIniString(Texts().ConfigPath(), "WebPages", key, "", 1024));
}

CMenuUI::CMenuUI(QWidget* parent) : VerticalLayoutUI(parent) {
  setProperty("kitClass", "MenuUI");
  // The 6 pixels above the first item are taken off again in OpenSubMenu, so that a sub-menu's
  // first item lines up with the item that opened it.
  Box()->setContentsMargins(0, 6, 0, 6);
}

CMenuElementUI::CMenuElementUI(QWidget* parent) : ButtonUI(parent) {
  setProperty("kitClass", "MenuElementUI");
  setFixedHeight(kItemHeight);
  // The keyboard walks the items with the arrow keys (a screen reader follows the focus).
  setFocusPolicy(Qt::StrongFocus);
  m_look.align = Qt::AlignLeft | Qt::AlignVCenter;
  m_look.textPadding = QMargins(34, 0, 24, 0);
  m_look.hotBkColor = QColor(0xE8, 0xF2, 0xFB);
  m_look.textColor = QColor(0x2B, 0x33, 0x3B);
  m_look.font = 2;
}

bool CMenuElementUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "icon") {
    SetIcon(value);
    return true;
  }
  return ButtonUI::SetAttribute(name, value);
}

// Only the layout nodes of the children are kept here; their controls are made by BuildItems each
// time the sub-menu opens. Children with another tag are dropped, and an item left with none
// counts as a plain item.
bool CMenuElementUI::TakeChildNodes(const LayoutNode& node) {
  m_children.clear();
  for (const LayoutNode& child : node.children) {
    if (child.tag == "MenuElement") m_children.push_back(child);
  }
  return true;
}

QSize CMenuElementUI::sizeHint() const { return {kMenuWidth, kItemHeight}; }

void CMenuElementUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The focused item is painted like the hovered one, so the keyboard user sees where the arrow
  // keys are.
  const LookState state = underMouse() || hasFocus() ? LookState::kHot : LookState::kNormal;
  m_look.Paint(painter, rect().adjusted(4, 0, -4, 0), state, text(), FontsOf(this));
  m_icon.Draw(painter, rect());
  // "item_language" has to be named here and in the other sub-menu checks: its entries come from
  // FillLanguages, so its own child list may be empty.
  if (HasSubMenu() || objectName() == "item_language") {
    // The arrow that says a sub-menu opens here.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x70, 0x7A, 0x84), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // For an item 250 wide and 32 high the tip is at (236, 16), with strokes from (232, 12) and
    // (232, 20).
    const QPointF tip(width() - 14, height() / 2.0);
    painter.drawPolyline(QVector<QPointF>{tip + QPointF(-4, -4), tip, tip + QPointF(-4, 4)});
  }
}

void CMenuElementUI::keyPressEvent(QKeyEvent* event) {
  // The menu walks its items (a button would move on by itself and keep Right and Enter).
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // An ignored key event goes on to the parent widget, and so up to
      // CMenuWindow::keyPressEvent, which does the walking.
      event->ignore();
      return;
    default:
      ButtonUI::keyPressEvent(event);
  }
}

// Hovering is enough to open a sub-menu. Entering a plain item closes the sub-menu that another
// item of the same menu had opened.
void CMenuElementUI::enterEvent(QEnterEvent* event) {
  ButtonUI::enterEvent(event);
  if (auto* menu = qobject_cast<CMenuWindow*>(KitWindow::Of(this))) {
    if (HasSubMenu() || objectName() == "item_language") {
      menu->OpenSubMenu(this);
    } else {
      menu->CloseSubMenu();
    }
  }
}

CMenuWindow::CMenuWindow(QWidget* mainWindow, CMenuWindow* parentMenu)
    // A tool window rather than a popup: the accessibility tree lists a program's popups nowhere,
    // so a screen reader could not reach the items. It closes itself when the focus goes
    // elsewhere, as a popup would.
    : KitWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint),
      m_mainWindow(mainWindow),
      m_parentMenu(parentMenu) {
  setObjectName(QStringLiteral("MenuWnd"));
  setAttribute(Qt::WA_DeleteOnClose);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Only the top menu acts on focus changes, since its CloseAll takes the sub-menus along; one
    // listener per level would close the chain several times.
    if (!isVisible() || m_parentMenu != nullptr) return;
    // The focus left every menu (another window, or none of the program's): all menus close.
    const QWidget* window = now != nullptr ? now->window() : nullptr;
    if (window != nullptr && qobject_cast<const CMenuWindow*>(window) != nullptr) return;
    // With no focus widget, the active window decides: the menus stay open as long as that window
    // is one of them.
    if (window == nullptr && QApplication::activeWindow() != nullptr &&
        qobject_cast<CMenuWindow*>(QApplication::activeWindow()) != nullptr) {
      return;
    }
    CloseAll(0);
  });
}

void CMenuWindow::FocusFirstItem() {
  for (auto* item : findChildren<CMenuElementUI*>()) {
    // Items hidden by Init are skipped. The window is activated first because a widget gets the
    // keyboard focus only in the active window.
    if (item->isVisibleTo(this)) {
      activateWindow();
      item->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

CMenuWindow::~CMenuWindow() {
  // A sub-menu is created without a Qt parent, so it would outlive this window if it were not
  // deleted here.
  if (m_subMenu != nullptr) m_subMenu->deleteLater();
}

QWidget* CMenuWindow::CreateControl(const QString& tag, QWidget* parent) {
  if (tag == "Menu") return new CMenuUI(parent);
  if (tag == "MenuElement") return new CMenuElementUI(parent);
  return nullptr;
}

// Returns false, with nothing shown, when the layout cannot be loaded.
bool CMenuWindow::Init(QObject* ownerControl, const QPoint& screenPoint, const QString& layout) {
  m_ownerControl = ownerControl;
  CWndShadow::Attach(this, 6, 8, 70);
  if (!LoadLayout(layout)) return false;
  // An item whose web page the installation does not name would do nothing: it is not shown.
  for (const auto& [item, message] : {std::pair{"item_help", kMessageMenuHelp}, std::pair{"item_faq", kMessageMenuFaq},
                                      std::pair{"item_support", kMessageMenuSupport}}) {
    if (auto* widget = FindControlAs<QWidget>(item); widget != nullptr && MenuWebPage(message).isEmpty()) widget->hide();
  }
  adjustSize();
  // The window is larger than the visible menu by the shadow margin on each side, so it moves up
  // and left by that much to put the visible corner on the point. It is then pushed back from the
  // right and bottom screen edges: with the edge at 1919 and a width of 270, x is at most 1649.
  QPoint at = screenPoint - QPoint(ShadowMargin(), ShadowMargin());
  if (const QScreen* screen = QGuiApplication::screenAt(screenPoint)) {
    const QRect area = screen->availableGeometry();
    at.setX(qMin(at.x(), area.right() - width()));
    at.setY(qMin(at.y(), area.bottom() - height()));
  }
  move(at);
  show();
  FocusFirstItem();
  return true;
}

void CMenuWindow::BuildItems(CMenuUI* menu, const QVector<LayoutNode>& items) {
  for (const LayoutNode& node : items) {
    auto* item = new CMenuElementUI(menu);
    item->setObjectName(node.Attribute("name"));
    item->setText(node.Attribute("text"));
    if (!node.Attribute("icon").isEmpty()) item->SetIcon(node.Attribute("icon"));
    // Passing the child nodes on lets an item of a sub-menu open a sub-menu of its own.
    item->TakeChildNodes(node);
    menu->AddChild(item);
    RegisterControl(item);
  }
}

void CMenuWindow::FillLanguages(CMenuUI* menu) {
  const std::string current = Texts().CurrentLanguage();
  for (const shell::LanguageEntry& language : Texts().Languages()) {
    auto* item = new CMenuElementUI(menu);
    // The object name carries the language's name to Notify, which hands it to SetCurrentLanguage;
    // the "languageItem" property tells such an item from one with an action.
    item->setObjectName(QString::fromStdString(language.name));
    item->setText(QString::fromStdString(language.displayText));
    item->setProperty("languageItem", true);
    if (language.name == current) item->SetIcon(kBullet);
    menu->AddChild(item);
    RegisterControl(item);
  }
}

void CMenuWindow::OpenSubMenu(CMenuElementUI* item) {
  // Hovering or clicking the item again keeps its open sub-menu instead of building a new one. For
  // another item the old sub-menu is closed first, so a menu has at most one open.
  if (m_subMenu != nullptr && m_subMenu->property("forItem").value<QObject*>() == item) return;
  CloseSubMenu();
  auto* sub = new CMenuWindow(m_mainWindow, this);
  sub->setProperty("forItem", QVariant::fromValue<QObject*>(item));
  // A sub-menu loads no layout file, so what it shares with its parent is handed over by hand: the
  // handler, the shadow and the frame colours. Its owner control is the item, to which the Left
  // key returns the focus.
  sub->m_handler = m_handler;
  sub->m_ownerControl = item;
  CWndShadow::Attach(sub, 6, 8, 70);
  sub->setProperty("kitBkColor", property("kitBkColor"));
  sub->setProperty("kitBorderColor", property("kitBorderColor"));
  auto* menu = new CMenuUI(sub->Frame());
  menu->setObjectName(item->objectName() + "_menu");
  sub->Frame()->layout()->addWidget(menu);
  if (item->objectName() == "item_language") {
    sub->FillLanguages(menu);
  } else {
    sub->BuildItems(menu, item->ChildItems());
  }
  sub->adjustSize();
  sub->resize(kMenuWidth + 2 * sub->ShadowMargin(), sub->sizeHint().height());
  // Starts at the item's top right corner, less the shadow margin, with 2 pixels of overlap and
  // the 6 pixels of CMenuUI's top margin taken off.
  QPoint at = item->mapToGlobal(QPoint(item->width(), 0)) - QPoint(sub->ShadowMargin() + 2, sub->ShadowMargin() + 6);
  if (const QScreen* screen = QGuiApplication::screenAt(at)) {
    const QRect area = screen->availableGeometry();
    // No room on the right: the sub-menu goes to the left, its visible right edge meeting the
    // menu's visible left edge. With margins of 10, a menu window at x = 1650 and a sub-menu 270
    // wide, x is 1650 - 270 + 20 = 1400; the visible edge is then 1400 + 270 - 10 = 1660, which is
    // 1650 + 10.
    if (at.x() + sub->width() > area.right()) at.setX(mapToGlobal(QPoint(0, 0)).x() - sub->width() + 2 * ShadowMargin());
    at.setY(qMin(at.y(), area.bottom() - sub->height()));
  }
  sub->move(at);
  m_subMenu = sub;
  sub->show();
  NameControls(sub);
  // Opened by the keyboard, the sub-menu takes the focus; under the pointer the menu keeps it.
  if (item->hasFocus()) sub->FocusFirstItem();
}

void CMenuWindow::Notify(const Notification& notification) {
  if (notification.type == "windowinit" && m_parentMenu == nullptr) {
    ApplySectionTexts(this, "MenuWnd");
    NameControls(this);
    return;
  }
  if (notification.type == "itemclick") {
    auto* item = qobject_cast<CMenuElementUI*>(notification.sender);
    if (item == nullptr) return;
    const QString name = item->objectName();
    // Languages are handled before the handler is asked, so a program's own handler is not called
    // for them.
    if (item->property("languageItem").toBool()) {
      // A language: switch, tell the main window, and close every menu.
      (void)Texts().SetCurrentLanguage(name.toStdString());
      PostMessage(m_mainWindow, kMessageLanguageChanged);
      CMenuWindow* top = this;
      while (top->m_parentMenu != nullptr) top = top->m_parentMenu;
      top->CloseAll(1);
      return;
    }
    if (m_handler) {
      m_handler(this, name);
    } else {
      DefaultItemAction(name);
    }
    // These four leave the menu open here; in the default action HandleMessage closes it after
    // opening the page. For the rest, closing a sub-menu also closes the menus above it, through
    // hideEvent.
    if (name != "item_help" && name != "item_faq" && name != "item_about" && name != "item_support") CloseAll(1);
    return;
  }
  if (notification.type != "click") return;
  auto* item = qobject_cast<CMenuElementUI*>(notification.sender);
  if (item == nullptr) return;
  // An item with a sub-menu opens it and sends no "itemclick", so handlers hear of plain items
  // only.
  if (item->HasSubMenu() || item->objectName() == "item_language") {
    OpenSubMenu(item);
    return;
  }
  KitWindow::SendNotify(item, QStringLiteral("itemclick"));
}

void CMenuWindow::DefaultItemAction(const QString& name) {
  // The messages go to the top menu, whose CloseAll then closes the whole chain. Names not listed
  // here do nothing.
  CMenuWindow* top = this;
  while (top->m_parentMenu != nullptr) top = top->m_parentMenu;
  if (name == "item_help") PostMessage(top, kMessageMenuHelp);
  else if (name == "item_faq") PostMessage(top, kMessageMenuFaq);
  else if (name == "item_about") PostMessage(top, kMessageMenuAbout);
  else if (name == "item_support") PostMessage(top, kMessageMenuSupport);
  else if (name == "item_exit") QCoreApplication::exit(0);
}

bool CMenuWindow::HandleMessage(int message, qint64, qint64) {
  const QString page = MenuWebPage(message);
  if (message != kMessageMenuHelp && message != kMessageMenuFaq && message != kMessageMenuAbout &&
      message != kMessageMenuSupport)
    return false;
  // Without a configured page the menu only closes.
  if (!page.isEmpty()) QDesktopServices::openUrl(QUrl(page));
  CloseAll(1);
  return true;
}

void CMenuWindow::CloseSubMenu() {
  if (m_subMenu == nullptr) return;
  CMenuWindow* sub = m_subMenu;
  // Both links are cut before the sub-menu closes. If it still had its parent, its hideEvent would
  // take this for a lost focus and close every menu.
  m_subMenu = nullptr;
  sub->m_parentMenu = nullptr;
  sub->CloseAll(0);
}

void CMenuWindow::CloseAll(int result) {
  // The deepest sub-menu closes first. close() then deletes the window through WA_DeleteOnClose,
  // so callers must not use the menu later on.
  CloseSubMenu();
  Close(result);
  close();
}

void CMenuWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CMenuWindow* top = this;
    while (top->m_parentMenu != nullptr) top = top->m_parentMenu;
    top->CloseAll(1);
    return;
  }
  auto* item = qobject_cast<CMenuElementUI*>(focusWidget());
  QList<CMenuElementUI*> items;
  for (auto* each : findChildren<CMenuElementUI*>()) {
    if (each->isVisibleTo(this)) items << each;
  }
  const qsizetype at = items.indexOf(item);
  switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
      if (!items.isEmpty()) {
        // Up is a step of size - 1, which keeps the sum from going negative: of 5 items, Up from 0
        // gives (0 + 4) % 5 = 4, and Down from 4 gives 0. With no item focused, both keys go to
        // the first.
        const qsizetype step = event->key() == Qt::Key_Down ? 1 : items.size() - 1;
        items[at < 0 ? 0 : (at + step) % items.size()]->setFocus(Qt::TabFocusReason);
      }
      return;
    case Qt::Key_Right:
      if (item != nullptr && (item->HasSubMenu() || item->objectName() == "item_language")) {
        OpenSubMenu(item);
        // Needed when the pointer had already opened this sub-menu: OpenSubMenu then returns at
        // once without moving the focus.
        if (m_subMenu != nullptr) m_subMenu->FocusFirstItem();
      }
      return;
    case Qt::Key_Left:
      // The parent is held in a local because CloseSubMenu clears m_parentMenu. The focus goes
      // back to the opening item before this window closes, so it stays within the menus. In a top
      // menu the key does nothing.
      if (CMenuWindow* parent = m_parentMenu) {
        parent->activateWindow();
        if (auto* owner = qobject_cast<QWidget*>(m_ownerControl.data())) owner->setFocus(Qt::TabFocusReason);
        parent->CloseSubMenu();
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter takes the same route as a mouse click, sub-menus included.
      if (item != nullptr) item->click();
      return;
    default:
      break;
  }
  KitWindow::keyPressEvent(event);
}

void CMenuWindow::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CMenuWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) return;  // right buttons do nothing in a menu
  KitWindow::mousePressEvent(event);
}

void CMenuWindow::hideEvent(QHideEvent* event) {
  KitWindow::hideEvent(event);
  CloseSubMenu();
  // A sub-menu hidden while still attached lost the focus to some other window: every open menu
  // closes with it. (A parent detaches its sub-menu before closing it.)
  if (CMenuWindow* parent = m_parentMenu) {
    // The link is cleared before climbing, so that closing the top menu cannot start this climb
    // again from here.
    m_parentMenu = nullptr;
    CMenuWindow* top = parent;
    while (top->m_parentMenu != nullptr) top = top->m_parentMenu;
    top->CloseAll(0);
  }
}

}  // namespace palisade::ui
