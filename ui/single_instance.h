#pragma once
// One copy of the desktop program per user and settings folder: the first copy listens on an
// abstract-namespace Unix socket (nothing in /tmp to be raced or left behind); a second copy finds
// it there, asks it to show its window and ends.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace palisade::ui {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket name of this user's copy: the mutex name of the design, the uid and a hash of the
  // settings path (a test with its own $XDG_CONFIG_HOME is a user of its own).
  [[nodiscard]] static QString DefaultName();

  explicit SingleInstance(QString name = DefaultName(), QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when another copy answered and was asked to show itself (this copy should end).
  [[nodiscard]] bool AskRunningCopyToShow(int timeoutMs = 2000);
  // Starts listening; onShow runs on the GUI thread whenever a later copy asks. False when the
  // name is taken by a copy that did not answer and cannot be claimed.
  bool Listen(std::function<void()> onShow);

 private:
  QString m_name;
  QLocalServer* m_server = nullptr;
  std::function<void()> m_onShow;
};

}  // namespace palisade::ui
