#pragma once
// The search window: lists the files of the chosen categories from the scanned volumes' results on
// a worker thread, then posts 1026 to the main window and closes. Stop asks first, as the scan
// window does; a confirmed stop closes with 2 and keeps nothing.

#include <QPointer>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "session/scan_result.h"
#include "ui/pop_up_wnd.h"
#include "ui/volume_entry.h"

namespace palisade::ui {

class CSearchProcessWnd : public CPopUpWnd {
  Q_OBJECT
 public:
  CSearchProcessWnd();
  ~CSearchProcessWnd() override;

  // categories: what to list; all six (or none) lists every file.
  void SetWork(std::vector<VolumeEntry*> items, std::set<session::Category> categories, QObject* mainWindow,
               std::vector<session::FoundEntry>* found);
  void WindowInitHook() override;

 protected:
  void OnClick(const Notification& notification) override;

 private:
  void OnWorkerDone(std::vector<session::FoundEntry> found, bool cancelled);
  void ShowPercent(int percent);

  std::vector<VolumeEntry*> m_items;
  std::set<session::Category> m_categories;
  QPointer<QObject> m_main;
  std::vector<session::FoundEntry>* m_found = nullptr;
  std::thread m_worker;
  std::mutex m_lock;             // held while the stop question is open
  bool m_cancel = false;         // guarded by m_lock
  std::atomic<bool> m_stop{false};
  bool m_asking = false;
  std::optional<std::pair<std::vector<session::FoundEntry>, bool>> m_pending;
  bool m_finished = false;
};

}  // namespace palisade::ui
