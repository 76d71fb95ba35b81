/*
 * Implements lists and tree views on top of QTreeWidget, with rows drawn from markup. A
 * ListElementUI keeps its markup in item data; ListRowDelegate turns it into a text document each
 * time it paints or looks for a link, and mousePressEvent uses the same geometry to tell check
 * box, expander and plain clicks apart. Header items and tree nodes are small QObjects that give
 * names and a text property to columns and items, which are not QObjects themselves. Qt signals
 * are passed on as kit notifications through KitWindow::SendNotify, whether the user or the
 * program caused the change.
 */
#include "ui/kit/list_ui.h"

#include <QAbstractTextDocumentLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include "ui/kit/kit_window.h"
#include "ui/kit/skin_archive.h"

namespace palisade::ui {
namespace {

// Width kept free at the left of a checkable row. It is used both to place the text and to
// recognise a click on the box, so the two move together.
constexpr int kCheckBoxRoom = 24;

// Thin scroll bars in the kit's colours, for lists and tree views alike.
constexpr const char* kScrollBarStyle =
    "QScrollBar:vertical{background:transparent;width:10px;margin:2px;}"
    "QScrollBar:horizontal{background:transparent;height:10px;margin:2px;}"
    "QScrollBar::handle{background:#C9D1D8;border-radius:3px;min-height:24px;min-width:24px;}"
    "QScrollBar::handle:hover{background:#A9B4BE;}"
    "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0;}"
    "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}";
// Sits one above Qt::UserRole, which holds the column's markup.
constexpr int kElementRole = Qt::UserRole + 1;

// Rows take both forms of the markup: "<x 6><a>..." and "{f 4}...".
QString RowHtml(const QString& markup, const FontTable& fonts) {
  // Rewrites angle-bracket tags as braces so that one converter handles both forms: "<x
  // 6>Name</a>" becomes "{x 6}Name{/a}". The letter must be followed by a space or ">", so "<br>"
  // is left alone.
  static const QRegularExpression listTag(R"(<(/?(?:x|a|i|f|c|b|u|n)(?:\s[^<>]*)?)>)");
  QString braces = markup;
  braces.replace(listTag, "{\\1}");
  return MarkupToHtml(braces, fonts);
}

// Painting and link lookup both set up their document here; a difference in font, margin or
// wrapping would put links somewhere other than where they are drawn.
void SetUpDocument(KitTextDocument& doc, const QString& markup, const FontTable& fonts, const QColor& color) {
  doc.setDocumentMargin(0);
  doc.setDefaultFont(fonts.value(0, DefaultFonts().value(0)).ToQFont());
  QTextOption option = doc.defaultTextOption();
  // Without wrapping a text stays on its line however narrow the column is; paint clips what
  // sticks out.
  option.setWrapMode(QTextOption::NoWrap);
  doc.setDefaultTextOption(option);
  // Has to come before setHtml, as a default style sheet affects only HTML set after it.
  doc.setDefaultStyleSheet(QStringLiteral("body{color:%1}").arg(color.name()));
  doc.setHtml("<body>" + RowHtml(markup, fonts) + "</body>");
}

// Where a cell's text starts: after the check box (first column of checkable lists) and the image.
QRect TextRect(const ListUI* list, const ListElementUI* element, const QRect& cell, int column) {
  QRect area = cell.adjusted(4, 0, -4, 0);
  if (column == 0 && element->flags().testFlag(Qt::ItemIsUserCheckable)) area.setLeft(area.left() + kCheckBoxRoom);
  if (column == 0 && !element->Image().IsEmpty() && element->Image().hasDest) {
    area.setLeft(qMax(area.left(), cell.left() + element->Image().dest.right() + 4));
  }
  (void)list;
  return area;
}

// The header of kit lists: each column painted from its header item's background picture (the
// sort marks are part of those pictures), or in the kit's colours when it has none.
class KitHeaderView : public QHeaderView {
 public:
  explicit KitHeaderView(ListUI* list) : QHeaderView(Qt::Horizontal, list), m_list(list) {
    // A header view made by hand is not clickable by default, and without this sectionClicked, and
    // with it "headerclick", would not come.
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumHeight(28);
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    painter->save();
    // Null for a column that was never declared; the empty picture then leads to the plain
    // colours.
    const ListHeaderItemUI* item = m_list->HeaderItem(logicalIndex);
    const ImageSpec image = ImageSpec::Parse(item != nullptr ? item->BkImage() : QString());
    if (!image.IsEmpty()) {
      image.Draw(*painter, rect);
    } else {
      painter->fillRect(rect, QColor(0xF4, 0xF6, 0xF8));
      painter->setPen(QColor(0xDD, 0xE2, 0xE6));
      painter->drawLine(rect.bottomLeft(), rect.bottomRight());
      painter->setPen(QColor(0xE2, 0xE6, 0xEA));
      painter->drawLine(rect.topRight() + QPoint(0, 5), rect.bottomRight() - QPoint(0, 5));
    }
    QFont font = m_list->Fonts().value(1, DefaultFonts().value(1)).ToQFont();
    painter->setFont(font);
    painter->setPen(QColor(0x50, 0x5A, 0x64));
    // The model holds what ListHeaderItemUI::SetText stored in the tree's header item, so a new
    // text shows up here.
    const QString text = model() != nullptr ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    const QRect area = rect.adjusted(8, 0, -16, 0);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
    painter->restore();
  }

 private:
  ListUI* m_list;
};

}  // namespace

// ---- ListHeaderItemUI

ListHeaderItemUI::ListHeaderItemUI(ListUI* list, int column) : QObject(list), m_list(list), m_column(column) {}

// The text lives in the list's header item, not in this object, so the two cannot drift apart.
QString ListHeaderItemUI::Text() const { return m_list->headerItem()->text(m_column); }

void ListHeaderItemUI::SetText(const QString& text) { m_list->headerItem()->setText(m_column, text); }

void ListHeaderItemUI::SetBkImage(const QString& image) {
  m_bkImage = image;
  // Pictures are read while painting, so the header has to be asked to repaint.
  m_list->header()->viewport()->update();
}

// ---- ListElementUI

ListElementUI::ListElementUI() : QTreeWidgetItem(QTreeWidgetItem::UserType) {
  // Replaces Qt's default flags, which include being checkable. Painting, text placement and
  // clicks all test that flag, so a row has no check box until SetCheckable turns it on.
  setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  setData(0, kElementRole, true);
}

bool ListElementUI::HasInterface(const QString& name) const {
  return name == "ListTextElement" || name == "ListLabelElement" || name == "ListElement" || name == "Control";
}

// Keeps the markup for painting and a plain version for the item's text and tooltip. ColumnText
// returns the markup, text() the plain version.
void ListElementUI::SetColumnText(int column, const QString& markup) {
  setData(column, Qt::UserRole, markup);
  setText(column, MarkupToPlainText(MarkupToPlainText(markup, true)));
  setToolTip(column, text(column));
}

QString ListElementUI::ColumnText(int column) const { return data(column, Qt::UserRole).toString(); }

void ListElementUI::SetCheckable(bool on) {
  setFlags(on ? flags() | Qt::ItemIsUserCheckable : flags() & ~Qt::ItemIsUserCheckable);
  // Only a row that has no state yet starts unchecked, so turning the flag off and on again keeps
  // an earlier check.
  if (on && data(0, Qt::CheckStateRole).isNull()) setCheckState(0, Qt::Unchecked);
}

void ListElementUI::SetChecked(bool on) { setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

// Null while the row is in no list.
ListUI* ListElementUI::OwnerList() const { return qobject_cast<ListUI*>(treeWidget()); }

// ---- ListRowDelegate

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* list = qobject_cast<const ListUI*>(option.widget);
  auto* element = list != nullptr ? dynamic_cast<ListElementUI*>(list->itemFromIndex(index)) : nullptr;
  // Rows that are not ListElementUI, or a view that is not a ListUI, get Qt's standard painting.
  if (element == nullptr) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  painter->save();
  const QRect cell = option.rect;
  // Selection is tested first, so a selected row does not change colour under the mouse.
  if (option.state & QStyle::State_Selected) {
    painter->fillRect(cell, QColor(0xD6, 0xEA, 0xF8));
  } else if (option.state & QStyle::State_MouseOver) {
    painter->fillRect(cell, QColor(0xEE, 0xF5, 0xFB));
  }
  painter->setPen(QColor(0xEE, 0xF0, 0xF2));
  painter->drawLine(cell.bottomLeft(), cell.bottomRight());
  const int column = index.column();
  if (column == 0 && element->flags().testFlag(Qt::ItemIsUserCheckable)) {
    painter->setRenderHint(QPainter::Antialiasing);
    // The half pixels let the one-pixel outline cover whole pixels. The box runs from 6.5 to 21.5,
    // inside the room of 24.
    const QRectF box(cell.left() + 6.5, cell.center().y() - 7.5, 15, 15);
    const bool on = element->IsChecked();
    const QColor accent(0x1E, 0x88, 0xD4);
    painter->setPen(QPen(on ? accent : QColor(0x9A, 0xA4, 0xAE), 1));
    painter->setBrush(on ? accent : QColor(Qt::white));
    painter->drawRoundedRect(box, 3, 3);
    if (on) {
      painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPainterPath tick;
      tick.moveTo(box.left() + 3.5, box.center().y());
      tick.lineTo(box.left() + 6.5, box.bottom() - 4);
      tick.lineTo(box.right() - 3.5, box.top() + 4);
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(tick);
    }
  }
  // The image gets a band 24 pixels high in the middle of the row: in a row of 40 it starts 8
  // pixels down.
  if (column == 0) element->Image().Draw(*painter, QRect(cell.left(), cell.top() + (cell.height() - 24) / 2, cell.width(), 24));
  const QRect area = TextRect(list, element, cell, column);
  KitTextDocument doc;
  const QColor color = element->TextColor().isValid() ? element->TextColor() : QColor(0x33, 0x33, 0x33);
  SetUpDocument(doc, element->ColumnText(column), list->Fonts(), color);
  const qreal height = doc.size().height();
  // Moves the origin to the text's top left corner, centred in height. A document taller than the
  // row gets a negative offset and sticks out evenly above and below.
  painter->translate(area.left(), area.top() + (area.height() - height) / 2);
  // Given in the moved coordinates. It cuts the text at the column's sides but is loose in height:
  // for a row of 26 it spans -26 to 52.
  painter->setClipRect(QRectF(0, -area.height(), area.width(), area.height() * 3));
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, color);
  doc.documentLayout()->draw(painter, context);
  painter->restore();
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* list = qobject_cast<const ListUI*>(option.widget);
  auto* element = list != nullptr ? dynamic_cast<ListElementUI*>(list->itemFromIndex(index)) : nullptr;
  // A row's own height goes before the list's "itemheight"; 24 serves views that are not lists.
  // Differing heights work only because the list turns uniform row heights off.
  const int height = element != nullptr && element->FixedHeight() > 0 ? element->FixedHeight()
                     : list != nullptr                                ? list->DefaultRowHeight()
                                                                      : 24;
  return {QStyledItemDelegate::sizeHint(option, index).width(), height};
}

// Repeats paint's placement to turn a viewport point into document coordinates. In a row at y 52,
// 26 high, with a document 16 high, the text starts at 57, so a click at y 60 is looked up at 3.
// The colour passed does not affect the result.
QString ListRowDelegate::AnchorAt(const ListUI* list, const QModelIndex& index, const QPoint& point) {
  auto* element = dynamic_cast<ListElementUI*>(list->itemFromIndex(index));
  if (element == nullptr) return {};
  const QRect cell = list->visualRect(index);
  const QRect area = TextRect(list, element, cell, index.column());
  KitTextDocument doc;
  SetUpDocument(doc, element->ColumnText(index.column()), list->Fonts(), Qt::black);
  const qreal top = area.top() + (area.height() - doc.size().height()) / 2;
  return doc.documentLayout()->anchorAt(QPointF(point.x() - area.left(), point.y() - top));
}

// ---- ListUI

ListUI::ListUI(QWidget* parent) : QTreeWidget(parent) {
  setProperty("kitClass", "ListUI");
  setRootIsDecorated(false);
  setIndentation(0);
  setUniformRowHeights(false);
  // A view does not own its delegate, so the list is made its parent.
  setItemDelegate(new ListRowDelegate(this));
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Must come before the sectionClicked connection below, since setting a header replaces the old
  // one and connections to it.
  setHeader(new KitHeaderView(this));
  // The keyboard's place is seen: a list with the focus is framed.
  setStyleSheet(QStringLiteral("QTreeWidget{background:#FFFFFF;outline:0;border:2px solid transparent;}"
                               "QTreeWidget:focus{border:2px solid #0B3D66;}") +
                QString::fromLatin1(kScrollBarStyle));
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    // Current becomes null when the list empties, and nothing is sent then. SelectItem leads here
    // too when it changes the current row.
    if (current != nullptr) KitWindow::SendNotify(this, QStringLiteral("itemselect"), indexOfTopLevelItem(current));
  });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    KitWindow::SendNotify(this, QStringLiteral("list_item_dbclick"), indexOfTopLevelItem(item));
  });
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    QObject* sender = this;
    // A declared column sends the notification in its own name, any other in the list's.
    if (column >= 0 && column < static_cast<int>(m_headerItems.size())) sender = m_headerItems[column];
    KitWindow::SendNotify(sender, QStringLiteral("headerclick"), column);
  });
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // SetChecked called on a row in the list arrives here just as a click does.
    if (column == 0 && item->flags().testFlag(Qt::ItemIsUserCheckable))
      KitWindow::SendNotify(this, QStringLiteral("list_check_click"), indexOfTopLevelItem(item));
  });
}

bool ListUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "itemheight") {
    // A value that is not a number reads as 0 and so becomes 8, which keeps rows from vanishing.
    m_rowHeight = qMax(8, value.toInt());
  } else if (name == "header") {
    setHeaderHidden(value == "hidden");
  } else if (name == "checkable") {
    // Read by AddAt, so it applies to rows added afterwards.
    m_checkable = value == "true";
  } else {
    return KitControl::SetAttribute(name, value);
  }
  return true;
}

ListHeaderItemUI* ListUI::AddHeaderItem(const QString& name, const QString& text, int width) {
  const int column = static_cast<int>(m_headerItems.size());
  // The column has to exist before its text and width are set.
  setColumnCount(column + 1);
  auto* item = new ListHeaderItemUI(this, column);
  item->setObjectName(name);
  item->SetText(text);
  if (width > 0) setColumnWidth(column, width);
  m_headerItems.push_back(item);
  // Stored even when it is 0, to stay in step with m_headerItems and to tell FitColumns to leave
  // this list alone.
  m_declaredWidths.push_back(width);
  FitColumns();
  return item;
}

bool ListUI::viewportEvent(QEvent* event) {
  const bool handled = QTreeWidget::viewportEvent(event);
  // The viewport also narrows when the vertical scroll bar appears, not only with the window.
  if (event->type() == QEvent::Resize) FitColumns();
  return handled;
}

void ListUI::FitColumns() {
  // The skin's column widths are proportions of the list's width: the columns always fill it, so
  // none hides behind a horizontal scroll bar. A list with a column of no set width is left alone.
  int declared = 0;
  for (const int width : m_declaredWidths) {
    if (width <= 0) return;
    declared += width;
  }
  const int room = viewport()->width();
  if (declared == 0 || room <= 0) return;
  int used = 0;
  for (std::size_t column = 0; column < m_declaredWidths.size(); ++column) {
    const bool last = column + 1 == m_declaredWidths.size();
    // The last column takes what is left, so rounding leaves no gap: three widths of 100 in a room
    // of 500 give 166, 166 and 168. Widths are always worked out from the declared ones, so
    // repeated resizing adds no error, and a width dragged by the user lasts until the next
    // resize.
    const int width = last ? room - used : m_declaredWidths[column] * room / declared;
    setColumnWidth(static_cast<int>(column), width);
    used += width;
  }
}

ListHeaderItemUI* ListUI::HeaderItem(int column) const {
  return column >= 0 && column < static_cast<int>(m_headerItems.size()) ? m_headerItems[column] : nullptr;
}

// Null for an index out of range and for an item of another type.
ListElementUI* ListUI::GetItemAt(int index) const { return dynamic_cast<ListElementUI*>(topLevelItem(index)); }

// Gives -1 for a row that is not at the top level of this list.
int ListUI::GetItemIndex(const ListElementUI* element) const {
  return indexOfTopLevelItem(const_cast<ListElementUI*>(element));
}

bool ListUI::Add(ListElementUI* element) { return AddAt(element, GetCount()); }

bool ListUI::AddAt(ListElementUI* element, int index) {
  // An index equal to the count appends. On false the list has not taken the row and the caller
  // still owns it.
  if (element == nullptr || index < 0 || index > GetCount()) return false;
  // Done before insertion: an item outside a tree raises no itemChanged, so the first unchecked
  // state is not reported as "list_check_click".
  if (m_checkable) element->SetCheckable(true);
  insertTopLevelItem(index, element);
  return true;
}

// A row not in the list has index -1, which RemoveAt refuses.
bool ListUI::Remove(ListElementUI* element) { return RemoveAt(GetItemIndex(element)); }

bool ListUI::RemoveAt(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // Taking the item only detaches it, so it has to be deleted here. Pointers to the row are
  // invalid afterwards.
  delete takeTopLevelItem(index);
  return true;
}

// Frees the rows but keeps the header and its columns.
void ListUI::RemoveAll() { clear(); }

int ListUI::GetCurSel() const { return currentItem() != nullptr ? indexOfTopLevelItem(currentItem()) : -1; }

// Makes the row current, which in single selection also selects it.
bool ListUI::SelectItem(int index) {
  QTreeWidgetItem* item = topLevelItem(index);
  if (item == nullptr) return false;
  setCurrentItem(item);
  return true;
}

void ListUI::SetRowVisible(ListElementUI* element, bool visible) {
  // A hidden row keeps its place, so indexes and GetCount do not change.
  if (element != nullptr) element->setHidden(!visible);
}

// Plain lists have nothing to expand; lists with a tree of rows override this.
void ListUI::OnExpanderClicked(ListElementUI*) {}

void ListUI::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  if (index.isValid() && event->button() == Qt::LeftButton) {
    auto* element = dynamic_cast<ListElementUI*>(itemFromIndex(index));
    // The box reacts over the full row height and up to where the text starts: with the row at x
    // 0, that is x 0 to 27.
    if (element != nullptr && index.column() == 0 && element->flags().testFlag(Qt::ItemIsUserCheckable) &&
        point.x() - visualRect(index).left() < kCheckBoxRoom + 4) {
      element->SetChecked(!element->IsChecked());
      // Returning before the base class handles the press keeps the current row and the selection
      // as they were. The expander below does the same.
      return;
    }
    if (element != nullptr && ListRowDelegate::AnchorAt(this, index, point) == kExpanderAnchor) {
      OnExpanderClicked(element);
      return;
    }
  }
  QTreeWidget::mousePressEvent(event);
}

// ---- TreeNodeUI, TreeViewUI

TreeNodeUI::TreeNodeUI(QTreeWidgetItem* item, QObject* parent) : QObject(parent), m_item(item) {
  setProperty("kitClass", "TreeNodeUI");
}

// The tree owns the item and this object only points to it, so the item must outlive any use of
// the node.
QString TreeNodeUI::Text() const { return m_item->text(0); }

void TreeNodeUI::SetText(const QString& text) { m_item->setText(0, text); }

void TreeNodeUI::SetFolderImage(const QString& image) {
  const ImageSpec spec = ImageSpec::Parse(image);
  QPixmap picture = SkinArchive::Instance().Image(spec.file);
  if (!picture.isNull() && !spec.source.isEmpty()) picture = picture.copy(spec.source);
  // A picture that cannot be loaded clears the icon instead of leaving the old one.
  m_item->setIcon(0, picture.isNull() ? QIcon() : QIcon(picture));
}

TreeViewUI::TreeViewUI(QWidget* parent) : QTreeWidget(parent) {
  setProperty("kitClass", "TreeViewUI");
  setHeaderHidden(true);
  setFrameShape(QFrame::NoFrame);
  setIndentation(18);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Lets Qt measure one row for all, which fits because the style sheet below fixes items at 26
  // pixels.
  setUniformRowHeights(true);
  setStyleSheet(QStringLiteral("QTreeWidget{background:#FFFFFF;outline:0;border:2px solid transparent;}"
                               "QTreeWidget:focus{border:2px solid #0B3D66;}"
                               "QTreeWidget::item{height:26px;}"
                               "QTreeWidget::item:selected{background:#D6EAF8;color:#1F2A33;}"
                               "QTreeWidget::item:hover{background:#EEF5FB;}") +
                QString::fromLatin1(kScrollBarStyle));
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    if (current != nullptr) KitWindow::SendNotify(this, QStringLiteral("itemselect"));
  });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem*) { KitWindow::SendNotify(this, "itemexpand", 1); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem*) { KitWindow::SendNotify(this, "itemexpand", 0); });
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (item->flags().testFlag(Qt::ItemIsUserCheckable))
      KitWindow::SendNotify(this, QStringLiteral("checkboxselectchanged"), item->checkState(0) == Qt::Checked ? 1 : 0);
  });
}

bool TreeViewUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "checkbox") {
    // Affects nodes added later; existing ones keep their form.
    m_checkBoxes = value == "true";
    return true;
  }
  return KitControl::SetAttribute(name, value);
}

TreeNodeUI* TreeViewUI::AddNode(const QString& name, const QString& text, QTreeWidgetItem* parent, bool checkBox) {
  // Either constructor appends the item and hands it to the tree or to its parent item.
  auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, text);
  if (checkBox || m_checkBoxes) {
    // With automatic tristate a parent shows the combined state of its children, and checking it
    // checks them all.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    // Qt draws a check box only for an item that has a check state; the flags alone would show
    // none.
    item->setCheckState(0, Qt::Unchecked);
  }
  auto* node = new TreeNodeUI(item, this);
  node->setObjectName(name);
  return node;
}

}  // namespace palisade::ui
