#pragma once
// The lost-volume search's window: runs the search of one drive or image file on a worker thread
// with its stage, percent and time left, and Stop (asked first); closes with 1 when the search ended (its
// list and any failure in Search() and FailureText()), with 2 when it was stopped.

#include <atomic>
#include <memory>
#include <thread>

#include <QString>

#include "session/lost_volumes.h"
#include "ui/pop_up_wnd.h"

namespace palisade::ui {

class CLostSearchProcessWnd : public CPopUpWnd {
  Q_OBJECT
 public:
  CLostSearchProcessWnd();
  ~CLostSearchProcessWnd() override;

  // name: how the stage text calls the drive or image file.
  void SetWork(session::LostSearchTarget target, QString name);
  void WindowInitHook() override;

  [[nodiscard]] std::shared_ptr<const session::LostSearch> Search() const { return m_search; }
  [[nodiscard]] const QString& FailureText() const { return m_failure; }

 protected:
  void OnClick(const Notification& notification) override;

 private:
  static std::int32_t Progress(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                               std::uint64_t position, std::uint64_t total, std::uint64_t filesFound,
                               std::int32_t reserved);
  void ShowPercent(int percent, std::uint32_t secondsLeft);
  void OnWorkerDone(std::string error);

  session::LostSearchTarget m_target;
  QString m_name;
  std::shared_ptr<session::LostSearch> m_search;
  QString m_failure;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  std::atomic<std::int64_t> m_shown{-1};  // the percent and time left shown, as one word
  bool m_asking = false;
  bool m_done = false;         // the worker has ended
  std::string m_pendingError;  // what it ended with, while the stop question was open
  bool m_finished = false;
};

}  // namespace palisade::ui
