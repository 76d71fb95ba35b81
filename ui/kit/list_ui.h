#pragma once
// Lists with a header of named columns, and tree views with check boxes. List rows are elements
// whose column texts use the list markup (<x 6>, <a>, <i file parts index> ...), with an optional
// image. Notifications: "itemselect" (wParam = row), "list_item_dbclick", "headerclick"
// (sender = the header item, wParam = column), "list_check_click" (wParam = row); tree views send
// "itemselect", "itemexpand" and "checkboxselectchanged".

#include <QObject>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "ui/kit/controls.h"

namespace palisade::ui {

class ListUI;

// One column of a list's header; its text may be set by name like any control.
class ListHeaderItemUI : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ Text WRITE SetText)
 public:
  ListHeaderItemUI(ListUI* list, int column);
  [[nodiscard]] QString Text() const;
  void SetText(const QString& text);
  [[nodiscard]] int Column() const { return m_column; }
  // The header's background picture for this column ("file='list_header_asc.png' corner=...").
  void SetBkImage(const QString& image);
  [[nodiscard]] QString BkImage() const { return m_bkImage; }

 private:
  ListUI* m_list;
  int m_column;
  QString m_bkImage;
};

// A list row. Column texts are list markup; the row may carry an image, a name, a tag and a check.
class ListElementUI : public QTreeWidgetItem {
 public:
  ListElementUI();
  ~ListElementUI() override = default;
  // The kit class name and the interfaces the row answers to.
  [[nodiscard]] virtual QString ClassName() const { return QStringLiteral("ListTextElementUI"); }
  [[nodiscard]] virtual bool HasInterface(const QString& name) const;

  void SetColumnText(int column, const QString& markup);
  [[nodiscard]] QString ColumnText(int column) const;
  void SetImage(const QString& image) { m_image = ImageSpec::Parse(image); }
  [[nodiscard]] const ImageSpec& Image() const { return m_image; }
  void SetName(const QString& name) { m_name = name; }
  [[nodiscard]] const QString& Name() const { return m_name; }
  void SetTag(quintptr tag) { m_tag = tag; }
  [[nodiscard]] quintptr Tag() const { return m_tag; }
  void SetFixedHeight(int height) { m_height = height; }
  [[nodiscard]] int FixedHeight() const { return m_height; }
  void SetCheckable(bool on);
  [[nodiscard]] bool IsChecked() const { return checkState(0) == Qt::Checked; }
  void SetChecked(bool on);
  void SetTextColor(const QColor& color) { m_textColor = color; }
  [[nodiscard]] QColor TextColor() const { return m_textColor; }
  [[nodiscard]] ListUI* OwnerList() const;

 private:
  ImageSpec m_image;
  QString m_name;
  quintptr m_tag = 0;
  int m_height = 0;
  QColor m_textColor;
};

class ListUI : public QTreeWidget, public KitControl {
  Q_OBJECT
 public:
  explicit ListUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;

  ListHeaderItemUI* AddHeaderItem(const QString& name, const QString& text, int width);
  [[nodiscard]] ListHeaderItemUI* HeaderItem(int column) const;

  [[nodiscard]] int GetCount() const { return topLevelItemCount(); }
  [[nodiscard]] ListElementUI* GetItemAt(int index) const;
  [[nodiscard]] int GetItemIndex(const ListElementUI* element) const;
  bool Add(ListElementUI* element);
  bool AddAt(ListElementUI* element, int index);
  // Removing rows frees them; lists with a tree of rows override these to keep the tree whole.
  virtual bool Remove(ListElementUI* element);
  virtual bool RemoveAt(int index);
  virtual void RemoveAll();
  [[nodiscard]] int GetCurSel() const;
  bool SelectItem(int index);
  void SetRowVisible(ListElementUI* element, bool visible);
  [[nodiscard]] int DefaultRowHeight() const { return m_rowHeight; }
  [[nodiscard]] const FontTable& Fonts() const { return FontsOf(this); }

 protected:
  // A click on a row's {a} link (the node expander).
  virtual void OnExpanderClicked(ListElementUI* element);
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void FitColumns();

  std::vector<ListHeaderItemUI*> m_headerItems;
  std::vector<int> m_declaredWidths;  // the skin's widths, shared out again whenever the list resizes
  int m_rowHeight = 26;
  bool m_checkable = false;
};

// Paints list rows from their markup.
class ListRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The anchor under a point of a cell, or "".
  [[nodiscard]] static QString AnchorAt(const ListUI* list, const QModelIndex& index, const QPoint& point);
};

// A node of a tree view; found by name, its text set like any control's.
class TreeNodeUI : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ Text WRITE SetText)
 public:
  TreeNodeUI(QTreeWidgetItem* item, QObject* parent);
  [[nodiscard]] QString Text() const;
  void SetText(const QString& text);
  // The node's folder-button picture ("file='FileIcon/jpg.png'"), shown before its text.
  void SetFolderImage(const QString& image);
  [[nodiscard]] QTreeWidgetItem* Item() const { return m_item; }

 private:
  QTreeWidgetItem* m_item;
};

class TreeViewUI : public QTreeWidget, public KitControl {
  Q_OBJECT
 public:
  explicit TreeViewUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;
  // Adds a node under parent (nullptr: at the top); a named node can be found by its name.
  TreeNodeUI* AddNode(const QString& name, const QString& text, QTreeWidgetItem* parent, bool checkBox);
  [[nodiscard]] bool HasCheckBoxes() const { return m_checkBoxes; }

 private:
  bool m_checkBoxes = false;
};

}  // namespace palisade::ui
