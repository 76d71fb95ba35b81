#pragma once
// The kit's basic controls. Each is a Qt widget named by its layout ("name" = objectName), painted
// from its ControlLook, and reports what the user does as a notification to its window:
// buttons "click", options and check boxes "selectchanged".

#include <QAbstractButton>
#include <QPointer>
#include <QStackedWidget>
#include <QTextEdit>
#include <QWidget>

#include <vector>

#include "ui/kit/control_look.h"

class QBoxLayout;

namespace palisade::ui {

struct LayoutNode;

// What every kit control shares: its look and the layout attributes it takes.
class KitControl {
 public:
  virtual ~KitControl() = default;
  ControlLook& Look() { return m_look; }
  [[nodiscard]] const ControlLook& Look() const { return m_look; }
  // A layout attribute beyond the common ones; false when the control does not know it.
  virtual bool SetAttribute(const QString& name, const QString& value) { return m_look.Apply(name, value); }
  // A control that builds something of its own from its child nodes (a menu item's sub-menu)
  // takes them here and returns true; the builder then does not build them.
  virtual bool TakeChildNodes(const LayoutNode& node) {
    (void)node;
    return false;
  }

 protected:
  [[nodiscard]] static const FontTable& FontsOf(const QWidget* widget);
  ControlLook m_look;
};

class LabelUI : public QWidget, public KitControl {
  Q_OBJECT
  Q_PROPERTY(QString text READ Text WRITE SetText)
 public:
  explicit LabelUI(QWidget* parent = nullptr);
  [[nodiscard]] QString Text() const { return m_text; }
  void SetText(const QString& text);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
};

// A label that wraps its text over several lines.
class TextUI : public LabelUI {
  Q_OBJECT
 public:
  explicit TextUI(QWidget* parent = nullptr);
};

class ButtonUI : public QAbstractButton, public KitControl {
  Q_OBJECT
 public:
  explicit ButtonUI(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] LookState State() const;
};

// A button that stays selected; options of one group select one at a time.
class OptionUI : public ButtonUI {
  Q_OBJECT
 public:
  explicit OptionUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;
  [[nodiscard]] QString Group() const { return m_group; }

 protected:
  QString m_group;
};

// A check box; one may act as the parent of others: ticking it ticks them, and it shows
// half-ticked while only some of them are ticked.
class CheckBoxUI : public OptionUI {
  Q_OBJECT
 public:
  explicit CheckBoxUI(QWidget* parent = nullptr);
  // Makes this box a child of parent (nullptr detaches it).
  void SetParentCheckBox(CheckBoxUI* parent);
  [[nodiscard]] CheckBoxUI* ParentCheckBox() const { return m_parentBox; }
  [[nodiscard]] Qt::CheckState State() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnToggled(bool checked);
  void UpdateFromChildren();

  QPointer<CheckBoxUI> m_parentBox;
  std::vector<QPointer<CheckBoxUI>> m_children;
  bool m_partial = false;
  bool m_fromChildren = false;
  bool m_settingChildren = false;
};

class ProgressUI : public QWidget, public KitControl {
  Q_OBJECT
  Q_PROPERTY(int value READ Value WRITE SetValue)
 public:
  explicit ProgressUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;
  [[nodiscard]] int Value() const { return m_value; }
  void SetValue(int value);
  void SetRange(int minimum, int maximum);
  [[nodiscard]] int Minimum() const { return m_min; }
  [[nodiscard]] int Maximum() const { return m_max; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_min = 0;
  int m_max = 100;
  int m_value = 0;
  QColor m_foreColor{0x1E, 0x88, 0xD4};
};

// The rich-edit panel; pictures it shows come from the skin archive or from files.
class RichEditUI : public QTextEdit, public KitControl {
  Q_OBJECT
  Q_PROPERTY(QString text READ toPlainText WRITE setPlainText)
 public:
  explicit RichEditUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// A plain control: a spacer, or a coloured or pictured area.
class ControlUI : public QWidget, public KitControl {
  Q_OBJECT
 public:
  explicit ControlUI(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Vertical and horizontal layouts: children in a row, fixed sizes kept, the others share the rest.
class LayoutUI : public QWidget, public KitControl {
  Q_OBJECT
 public:
  LayoutUI(Qt::Orientation orientation, QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;
  [[nodiscard]] Qt::Orientation Orientation() const { return m_orientation; }
  // Adds a child: a fixed extent along the layout keeps it, 0 lets it stretch.
  void AddChild(QWidget* child);
  void InsertChild(int index, QWidget* child);
  [[nodiscard]] QBoxLayout* Box() const { return m_box; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation m_orientation;
  QBoxLayout* m_box;
};

class VerticalLayoutUI : public LayoutUI {
  Q_OBJECT
 public:
  explicit VerticalLayoutUI(QWidget* parent = nullptr) : LayoutUI(Qt::Vertical, parent) {}
};

class HorizontalLayoutUI : public LayoutUI {
  Q_OBJECT
 public:
  explicit HorizontalLayoutUI(QWidget* parent = nullptr) : LayoutUI(Qt::Horizontal, parent) {}
};

// Pages of which one is shown.
class TabLayoutUI : public QStackedWidget, public KitControl {
  Q_OBJECT
 public:
  explicit TabLayoutUI(QWidget* parent = nullptr);
  bool SetAttribute(const QString& name, const QString& value) override;
  bool SelectItem(int index);
  [[nodiscard]] int CurrentSel() const { return currentIndex(); }

 private:
  int m_selectedAtStart = 0;
};

// The kit class name of a control ("ButtonUI" ...), set by the layout builder.
[[nodiscard]] QString KitClassOf(const QObject* control);

}  // namespace palisade::ui
