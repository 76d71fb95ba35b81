#include "ui/kit/wrap_layout.h"

#include <algorithm>

namespace palisade::ui {

WrapBox::~WrapBox() {
  for (QLayoutItem* item : m_items) delete item;
}

QLayoutItem* WrapBox::itemAt(int index) const {
  return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* WrapBox::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
  m_items.erase(m_items.begin() + index);
  return item;
}

QSize WrapBox::minimumSize() const {
  // As narrow as the widest child, one child a line.
  QSize size;
  for (QLayoutItem* item : m_items) {
    if (item->isEmpty()) continue;
    size = size.expandedTo(item->sizeHint());
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void WrapBox::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int WrapBox::Arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int gap = spacing() < 0 ? 0 : spacing();
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  for (QLayoutItem* item : m_items) {
    if (item->isEmpty()) continue;
    const QSize size = item->sizeHint();
    if (x > area.x() && x + size.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + lineGap;
      lineHeight = 0;
    }
    if (place) item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + gap;
    lineHeight = std::max(lineHeight, size.height());
  }
  return y + lineHeight - rect.y() + contentsMargins().bottom();
}

WrapLayoutUI::WrapLayoutUI(QWidget* parent) : QWidget(parent) {
  setProperty("kitClass", "WrapLayoutUI");
  new WrapBox(this);
}

bool WrapLayoutUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "inset") {
    layout()->setContentsMargins(ParseMargins(value));
  } else if (name == "childpadding") {
    layout()->setSpacing(value.toInt());
  } else if (name == "linepadding") {
    static_cast<WrapBox*>(layout())->lineGap = value.toInt();
  } else {
    return KitControl::SetAttribute(name, value);
  }
  return true;
}

}  // namespace palisade::ui
