#pragma once
// The scan window: scans the chosen volumes one after the other on a worker thread through the
// session's ScanRun, and shows stage, percent, time left, sectors and files. Stop asks first; while
// the question is open the worker waits at its next report, and a confirmed stop ends the scan with
// its position saved. Before a scan continues (or reopens) an earlier one of the same volume the
// user is asked whether to go on with it or start again.
//
// The engines are opened on the worker too: the window shows at once and Stop works while a slow
// card is still being opened.
//
// Modal results: 1 when the work list was worked through (after a stop too), 2 when it was stopped
// before its scan began, 3 when a volume could not be opened (FailureText says why). Message 1025 goes to the main window before it closes.

#include <QPointer>

class QTreeWidget;
class QTreeWidgetItem;

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "session/scan_run.h"
#include "session/tick_set.h"
#include "ui/pop_up_wnd.h"
#include "ui/volume_entry.h"

namespace palisade::ui {

inline constexpr int kMessageScanFinished = 1025;
inline constexpr int kMessageSearchFinished = 1026;

class CScanProcessWnd : public CPopUpWnd {
  Q_OBJECT
 public:
  CScanProcessWnd();
  ~CScanProcessWnd() override;

  void SetWork(std::vector<VolumeEntry*> items, session::ScanMode mode, QObject* mainWindow);
  // A stopped scan goes on without the question (the user asked for it with Continue).
  void SetContinueEarlier(bool on) { m_continueEarlier = on; }
  // What the question before an earlier scan says: how far a stopped one got, or what a finished
  // one found.
  [[nodiscard]] static QString EarlierScanQuestion(const session::ScanRun& run, const session::Source& source);
  [[nodiscard]] const QString& FailureText() const { return m_failure; }
  // Set when a scan's results could not be saved: the user is told so, as the command line tells
  // it; this run still shows them.
  [[nodiscard]] const QString& SaveFailureText() const { return m_saveFailure; }
  // How the last volume's run ended (tests and the closing message read it).
  [[nodiscard]] const session::ScanOutcome& LastOutcome() const { return m_lastOutcome; }
  // True while the worker waits at a report because the stop question is open.
  [[nodiscard]] bool WorkerPaused() const { return m_paused.load(); }
  // The list of the files found so far, filled while the scan runs; its rows can be ticked.
  [[nodiscard]] QTreeWidget* FoundSoFar() const { return m_soFar; }
  // The files ticked in that list: the results page starts with them ticked.
  [[nodiscard]] const session::TickSet& Ticks() const { return m_ticks; }
  // At most this many rows are listed (and asked of the scan); the title then says how many
  // there are in all.
  static constexpr int kSoFarRows = 2000;

  void WindowInitHook() override;

  // The texts of one progress report, as the labels show them (the percent is p x s / 100 upstream).
  struct ReportTexts {
    QString percent, time, sectors, files;
    int bar = 0;
    bool counts = false;
  };
  [[nodiscard]] static ReportTexts TextsOf(const session::ScanProgress& progress);

 protected:
  void OnClick(const Notification& notification) override;

 private:
  class Observer;
  void StartNext();
  // On the worker: opens the source's run, asks about an earlier scan, runs it.
  void Work(const session::Source& source);
  void OnNotStarted(bool failed, const QString& failure);
  void OnWorkerDone(session::ScanOutcome outcome);
  void ShowProgress(const session::ScanProgress& progress);
  void AddFoundSoFar(const std::vector<session::FoundEntry>& added);
  void RefreshSoFarTexts();
  void OnSoFarRowChanged(QTreeWidgetItem* row);
  void Finish(int result);
  void AskToStop();

  std::vector<VolumeEntry*> m_items;
  std::size_t m_next = 0;
  session::ScanMode m_mode = session::ScanMode::kProfessional;
  QPointer<QObject> m_main;
  QString m_failure;
  QString m_saveFailure;
  session::ScanOutcome m_lastOutcome;

  std::unique_ptr<session::ScanRun> m_run;  // set by the worker; guarded by m_runLock
  std::mutex m_runLock;
  VolumeEntry* m_current = nullptr;
  std::unique_ptr<Observer> m_observer;
  std::thread m_worker;
  // The lock the stop question holds: a report taken while it is held waits for the answer.
  std::mutex m_lock;
  bool m_cancel = false;            // guarded by m_lock
  std::atomic<bool> m_paused{false};
  bool m_finished = false;
  bool m_continueEarlier = false;
  bool m_asking = false;  // the stop question is open (it holds m_lock)
  std::optional<session::ScanOutcome> m_pendingOutcome;
  QTreeWidget* m_soFar = nullptr;
  std::vector<session::FoundEntry> m_soFarEntries;  // the list's rows, in order
  session::TickSet m_ticks;
  std::uint64_t m_filesFound = 0;  // as the last report counts them
};

}  // namespace palisade::ui
