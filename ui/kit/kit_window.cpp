/*
 * Runs a frameless window whose visible face is an inner frame and whose behaviour is driven by
 * notifications. Clicks, timer ticks and the first show become a Notification that Dispatch offers
 * to the matching delegates and then to Notify. LoadLayout must come before the first show,
 * because showEvent looks at the size box only once, installs the resize filter if there is one,
 * and then sends "windowinit". Hit tests work in two coordinate systems: EdgesAt takes points of
 * the window, shadow margin included, while IsCaptionPoint takes points of the frame. ShowModal
 * waits in a local event loop, which Close ends through m_loop.
 */
#include "ui/kit/kit_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/kit/layout_builder.h"

namespace palisade::ui {
namespace {

// The window's face: a white card with rounded corners and a fine border, its caption band in the
// caption colour. The drop shadow, when there is one, is an effect on this frame.
class KitFrame : public QWidget {
 public:
  explicit KitFrame(KitWindow* window) : QWidget(window), m_window(window) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colours are dynamic properties set from the layout. One that was never set reads as an
    // invalid QColor, which gives white for the background, no caption band, and a grey border.
    const QColor background = m_window->property("kitBkColor").value<QColor>();
    const QColor caption = m_window->property("kitCaptionColor").value<QColor>();
    const QColor border = m_window->property("kitBorderColor").value<QColor>();
    const int radius = m_window->RoundCorner();
    // A one pixel pen is centred on its path, so the half pixel inset keeps the whole line inside.
    // On a frame 100 wide the path runs from 0.5 to 99.5 and the pen covers 0 to 1 and 99 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(box, radius, radius);
    painter.fillPath(card, background.isValid() ? background : QColor(Qt::white));
    if (caption.isValid() && m_window->CaptionHeight() > 0) {
      painter.save();
      // The band is a plain rectangle; the clip cuts its top corners to the card's rounding. The
      // restore drops the clip again, so that the border drawn last is not cut in half along its
      // path.
      painter.setClipPath(card);
      painter.fillRect(QRectF(0, 0, width(), m_window->CaptionHeight()), caption);
      painter.restore();
    }
    painter.setPen(QPen(border.isValid() ? border : QColor(0xB8, 0xC0, 0xC8), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);
  }

 private:
  KitWindow* m_window;
};

}  // namespace

// The translucent background keeps the shadow margin and the area outside the rounded corners
// see-through. The outer layout's margins are the shadow's room, and SetShadowMargin finds that
// layout again through layout().
KitWindow::KitWindow(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), m_owner(owner), m_fonts(DefaultFonts()) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_frame = new KitFrame(this);
  m_frame->setObjectName(QStringLiteral("kitFrame"));
  outer->addWidget(m_frame);
  auto* inner = new QVBoxLayout(m_frame);
  // One pixel inside the frame's border, so that no control paints over the border line.
  inner->setContentsMargins(1, 1, 1, 1);
  inner->setSpacing(0);
}

KitWindow::~KitWindow() {
  // Override cursors belong to the whole application, so a window that goes away while showing a
  // resize shape must take its own entry off the stack.
  if (m_edgeCursor) QGuiApplication::restoreOverrideCursor();
  if (m_loop != nullptr) m_loop->exit(m_result);
}

bool KitWindow::LoadLayout(const QString& file) {
  LayoutBuilder builder(this);
  const bool ok = builder.Build(file);
  // InitWindow runs only after a successful build, when the layout's named controls are already
  // registered and can be found.
  if (ok) InitWindow();
  return ok;
}

QObject* KitWindow::FindControl(const QString& name) const {
  // Without this check findChild could return some child nobody asked for. A name that is not
  // registered, or whose control has been deleted, falls through to the search of the object tree
  // below.
  if (name.isEmpty()) return nullptr;
  if (const auto it = m_controls.constFind(name); it != m_controls.constEnd() && !it->isNull()) return it->data();
  return findChild<QObject*>(name);
}

void KitWindow::RegisterControl(QObject* control) {
  const QString name = control->objectName();
  if (name.isEmpty()) return;
  // The first control of a name is the one found, as the layout reads from the top.
  if (const auto it = m_controls.constFind(name); it == m_controls.constEnd() || it->isNull()) m_controls.insert(name, control);
}

// The group is made on the first request for its name and is a child of the window; later requests
// for that name get the same one.
QButtonGroup* KitWindow::OptionGroup(const QString& name) {
  if (auto* group = m_groups.value(name)) return group;
  auto* group = new QButtonGroup(this);
  group->setObjectName(name);
  group->setExclusive(true);
  m_groups.insert(name, group);
  return group;
}

// The walk starts at the object itself, so a window yields itself, and it stops at the nearest kit
// window: a control in an owned dialog reports to the dialog, not to the dialog's owner.
KitWindow* KitWindow::Of(const QObject* control) {
  for (const QObject* at = control; at != nullptr; at = at->parent()) {
    if (auto* window = qobject_cast<KitWindow*>(const_cast<QObject*>(at))) return window;
  }
  return nullptr;
}

void KitWindow::SendNotify(QObject* sender, const QString& type, qint64 wParam, qint64 lParam) {
  KitWindow* window = Of(sender);
  if (window == nullptr) return;
  window->Dispatch({type, sender, wParam, lParam});
}

void KitWindow::Dispatch(const Notification& notification) {
  const auto range = m_delegates.equal_range({notification.SenderName(), notification.type});
  // The handlers are copied first, so one that registers another delegate does not change this
  // round. Equal keys keep their order of registration, and the first handler to return true ends
  // the dispatch, Notify included.
  std::vector<NotifyDelegate> handlers;
  for (auto it = range.first; it != range.second; ++it) handlers.push_back(it->second);
  for (const NotifyDelegate& handler : handlers) {
    if (handler(notification)) return;
  }
  Notify(notification);
}

// An override has to call this version for the caption buttons to keep working. A delegate that
// returns true for such a button's click also replaces the reaction here.
void KitWindow::Notify(const Notification& notification) {
  // The kit's own reactions: the caption buttons.
  if (notification.type != "click") return;
  const QString name = notification.SenderName();
  if (name == "closebtn") {
    Close(2);
  } else if (name == "minbtn") {
    showMinimized();
  } else if (name == "maxbtn") {
    ToggleMaximized();
  }
}

void KitWindow::ToggleMaximized() {
  if (!Resizable()) return;
  if (isMaximized()) showNormal();
  else showMaximized();
  // The window state change also reaches ShowMaximizeState through changeEvent. The repeat leaves
  // the margins alone, but maximizedChanged may be emitted more than once for one toggle.
  ShowMaximizeState();
}

void KitWindow::ShowMaximizeState() {
  // No shadow around a maximised window: its frame meets the screen's edges.
  if (isMaximized() && m_normalShadowMargin < 0) {
    m_normalShadowMargin = m_shadowMargin;
    SetShadowMargin(0);
  } else if (!isMaximized() && m_normalShadowMargin >= 0) {
    SetShadowMargin(m_normalShadowMargin);
    m_normalShadowMargin = -1;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(FindControl(QStringLiteral("maxbtn")))) {
    button->setText(isMaximized() ? QStringLiteral("\u2750") : QStringLiteral("\u25A1"));
  }
  emit maximizedChanged();
}

void KitWindow::changeEvent(QEvent* event) {
  // This also catches changes made by the window system, not just those from ToggleMaximized.
  if (event->type() == QEvent::WindowStateChange) ShowMaximizeState();
  QWidget::changeEvent(event);
}

Qt::Edges KitWindow::EdgesAt(const QPoint& point) const {
  Qt::Edges edges;
  if (!Resizable() || isMaximized() || isFullScreen()) return edges;
  // The size box lies just inside the frame; the shadow around it belongs to the window too.
  const QRect frame = m_frame->geometry();
  // With the frame starting at x = 10 and a left size box of 4, every x below 14 is the left edge,
  // shadow included. QRect::right() is the last pixel inside: for a frame 100 wide it is 109, so a
  // right box of 4 begins at 106. Near a corner two edges are set together.
  if (point.x() < frame.left() + m_sizeBox.left()) edges |= Qt::LeftEdge;
  if (point.x() > frame.right() - m_sizeBox.right()) edges |= Qt::RightEdge;
  if (point.y() < frame.top() + m_sizeBox.top()) edges |= Qt::TopEdge;
  if (point.y() > frame.bottom() - m_sizeBox.bottom()) edges |= Qt::BottomEdge;
  return edges;
}

// The filter sits on the application and sees the events of every object, so anything but mouse
// moves and presses on widgets of this very window is passed on at once. Only a press that starts
// a resize is swallowed; the control under the pointer then never gets it.
bool KitWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const Qt::Edges edges = EdgesAt(widget->mapTo(this, mouse->position().toPoint()));
  if (type == QEvent::MouseButtonPress) {
    if (edges == Qt::Edges() || mouse->button() != Qt::LeftButton || windowHandle() == nullptr) return false;
    windowHandle()->startSystemResize(edges);
    return true;
  }
  // The pointer's shape says where a drag resizes.
  const bool over = edges != Qt::Edges();
  if (over) {
    const bool diagonal = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
    // Falling means the diagonal from top left to bottom right. Left with top gives
    // SizeFDiagCursor, right with top gives SizeBDiagCursor.
    const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    const Qt::CursorShape shape = diagonal ? (falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                                  : (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor
                                                                             : Qt::SizeVerCursor;
    // setOverrideCursor pushes onto a stack and changeOverrideCursor replaces its top. Pushing
    // once and changing afterwards keeps a single entry for m_edgeCursor, which one restore
    // removes.
    if (m_edgeCursor) QGuiApplication::changeOverrideCursor(shape);
    else QGuiApplication::setOverrideCursor(shape);
    m_edgeCursor = true;
  } else if (m_edgeCursor) {
    QGuiApplication::restoreOverrideCursor();
    m_edgeCursor = false;
  }
  return false;
}

void KitWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint inFrame = m_frame->mapFrom(this, event->position().toPoint());
  if (event->button() == Qt::LeftButton && IsCaptionPoint(inFrame) && Resizable()) {
    ToggleMaximized();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void KitWindow::AddDelegate(const QString& controlName, const QString& type, NotifyDelegate handler) {
  m_delegates.emplace(std::make_pair(controlName, type), std::move(handler));
}

void KitWindow::PostMessage(QObject* target, int message, qint64 wParam, qint64 lParam) {
  if (target == nullptr) return;
  // The event queue takes ownership of the event. Only a KitWindow target turns it into a
  // HandleMessage call.
  QCoreApplication::postEvent(target, new KitMessageEvent(message, wParam, lParam));
}

bool KitWindow::HandleMessage(int, qint64, qint64) { return false; }

bool KitWindow::event(QEvent* event) {
  // Message numbers must lie between QEvent::User (1000) and MaxUser (65535) to arrive here, as
  // 1025 does. The cast tells them from other user events with the same number. A message counts
  // as consumed whatever HandleMessage returns.
  if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser) {
    if (auto* message = dynamic_cast<KitMessageEvent*>(event)) {
      HandleMessage(message->Message(), message->WParam(), message->LParam());
      return true;
    }
  }
  return QWidget::event(event);
}

void KitWindow::SetTimer(QObject* control, int id, int milliseconds) {
  if (control == nullptr) return;
  // The reference points into the map, so the assignment below stores the new timer. A second call
  // for the same control and id reuses the timer and restarts it with the new interval.
  QTimer*& timer = m_timers[{control, id}];
  if (timer == nullptr) {
    timer = new QTimer(this);
    QPointer<QObject> guard(control);
    connect(timer, &QTimer::timeout, this, [this, guard, id] {
      // The timer repeats until it is killed, and its id travels as wParam. Once the control is
      // deleted the guard is null and ticks do nothing.
      if (guard) Dispatch({QStringLiteral("timer"), guard.data(), id, 0});
    });
  }
  timer->start(milliseconds);
}

void KitWindow::KillTimer(QObject* control, int id) {
  const auto it = m_timers.find({control, id});
  // The timer is only stopped and stays in the map, ready for the next SetTimer.
  if (it != m_timers.end()) it->second->stop();
}

void KitWindow::KillTimers(QObject* control) {
  for (auto& [key, timer] : m_timers) {
    if (key.first == control) timer->stop();
  }
}

bool KitWindow::IsTimerActive(QObject* control, int id) const {
  const auto it = m_timers.find({control, id});
  return it != m_timers.end() && it->second->isActive();
}

int KitWindow::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  m_loop = &loop;
  m_closeRequested = false;
  show();  // "windowinit" may already close the window
  raise();
  activateWindow();
  // Exiting a loop that is not yet running has no effect. If a "windowinit" handler calls
  // Close(2), the flag is what makes this return 2 at once instead of waiting for a close that has
  // already happened.
  const int result = m_closeRequested ? m_result : loop.exec(QEventLoop::DialogExec);
  m_loop = nullptr;
  return result;
}

// Flag and result are set before hide, so code that runs because of it sees the final result.
// Closed is emitted before ShowModal returns, since the loop ends only when control comes back to
// it.
void KitWindow::Close(int result) {
  m_closeRequested = true;
  m_result = result;
  hide();
  if (m_loop != nullptr) m_loop->exit(result);
  emit Closed(result);
}

// An owner that is missing or hidden is replaced by the primary screen's available area. A 400 x
// 300 window over an area of 1000 x 800 at the origin lands at 300, 250.
void KitWindow::CenterOver(const QWidget* owner) {
  QRect over;
  if (owner != nullptr && owner->isVisible()) {
    over = owner->window()->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    over = screen->availableGeometry();
  }
  if (over.isEmpty()) return;
  QRect mine = frameGeometry();
  mine.moveCenter(over.center());
  move(mine.topLeft());
}

// Only the layout margins change, not the window's size. LayoutBuilder adds the margin to the
// layout's size, so it has to be set before LoadLayout for the frame to get the full size.
void KitWindow::SetShadowMargin(int pixels) {
  m_shadowMargin = qMax(0, pixels);
  if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) {
    outer->setContentsMargins(m_shadowMargin, m_shadowMargin, m_shadowMargin, m_shadowMargin);
  }
}

QWidget* KitWindow::CreateControl(const QString&, QWidget*) { return nullptr; }

bool KitWindow::IsCaptionPoint(const QPoint& framePoint) const {
  if (framePoint.y() < 0 || framePoint.y() >= m_captionHeight) return false;
  QWidget* child = m_frame->childAt(framePoint);
  // The walk goes from the deepest child up to the frame, so a label inside a button still counts
  // as the button. Plain labels, layouts and empty space leave the point draggable. A caption
  // height of 32 accepts y from 0 to 31.
  for (QWidget* at = child; at != nullptr && at != m_frame; at = at->parentWidget()) {
    const QString kind = at->property("kitClass").toString();
    if (kind == "ButtonUI" || kind == "ButtonExUI" || kind == "OptionUI" || kind == "TextUI" || kind == "FadeButtonUI" ||
        kind == "EditUI" || kind == "CheckBoxUI" || qobject_cast<QAbstractButton*>(at) || qobject_cast<QLineEdit*>(at) ||
        qobject_cast<QTextEdit*>(at))
      return false;
  }
  return true;
}

void KitWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_initSent) {
    // Set before the dispatch, so a handler that hides and shows the window again does not get a
    // second "windowinit".
    m_initSent = true;
    if (Resizable()) {
      // Edges under child controls count too: the application's pointer events are looked at.
      QCoreApplication::instance()->installEventFilter(this);
      ShowMaximizeState();
    }
    Dispatch({QStringLiteral("windowinit"), this, 0, 0});
  }
}

void KitWindow::mousePressEvent(QMouseEvent* event) {
  const QPoint inFrame = m_frame->mapFrom(this, event->position().toPoint());
  if (event->button() == Qt::LeftButton && IsCaptionPoint(inFrame) && windowHandle() != nullptr) {
    // The window system takes over the drag. Presses arrive here only when the control under the
    // pointer did not accept them.
    windowHandle()->startSystemMove();
    return;
  }
  QWidget::mousePressEvent(event);
}

void KitWindow::closeEvent(QCloseEvent* event) {
  if (m_loop == nullptr) {
    QWidget::closeEvent(event);
    return;
  }
  // The window's own rules decide (a progress window asks before it stops its work).
  event->ignore();
  if (QObject* closeButton = FindControl(QStringLiteral("closebtn"))) {
    Dispatch({QStringLiteral("click"), closeButton, 0, 0});
  } else {
    Close(2);
  }
}

void KitWindow::paintEvent(QPaintEvent*) {}  // only the frame and the shadow around it are drawn

}  // namespace palisade::ui
