/*
 * Gathers the files of the wanted categories from the scan results on a worker thread while the
 * window shows progress. SetWork has to come before WindowInitHook, which builds the work lists
 * and starts the thread. The worker leaves the controls alone: it queues ShowPercent after a
 * listing and OnWorkerDone once at its end, both run by the window's thread. OnWorkerDone joins
 * the thread and either hands over the list or closes with 2. OnClick holds m_lock during the stop
 * question, which pauses the worker between listings.
 */
#include "ui/search_process_wnd.h"

#include <QMetaObject>

#include "ui/kit/controls.h"
#include "ui/message_box.h"
#include "ui/scan_process_wnd.h"
#include "ui/texts.h"

namespace palisade::ui {

CSearchProcessWnd::CSearchProcessWnd() {
  setObjectName(QStringLiteral("UISearchProcessWnd"));
  SetLayoutFile(QStringLiteral("xml/SearchProcessWnd.xml"));
}

// Destroying a std::thread that is still joinable ends the program, so the join is required.
// m_stop keeps the worker from starting another listing, but one already running is waited for.
CSearchProcessWnd::~CSearchProcessWnd() {
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
}

// The entries and the found list are borrowed and must outlive the search; only the main window
// pointer clears itself when its object dies.
void CSearchProcessWnd::SetWork(std::vector<VolumeEntry*> items, std::set<session::Category> categories,
                                QObject* mainWindow, std::vector<session::FoundEntry>* found) {
  m_items = std::move(items);
  m_categories = std::move(categories);
  m_main = mainWindow;
  m_found = found;
}

void CSearchProcessWnd::ShowPercent(int percent) {
  if (auto* bar = FindControlAs<ProgressUI>("progress")) bar->SetValue(percent);
  if (QObject* label = FindControl("percent")) {
    label->setProperty("text", QStringLiteral("%1 %2%").arg(MessageText("MSG1204")).arg(percent));
  }
}

void CSearchProcessWnd::WindowInitHook() {
  ApplyTexts("SearchProcessWnd");
  if (QObject* title = FindControl("title")) setWindowTitle(title->property("text").toString());
  if (auto* stop = FindControlAs<QWidget>("cancelbtn")) stop->setFocus();
  // Without a receiver or a list to fill there is no work. The close is queued so that it runs
  // from the event loop, after this hook has returned.
  if (m_main == nullptr || m_found == nullptr) {
    QMetaObject::invokeMethod(this, [this] {
      m_finished = true;
      Close(1);
    }, Qt::QueuedConnection);
    return;
  }
  // Raw pointers into the entries: no result may be replaced or freed while the worker runs. Rows
  // without a result are skipped, and if none is left the worker reports an empty list.
  std::vector<session::ScanResult*> results;
  for (VolumeEntry* item : m_items) {
    if (item != nullptr && item->result) results.push_back(item->result.get());
  }
  if (!m_items.empty()) {
    const VolumeEntry* first = m_items.front();
    const QString stage = first->IsImage() ? FormatText(MessageText("MSG1203"), {first->imagePath})
                                           : FormatText(MessageText("MSG1202"), {first->DisplayName()});
    if (QObject* label = FindControl("stage")) label->setProperty("text", stage);
  }
  std::vector<std::optional<session::Category>> wanted;
  // One pass with no category replaces six separate ones, so each volume then counts as a single
  // step.
  if (m_categories.empty() || m_categories.size() == 6) {
    wanted.push_back(std::nullopt);
  } else {
    for (session::Category category : m_categories) wanted.emplace_back(category);
  }
  m_worker = std::thread([this, results, wanted] {
    std::vector<session::FoundEntry> found;
    const std::size_t steps = results.size() * wanted.size();
    std::size_t done = 0;
    bool cancelled = false;
    for (session::ScanResult* result : results) {
      for (const auto& category : wanted) {
        {
          std::lock_guard guard(m_lock);  // waits while the stop question is open
          cancelled = m_cancel;
        }
        if (cancelled || m_stop) break;
        std::vector<session::FoundEntry> files = result->FilesOf(category);
        found.insert(found.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
        // With 2 results and 3 categories there are 6 steps: the first listing gives 16, the
        // fourth 66, the last 100.
        const int percent = static_cast<int>(++done * 100 / (steps == 0 ? 1 : steps));
        QPointer<CSearchProcessWnd> window(this);
        QMetaObject::invokeMethod(this, [window, percent] { if (window) window->ShowPercent(percent); },
                                  Qt::QueuedConnection);
      }
      if (cancelled || m_stop) break;
    }
    QPointer<CSearchProcessWnd> window(this);
    QMetaObject::invokeMethod(
        this, [window, found = std::move(found), cancelled]() mutable {
          if (window) window->OnWorkerDone(std::move(found), cancelled);
        },
        Qt::QueuedConnection);
  });
}

void CSearchProcessWnd::OnWorkerDone(std::vector<session::FoundEntry> found, bool cancelled) {
  // The question's own event loop can deliver this call while OnClick still holds m_lock. Locking
  // it again below would deadlock, so the outcome is parked for OnClick to replay.
  if (m_asking) {
    m_pending.emplace(std::move(found), cancelled);
    return;
  }
  if (m_worker.joinable()) m_worker.join();
  if (m_finished) return;
  m_finished = true;
  {
    std::lock_guard guard(m_lock);
    // The worker may have passed its last check before the user confirmed the stop, so its own
    // flag can be false although m_cancel is set.
    cancelled = cancelled || m_cancel;
  }
  if (cancelled) {
    Close(2);
    return;
  }
  *m_found = std::move(found);
  // The list is stored before the message goes out, so the receiver finds it filled.
  KitWindow::PostMessage(m_main, kMessageSearchFinished);
  Close(1);
}

void CSearchProcessWnd::OnClick(const Notification& notification) {
  const QString name = notification.SenderName();
  if ((name != "closebtn" && name != "cancelbtn") || m_finished) return;
  if (!m_worker.joinable()) {
    Close(2);
    return;
  }
  {
    std::unique_lock guard(m_lock);
    m_asking = true;
    if (CMessageBox::Show(kMessageBoxQuestion, this, MessageText("MSG1205")) == 1) m_cancel = true;
    m_asking = false;
  }
  // Replayed only after the lock's scope has ended, because OnWorkerDone takes m_lock itself.
  if (m_pending) {
    auto pending = std::move(*m_pending);
    m_pending.reset();
    OnWorkerDone(std::move(pending.first), pending.second);
  }
}

}  // namespace palisade::ui
