/*
 * Implements the widgets that layouts are built from, each a Qt widget that takes its appearance
 * from layout attributes and a shared look. SetAttribute handles a control's own attributes and
 * passes the rest down to its base. Painting picks a state and leaves most of the drawing to
 * m_look, with fonts from the enclosing KitWindow. Clicks and selection changes leave through
 * KitWindow::SendNotify, and check boxes also keep a parent box and its children in step.
 */
#include "ui/kit/controls.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "ui/kit/kit_window.h"
#include "ui/kit/skin_archive.h"

namespace palisade::ui {

// Every constructor here writes "kitClass" after its base has done so, so the last one to run, the
// most derived, decides the name. A null control gives an empty string.
QString KitClassOf(const QObject* control) {
  return control != nullptr ? control->property("kitClass").toString() : QString();
}

// The window is looked up on each call, so a control that is not inside a KitWindow can still be
// measured and painted, with the default fonts.
const FontTable& KitControl::FontsOf(const QWidget* widget) {
  const KitWindow* window = KitWindow::Of(widget);
  return window != nullptr ? window->Fonts() : DefaultFonts();
}

// ---- LabelUI

LabelUI::LabelUI(QWidget* parent) : QWidget(parent) { setProperty("kitClass", "LabelUI"); }

void LabelUI::SetText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  // A screen reader reads what the label shows.
  if (!property("accessibleFixed").toBool()) setAccessibleName(MarkupToPlainText(text).trimmed());
  // The size hint depends on the text, so the layout has to ask for it again; a repaint alone
  // would leave the old width.
  updateGeometry();
  update();
}

// Measures the text as a single line, with markup removed first so that tags add no width. An
// advance of 60 with 5 of padding on either side gives 60 + 5 + 5 + 2 = 72.
QSize LabelUI::sizeHint() const {
  const QFontMetrics metrics(m_look.Font(FontsOf(this)));
  const QString plain = m_look.showHtml ? MarkupToPlainText(m_text) : m_text;
  const QMargins pad = m_look.textPadding;
  return {metrics.horizontalAdvance(plain) + pad.left() + pad.right() + 2, metrics.height() + pad.top() + pad.bottom() + 4};
}

void LabelUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_look.Paint(painter, rect(), isEnabled() ? LookState::kNormal : LookState::kDisabled, m_text, FontsOf(this));
}

TextUI::TextUI(QWidget* parent) : LabelUI(parent) {
  setProperty("kitClass", "TextUI");
  m_look.multiline = true;
  m_look.align = Qt::AlignLeft | Qt::AlignTop;
}

// ---- ButtonUI

ButtonUI::ButtonUI(QWidget* parent) : QAbstractButton(parent) {
  setProperty("kitClass", "ButtonUI");
  // With this attribute Qt repaints the button when the pointer enters or leaves, which is what
  // makes the hot states chosen in State() appear.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  m_look.align = Qt::AlignCenter;
  connect(this, &QAbstractButton::clicked, this, [this] { KitWindow::SendNotify(this, QStringLiteral("click")); });
}

// The order of the tests is the priority: disabled beats everything, and checked comes before
// pushed, so a selected button held down keeps its selected look.
LookState ButtonUI::State() const {
  if (!isEnabled()) return LookState::kDisabled;
  if (isChecked()) return underMouse() ? LookState::kSelectedHot : LookState::kSelected;
  if (isDown()) return LookState::kPushed;
  if (underMouse()) return LookState::kHot;
  return LookState::kNormal;
}

QSize ButtonUI::sizeHint() const {
  const QFontMetrics metrics(m_look.Font(FontsOf(this)));
  return {metrics.horizontalAdvance(text()) + 24 + m_look.textPadding.left() + m_look.textPadding.right(),
          metrics.height() + 12};
}

void ButtonUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_look.Paint(painter, rect(), State(), text(), FontsOf(this));
  if (hasFocus() && focusPolicy() != Qt::NoFocus) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The focus ring must be seen on every button colour: a solid dark ring inside the edge.
    painter.setPen(QPen(QColor(0x0B, 0x3D, 0x66), 2, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), m_look.borderRound, m_look.borderRound);
  }
}

// ---- OptionUI

OptionUI::OptionUI(QWidget* parent) : ButtonUI(parent) {
  setProperty("kitClass", "OptionUI");
  setCheckable(true);
  connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
    // An option of a group reports when it becomes the selected one; others on every change.
    if (checked || m_group.isEmpty()) KitWindow::SendNotify(this, QStringLiteral("selectchanged"), checked ? 1 : 0);
  });
}

bool OptionUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "group") {
    m_group = value;
    // Joining the group needs the window, so the control must already be inside it when this
    // attribute is applied. Without a window only the name is kept, and that still limits
    // selectchanged to the moment of being selected.
    if (KitWindow* window = KitWindow::Of(this)) window->OptionGroup(value)->addButton(this);
    return true;
  }
  if (name == "selected") {
    // This goes through setChecked, so a real change emits toggled and is reported just as a click
    // would be.
    setChecked(value == "true");
    return true;
  }
  return ButtonUI::SetAttribute(name, value);
}

// ---- CheckBoxUI

CheckBoxUI::CheckBoxUI(QWidget* parent) : OptionUI(parent) {
  setProperty("kitClass", "CheckBoxUI");
  m_look.align = Qt::AlignLeft | Qt::AlignVCenter;
  // The left padding keeps the text clear of the box, which paintEvent draws between x = 2.5 and
  // 17.5.
  m_look.textPadding = QMargins(22, 0, 0, 0);
  // Drops the handler that OptionUI connected to toggled; with both in place each change would
  // send selectchanged twice. The click report is tied to another signal and stays.
  disconnect(this, &QAbstractButton::toggled, this, nullptr);
  connect(this, &QAbstractButton::toggled, this, &CheckBoxUI::OnToggled);
}

// Moves this box under another parent, or under none when parent is null. It is taken out of the
// old list first, so naming the same parent again does not list it twice. Both parents are
// recomputed, since losing or gaining a child can change their state; one left without children
// keeps the state it had.
void CheckBoxUI::SetParentCheckBox(CheckBoxUI* parent) {
  if (m_parentBox != nullptr) {
    auto& siblings = m_parentBox->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_parentBox->UpdateFromChildren();
  }
  m_parentBox = parent;
  if (parent != nullptr && parent != this) {
    parent->m_children.push_back(this);
    parent->UpdateFromChildren();
  }
}

// Hides ButtonUI::State() and answers with a Qt::CheckState, so calls to State() in this class
// mean the tick and not the look. The partial flag counts only while the box is unchecked.
Qt::CheckState CheckBoxUI::State() const {
  if (isChecked()) return Qt::Checked;
  return m_partial ? Qt::PartiallyChecked : Qt::Unchecked;
}

// Runs for every change, whether it comes from a click, from code, from the parent or from the
// children. A click on a partly ticked box checks it, since it counts as unchecked, and so ticks
// all its children. Each child that changes passes through here itself and sends its own
// selectchanged before this box sends one.
void CheckBoxUI::OnToggled(bool checked) {
  if (!m_fromChildren) {
    // The user (or the program) set this box: its children follow before anyone hears of it.
    m_partial = false;
    // Keeps the children from calling back into UpdateFromChildren after each step, when only some
    // of them are set and the count would show a mixed state.
    m_settingChildren = true;
    for (const auto& child : m_children) {
      if (child != nullptr && child->isChecked() != checked) child->setChecked(checked);
    }
    m_settingChildren = false;
  }
  update();
  KitWindow::SendNotify(this, QStringLiteral("selectchanged"), checked ? 1 : 0);
  // While the parent sets its children it already knows the outcome; otherwise it follows them.
  if (m_parentBox != nullptr && !m_parentBox->m_settingChildren) m_parentBox->UpdateFromChildren();
}

// Derives this box from its children: with three of them, 3 ticked gives checked, 2 gives
// unchecked and partial, 0 gives unchecked. Null entries are left out of both counts, and a box
// with no children keeps its own state.
void CheckBoxUI::UpdateFromChildren() {
  std::size_t ticked = 0;
  std::size_t all = 0;
  for (const auto& child : m_children) {
    if (child == nullptr) continue;
    ++all;
    if (child->isChecked()) ++ticked;
  }
  if (all == 0) return;
  const bool checked = ticked == all;
  m_partial = ticked > 0 && ticked < all;
  if (isChecked() != checked) {
    // Tells OnToggled not to push the new state down. Without it, unticking one of three ticked
    // children would uncheck this box, which would then untick the other two and clear the partial
    // mark.
    m_fromChildren = true;
    setChecked(checked);
    m_fromChildren = false;
  }
  // Needed when only the partial mark changed, as no toggled signal is emitted then.
  update();
}

QSize CheckBoxUI::sizeHint() const {
  // The box and its text, left aligned: no room for a button's centring margins.
  const QSize base = ButtonUI::sizeHint();
  const QFontMetrics metrics(m_look.Font(FontsOf(this)));
  // The text's own width, the padding that holds the box, and 8 spare: 80 + 22 + 0 + 8 = 110. The
  // height is at least 20, so the 16 px box fits even with a small font.
  const int width = metrics.horizontalAdvance(text()) + m_look.textPadding.left() + m_look.textPadding.right() + 8;
  return {width, qMax(base.height(), 20)};
}

void CheckBoxUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const LookState state = State() == Qt::Checked ? (underMouse() ? LookState::kSelectedHot : LookState::kSelected)
                                                 : (!isEnabled() ? LookState::kDisabled : underMouse() ? LookState::kHot : LookState::kNormal);
  ControlLook frame = m_look;
  // The state images are removed from a copy of the look, so that PaintFrame does not draw them;
  // the box picks its own image below, selectedImage when ticked and normalImage otherwise.
  frame.normalImage = frame.hotImage = frame.pushedImage = frame.selectedImage = frame.disabledImage = ImageSpec{};
  frame.PaintFrame(painter, rect(), state);
  const ImageSpec& image = State() == Qt::Checked ? m_look.selectedImage : m_look.normalImage;
  // There is no image for the partial state, so it is drawn by hand even when the layout supplies
  // images for the other two.
  if (!image.IsEmpty() && State() != Qt::PartiallyChecked) {
    image.Draw(painter, rect());
  } else {
    // The box itself: 16 px, rounded, blue when ticked.
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixels put the 1 px outline on whole pixels. In a control 30 high the box runs from
    // 7 + 0.5 = 7.5 to 22.5.
    const QRectF box(2.5, (height() - 16) / 2.0 + 0.5, 15, 15);
    const bool on = State() != Qt::Unchecked;
    const QColor accent = isEnabled() ? QColor(0x1E, 0x88, 0xD4) : QColor(0xB0, 0xB0, 0xB0);
    painter.setPen(QPen(on ? accent : (underMouse() ? accent : QColor(0x9A, 0xA4, 0xAE)), 1));
    painter.setBrush(on ? accent : QColor(Qt::white));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (State() == Qt::Checked) {
      QPainterPath tick;
      tick.moveTo(box.left() + 3.5, box.center().y());
      tick.lineTo(box.left() + 6.5, box.bottom() - 4);
      tick.lineTo(box.right() - 3.5, box.top() + 4);
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(tick);
    } else if (State() == Qt::PartiallyChecked) {
      painter.drawLine(QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()));
    }
  }
  // The text is painted apart from the box and changes only with enabled or disabled, so ticking
  // or hovering does not recolour it.
  m_look.PaintText(painter, rect(), isEnabled() ? LookState::kNormal : LookState::kDisabled, text(), FontsOf(this));
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x0B, 0x3D, 0x66), 2, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    // The ring goes round the box alone: at a height of 30 it spans 4 to 25, outside the box's 7.5
    // to 22.5.
    painter.drawRoundedRect(QRectF(1, (height() - 22) / 2.0, 21, 21), 4, 4);
  }
}

// ---- ProgressUI

ProgressUI::ProgressUI(QWidget* parent) : QWidget(parent) {
  setProperty("kitClass", "ProgressUI");
  m_look.bkColor = QColor(0xE4, 0xE8, 0xEC);
  m_look.borderRound = 4;
  setMinimumHeight(8);
}

bool ProgressUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "min") {
    SetRange(value.toInt(), m_max);
  } else if (name == "max") {
    SetRange(m_min, value.toInt());
  } else if (name == "value") {
    // The value is clamped to the range in force at this moment, so a wider range has to be set
    // before a value that needs it.
    SetValue(value.toInt());
  } else if (name == "forecolor" || name == "fgcolor") {
    m_foreColor = ParseKitColor(value);
  } else {
    return KitControl::SetAttribute(name, value);
  }
  return true;
}

void ProgressUI::SetRange(int minimum, int maximum) {
  m_min = minimum;
  // Keeps the maximum from falling below the minimum, which qBound requires: 20 and 10 become the
  // range 20 to 20. The current value is then clamped again.
  m_max = qMax(minimum, maximum);
  SetValue(m_value);
}

void ProgressUI::SetValue(int value) {
  const int clamped = qBound(m_min, value, m_max);
  // Repeated reports of the same value cost no repaint.
  if (clamped == m_value) return;
  m_value = clamped;
  update();
}

void ProgressUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_look.PaintFrame(painter, rect(), LookState::kNormal);
  // An empty range counts as no progress and avoids a division by zero. With 0 to 100, a value of
  // 25 fills 50 of 200 pixels.
  const double share = m_max > m_min ? double(m_value - m_min) / (m_max - m_min) : 0.0;
  if (share <= 0) return;
  QRectF fill = QRectF(rect());
  fill.setWidth(fill.width() * share);
  QPainterPath track;
  track.addRoundedRect(QRectF(rect()), m_look.borderRound, m_look.borderRound);
  painter.setRenderHint(QPainter::Antialiasing);
  // Clipping to the rounded track keeps a fill narrower than the corner radius from showing
  // outside the track's left corners.
  painter.setClipPath(track);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_foreColor);
  painter.drawRoundedRect(fill, m_look.borderRound, m_look.borderRound);
}

// ---- RichEditUI

RichEditUI::RichEditUI(QWidget* parent) : QTextEdit(parent) {
  setProperty("kitClass", "RichEditUI");
  setFrameShape(QFrame::NoFrame);
}

bool RichEditUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "readonly") {
    setReadOnly(value == "true");
    return true;
  }
  if (name == "bkcolor") {
    const QColor color = ParseKitColor(value);
    // QTextEdit paints its own background, so the colour goes in as a style sheet; HexArgb keeps
    // its alpha.
    setStyleSheet(QStringLiteral("QTextEdit{background:%1;}").arg(color.name(QColor::HexArgb)));
    return true;
  }
  return KitControl::SetAttribute(name, value);
}

// Lets the text show pictures from the skin: "skin:icons/a.png" asks the archive for
// "icons/a.png". Other schemes, and pictures the archive does not have, go to Qt's own lookup.
QVariant RichEditUI::loadResource(int type, const QUrl& name) {
  if (type == QTextDocument::ImageResource && name.scheme() == "skin") {
    const QPixmap image = SkinArchive::Instance().Image(name.path());
    if (!image.isNull()) return image;
  }
  return QTextEdit::loadResource(type, name);
}

// ---- ControlUI

ControlUI::ControlUI(QWidget* parent) : QWidget(parent) { setProperty("kitClass", "ControlUI"); }

void ControlUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_look.PaintFrame(painter, rect(), isEnabled() ? LookState::kNormal : LookState::kDisabled);
}

// ---- LayoutUI

LayoutUI::LayoutUI(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent),
      m_orientation(orientation),
      m_box(new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this)) {
  setProperty("kitClass", orientation == Qt::Vertical ? "VerticalLayoutUI" : "HorizontalLayoutUI");
  // Replaces the margins and spacing of the platform style, so that only the inset and
  // childpadding attributes add space.
  m_box->setContentsMargins(0, 0, 0, 0);
  m_box->setSpacing(0);
  // Children of fixed size stack from the start; what is left stays empty at the end unless a
  // child stretches.
  m_box->addStretch(0);
}

bool LayoutUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "inset") {
    m_box->setContentsMargins(ParseMargins(value));
  } else if (name == "childpadding") {
    m_box->setSpacing(value.toInt());
  } else {
    return KitControl::SetAttribute(name, value);
  }
  return true;
}

void LayoutUI::AddChild(QWidget* child) { InsertChild(-1, child); }

void LayoutUI::InsertChild(int index, QWidget* child) {
  // The closing stretch is counted too: with three children count() is 4 and end is 3. An index of
  // -1 or 7 therefore becomes 3, after the last child.
  const int end = m_box->count() - 1;  // before the closing stretch
  if (index < 0 || index > end) index = end;
  // Whether a child is fixed is read once, here, so its size limits must be set before it is
  // added. A fixed or wrapped child gets stretch 0; the others get 1 and share the remaining space
  // equally.
  const bool fixedAlong = m_orientation == Qt::Vertical ? child->minimumHeight() == child->maximumHeight()
                                                        : child->minimumWidth() == child->maximumWidth();
  // Lines that wrap to the width (a group of options) take the height they need, no more.
  const bool wrapped = m_orientation == Qt::Vertical && child->hasHeightForWidth();
  m_box->insertWidget(index, child, fixedAlong || wrapped ? 0 : 1);
}

void LayoutUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_look.PaintFrame(painter, rect(), LookState::kNormal);
}

// ---- TabLayoutUI

TabLayoutUI::TabLayoutUI(QWidget* parent) : QStackedWidget(parent) { setProperty("kitClass", "TabLayoutUI"); }

bool TabLayoutUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "selectedid") {
    // The index is remembered even when SelectItem refuses it because that page has not been added
    // yet.
    m_selectedAtStart = value.toInt();
    SelectItem(m_selectedAtStart);
    return true;
  }
  return KitControl::SetAttribute(name, value);
}

// With three pages, 0 to 2 are accepted; anything else returns false and leaves the current page
// showing.
bool TabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= count()) return false;
  setCurrentIndex(index);
  return true;
}

}  // namespace palisade::ui
