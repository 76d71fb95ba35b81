#pragma once
// A layout whose children fill a line from the left and go on in the next line when the width
// is used up: a long list of options takes as many lines as the window's width needs.

#include <QLayout>
#include <QWidget>

#include <vector>

#include "ui/kit/controls.h"

namespace palisade::ui {

class WrapBox : public QLayout {
 public:
  explicit WrapBox(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
  ~WrapBox() override;
  void addItem(QLayoutItem* item) override { m_items.push_back(item); }
  [[nodiscard]] int count() const override { return static_cast<int>(m_items.size()); }
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  [[nodiscard]] QSize sizeHint() const override { return minimumSize(); }
  [[nodiscard]] QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the visible items in rect's width (only measuring unless place); returns the height.
  int Arrange(const QRect& rect, bool place) const;
  std::vector<QLayoutItem*> m_items;

 public:
  // The gap between lines (spacing() is the gap between children in a line).
  int lineGap = 0;
};

class WrapLayoutUI : public QWidget, public KitControl {
  Q_OBJECT
 public:
  explicit WrapLayoutUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;
};

}  // namespace palisade::ui
