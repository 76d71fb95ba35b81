#pragma once
// A kit window: a frameless top-level Qt window built from an XML layout of the skin archive.
// Controls are found by name; every reaction is a notification (type + sender) passed to Notify,
// after the delegates registered for that control and type. Modal runs return the value given
// to Close (1 done, 2 cancelled, 3 failed). Posted messages are Qt events whose type is the
// message number (1025, 1026, 1030 ...). Timers belong to a control and notify "timer".

#include <QEvent>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "ui/kit/markup.h"

class QButtonGroup;
class QEventLoop;
class QTimer;

namespace palisade::ui {

struct Notification {
  QString type;
  QObject* sender = nullptr;
  qint64 wParam = 0;
  qint64 lParam = 0;
  [[nodiscard]] QString SenderName() const { return sender != nullptr ? sender->objectName() : QString(); }
};

// Returns true when it handled the notification (Notify is then not called).
using NotifyDelegate = std::function<bool(const Notification&)>;

// The event that carries a posted message.
class KitMessageEvent : public QEvent {
 public:
  KitMessageEvent(int message, qint64 wParam, qint64 lParam)
      : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam) {}
  [[nodiscard]] int Message() const { return static_cast<int>(type()); }
  [[nodiscard]] qint64 WParam() const { return m_wParam; }
  [[nodiscard]] qint64 LParam() const { return m_lParam; }

 private:
  qint64 m_wParam;
  qint64 m_lParam;
};

class KitWindow : public QWidget {
  Q_OBJECT
 public:
  explicit KitWindow(QWidget* owner = nullptr, Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint);
  ~KitWindow() override;

  // Builds the window from a layout file of the skin archive ("xml/MessageBox_Error.xml").
  // False when the file is missing or not a layout; the window is then empty.
  bool LoadLayout(const QString& file);

  // The control of that name, or nullptr: callers check.
  [[nodiscard]] QObject* FindControl(const QString& name) const;
  template <class T>
  [[nodiscard]] T* FindControlAs(const QString& name) const {
    return qobject_cast<T*>(FindControl(name));
  }

  // Sends a notification from a control to its window.
  static void SendNotify(QObject* sender, const QString& type, qint64 wParam = 0, qint64 lParam = 0);
  // The kit window a control belongs to, or nullptr.
  static KitWindow* Of(const QObject* control);
  // Posts a message to a window; it reaches HandleMessage from the event loop.
  static void PostMessage(QObject* target, int message, qint64 wParam = 0, qint64 lParam = 0);

  void AddDelegate(const QString& controlName, const QString& type, NotifyDelegate handler);

  void SetTimer(QObject* control, int id, int milliseconds);
  void KillTimer(QObject* control, int id);
  void KillTimers(QObject* control);
  [[nodiscard]] bool IsTimerActive(QObject* control, int id) const;

  // Shows the window and runs its own event loop until Close; returns the value passed to Close.
  int ShowModal();
  // Ends the window's run with that result (a modal loop returns it) and hides the window.
  void Close(int result);
  [[nodiscard]] int Result() const { return m_result; }
  [[nodiscard]] bool IsModalRunning() const { return m_loop != nullptr; }

  void CenterOver(const QWidget* owner);
  [[nodiscard]] QWidget* Owner() const { return m_owner; }

  [[nodiscard]] const FontTable& Fonts() const { return m_fonts; }
  [[nodiscard]] int CaptionHeight() const { return m_captionHeight; }
  [[nodiscard]] QMargins SizeBox() const { return m_sizeBox; }
  [[nodiscard]] int RoundCorner() const { return m_roundCorner; }
  [[nodiscard]] QSize LayoutSize() const { return m_layoutSize; }
  // The frame that holds the layout (inside the shadow margin).
  [[nodiscard]] QWidget* Frame() const { return m_frame; }
  // Room kept around the frame for the drop shadow.
  void SetShadowMargin(int pixels);
  [[nodiscard]] int ShadowMargin() const { return m_shadowMargin; }

  // Makes a control for a tag the kit does not know ("Pagination", "DiskList" ...), or nullptr.
  virtual QWidget* CreateControl(const QString& tag, QWidget* parent);

  // Called by the layout builder for every named control and option group it makes.
  void RegisterControl(QObject* control);
  [[nodiscard]] QButtonGroup* OptionGroup(const QString& name);

  // True on a point of the caption band where a drag moves the window (not on a button).
  [[nodiscard]] virtual bool IsCaptionPoint(const QPoint& framePoint) const;

 signals:
  void Closed(int result);
  // Maximised or back to normal.
  void maximizedChanged();

 protected:
  virtual void Notify(const Notification& notification);
  // A posted message; return true when handled.
  virtual bool HandleMessage(int message, qint64 wParam, qint64 lParam);
  // Called once the layout is built.
  virtual void InitWindow() {}

  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // A window with a size box: its edges resize it, wherever the pointer is over them.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // A close asked for by the window system during a modal run acts as the close button.
  void closeEvent(QCloseEvent* event) override;

 public:
  // Maximised, or back to its size before (the caption's "maxbtn" and a double click on it).
  void ToggleMaximized();
  [[nodiscard]] bool Resizable() const { return !m_sizeBox.isNull(); }

 private:
  void Dispatch(const Notification& notification);
  // The edges of the window under a point of it (none outside the size box).
  [[nodiscard]] Qt::Edges EdgesAt(const QPoint& point) const;
  void ShowMaximizeState();

  QPointer<QWidget> m_owner;
  QWidget* m_frame = nullptr;
  FontTable m_fonts;
  int m_captionHeight = 0;
  QMargins m_sizeBox;
  int m_roundCorner = 0;
  QSize m_layoutSize;
  QSize m_minimumSize;
  int m_shadowMargin = 0;
  int m_normalShadowMargin = -1;  // the shadow's room while maximised (none is kept then)
  bool m_edgeCursor = false;      // the resize cursor is shown over an edge
  bool m_initSent = false;
  int m_result = 0;
  bool m_closeRequested = false;
  QEventLoop* m_loop = nullptr;
  QHash<QString, QPointer<QObject>> m_controls;
  QHash<QString, QButtonGroup*> m_groups;
  std::multimap<std::pair<QString, QString>, NotifyDelegate> m_delegates;
  std::map<std::pair<QObject*, int>, QTimer*> m_timers;

  friend class LayoutBuilder;
};

}  // namespace palisade::ui
