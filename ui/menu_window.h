#pragma once
// The assistant menu: a popup window built from "xml/menu_assist.xml" whose items ("MenuElement")
// send "itemclick" to the program's handler. An item with child items ("item_language", filled
// with the languages of config.ini) opens a sub-menu to its right. The menu closes on Escape,
// when it loses the focus to a window that is not one of its menus, and after an item click.

#include <QPointer>
#include <QString>

#include <functional>

#include "ui/kit/controls.h"
#include "ui/kit/kit_window.h"
#include "ui/kit/layout_builder.h"

namespace palisade::ui {

inline constexpr int kMessageLanguageChanged = 1030;
inline constexpr int kMessageMenuHelp = 1124;
inline constexpr int kMessageMenuFaq = 1125;
inline constexpr int kMessageMenuAbout = 1128;
inline constexpr int kMessageMenuSupport = 1129;

class CMenuUI : public VerticalLayoutUI {
  Q_OBJECT
 public:
  explicit CMenuUI(QWidget* parent = nullptr);
};

class CMenuElementUI : public ButtonUI {
  Q_OBJECT
 public:
  explicit CMenuElementUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;
  bool TakeChildNodes(const LayoutNode& node) override;
  [[nodiscard]] const QVector<LayoutNode>& ChildItems() const { return m_children; }
  void SetChildItems(QVector<LayoutNode> items) { m_children = std::move(items); }
  [[nodiscard]] bool HasSubMenu() const { return !m_children.isEmpty(); }
  void SetIcon(const QString& image) { m_icon = ImageSpec::Parse(image); update(); }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVector<LayoutNode> m_children;
  ImageSpec m_icon;
};

class CMenuWindow : public KitWindow {
  Q_OBJECT
 public:
  // The handler of item clicks; without one the menu does what the assistant menu does.
  using ItemHandler = std::function<void(CMenuWindow* menu, const QString& itemName)>;

  // A top menu from a layout; parentMenu is set for sub-menus.
  explicit CMenuWindow(QWidget* mainWindow, CMenuWindow* parentMenu = nullptr);
  ~CMenuWindow() override;

  // Builds the menu and shows it with its top-left corner at the screen point.
  bool Init(QObject* ownerControl, const QPoint& screenPoint, const QString& layout = "xml/menu_assist.xml");
  void SetItemHandler(ItemHandler handler) { m_handler = std::move(handler); }
  [[nodiscard]] CMenuWindow* SubMenu() const { return m_subMenu; }
  [[nodiscard]] QWidget* MainWindow() const { return m_mainWindow; }
  // Closes this menu with its sub-menus.
  void CloseAll(int result);
  // Closes the open sub-menu only (the pointer moved to another item).
  void CloseSubMenu();
  // Opens the sub-menu of an item (the language list for "item_language").
  void OpenSubMenu(CMenuElementUI* item);
  // The keyboard goes to the first item.
  void FocusFirstItem();

 protected:
  void Notify(const Notification& notification) override;
  bool HandleMessage(int message, qint64 wParam, qint64 lParam) override;
  QWidget* CreateControl(const QString& tag, QWidget* parent) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void FillLanguages(CMenuUI* menu);
  void DefaultItemAction(const QString& name);
  void BuildItems(CMenuUI* menu, const QVector<LayoutNode>& items);

  QPointer<QWidget> m_mainWindow;
  QPointer<CMenuWindow> m_parentMenu;
  QPointer<CMenuWindow> m_subMenu;
  QPointer<QObject> m_ownerControl;
  ItemHandler m_handler;
};

// The web page opened for a menu message (1124/1125 guide, 1128 company, 1129 support), from the
// [WebPages] section of config.ini; empty when not set.
[[nodiscard]] QString MenuWebPage(int message);

}  // namespace palisade::ui
