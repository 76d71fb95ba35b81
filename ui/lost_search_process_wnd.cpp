/*
 * Runs a lost-volume search on a thread of its own while the window shows how far it is. SetWork
 * must come before WindowInitHook, which starts the thread. Progress is called during the search
 * and queues changed values to ShowPercent on the window's thread; the end is queued the same way
 * to OnWorkerDone, which joins the thread and closes the window. OnClick sets the atomic m_stop,
 * and Progress reads it to cancel.
 */
#include "ui/lost_search_process_wnd.h"

#include <QMetaObject>
#include <QPointer>

#include "platform/error_codes.h"
#include "shell/display_text.h"
#include "ui/kit/controls.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::ui {

CLostSearchProcessWnd::CLostSearchProcessWnd() {
  setObjectName(QStringLiteral("UILostSearchProcessWnd"));
  SetLayoutFile(QStringLiteral("xml/LostSearchProcessWnd.xml"));
}

CLostSearchProcessWnd::~CLostSearchProcessWnd() {
  // Destroying a std::thread that is still joinable ends the program, so the search is told to
  // stop and is waited for while the members it uses still exist.
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
}

void CLostSearchProcessWnd::SetWork(session::LostSearchTarget target, QString name) {
  m_target = std::move(target);
  m_name = std::move(name);
}

void CLostSearchProcessWnd::ShowPercent(int percent, std::uint32_t secondsLeft) {
  if (auto* bar = FindControlAs<ProgressUI>("progress")) bar->SetValue(percent);
  if (QObject* label = FindControl("percent")) {
    label->setProperty("text", QStringLiteral("%1 %2%").arg(MessageText("MSG1204")).arg(percent));
  }
  if (QObject* label = FindControl("time")) {
    label->setProperty("text", secondsLeft == kNoTimeEstimate
                                   ? MessageText("MSG0705")
                                   : MessageText("MSG0708") + QString::fromStdString(TimeLeftText(secondsLeft)));
  }
}

std::int32_t CLostSearchProcessWnd::Progress(void* user, std::int32_t progress, std::int32_t scale,
                                             std::uint32_t secondsLeft, std::uint64_t, std::uint64_t, std::uint64_t,
                                             std::int32_t) {
  auto* window = static_cast<CLostSearchProcessWnd*>(user);
  if (window->m_stop) return ScanCancelled;
  // The product is taken in 64 bits: 30000000 of 40000000 gives 3000000000, too large for 32 bits,
  // and then 75.
  const int percent = scale > 0 ? static_cast<int>(static_cast<std::int64_t>(progress) * 100 / scale) : 0;
  // Only a new percent or time left goes to the window's thread.
  const std::int64_t shown = static_cast<std::int64_t>(percent) << 32 | secondsLeft;
  if (window->m_shown.exchange(shown) != shown) {
    QPointer<CLostSearchProcessWnd> guard(window);
    QMetaObject::invokeMethod(window, [guard, percent, secondsLeft] { if (guard) guard->ShowPercent(percent, secondsLeft); },
                              Qt::QueuedConnection);
  }
  return 0;
}

void CLostSearchProcessWnd::WindowInitHook() {
  ApplyTexts("SearchProcessWnd");
  if (QObject* title = FindControl("title")) title->setProperty("text", MessageText("MSG1381"));
  setWindowTitle(MessageText("MSG1381"));
  if (QObject* stage = FindControl("stage")) stage->setProperty("text", FormatText(MessageText("MSG1382"), {m_name}));
  ShowPercent(0, kNoTimeEstimate);
  if (auto* stop = FindControlAs<QWidget>("cancelbtn")) stop->setFocus();
  m_search = std::make_shared<session::LostSearch>();
  // The thread holds its own share of the result object, so resetting m_search never frees it
  // under the search.
  m_worker = std::thread([this, search = m_search] {
    std::string error = session::SearchForLostVolumes(m_target, {}, &CLostSearchProcessWnd::Progress, this, *search);
    QPointer<CLostSearchProcessWnd> window(this);
    QMetaObject::invokeMethod(this, [window, error = std::move(error)]() mutable {
      if (window) window->OnWorkerDone(std::move(error));
    }, Qt::QueuedConnection);
  });
}

void CLostSearchProcessWnd::OnWorkerDone(std::string error) {
  m_done = true;
  // The question's event loop can deliver the result while it is open; the window must not close
  // under it, so OnClick calls this method again afterwards.
  if (m_asking) {
    m_pendingError = std::move(error);
    return;
  }
  if (m_worker.joinable()) m_worker.join();
  if (m_finished) return;
  m_finished = true;
  if (m_stop) {
    m_search.reset();
    Close(2);
    return;
  }
  if (!error.empty()) {
    m_failure = QString::fromStdString(error);
    // With result 1, a null Search() is how the caller tells a failure from an empty list.
    m_search.reset();
  }
  Close(1);
}

void CLostSearchProcessWnd::OnClick(const Notification& notification) {
  const QString name = notification.SenderName();
  if ((name != "closebtn" && name != "cancelbtn") || m_finished) return;
  m_asking = true;
  if (CMessageBox::Show(kMessageBoxQuestion, this, MessageText("MSG1205")) == 1) m_stop = true;
  m_asking = false;
  if (m_done) OnWorkerDone(std::move(m_pendingError));
}

}  // namespace palisade::ui
