#pragma once
// The recovery window: a worker thread runs the session's recovery job over the ticked files and
// folders, the window shows the file being written, how far the job is, the counts, and on demand
// a detail list with a row per file: failures in red at the top, damaged copies in orange with
// why, the rest "Recovered". A stop asks first, with the worker held at its next report while the
// question is open. It closes with 1 after Finish (or the close button once the job ended) and
// with 2 after a confirmed stop.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "session/recovery_job.h"
#include "ui/pop_up_wnd.h"

namespace palisade::ui {

inline constexpr int kRecoverWidth = 500;
inline constexpr int kRecoverHeight = 250;

// No Q_OBJECT: reports reach the user-interface thread through queued functors.
class CRecoverProcessWnd : public CPopUpWnd {
 public:
  CRecoverProcessWnd(session::ScanResult& result, std::vector<session::FoundEntry> items,
                     session::RecoveryOptions options);
  ~CRecoverProcessWnd() override;

  void WindowInitHook() override;

  [[nodiscard]] bool Finished() const { return m_finished; }
  // Only once the job has ended.
  [[nodiscard]] const session::RecoverySummary& Summary() const { return m_summary; }
  [[nodiscard]] std::uint32_t FilesDone() const { return m_done; }
  [[nodiscard]] std::uint32_t FilesFailed() const { return m_failed; }
  [[nodiscard]] std::uint32_t FilesTotal() const { return m_total; }

  // What the window says once the job has ended: the bar's label (the share of the files that
  // were handled: files not copied keep it under 100 %), the processed line and the summary, whose
  // counts add up to the files chosen.
  struct FinishedTexts {
    int percent = 0;
    QString percentLabel, processed, summary;
  };
  [[nodiscard]] static FinishedTexts FinishedTextsOf(const session::RecoverySummary& summary, std::uint64_t total);

  // The question before a stop; tests answer it themselves (1 yes, 2 no).
  std::function<int(const QString& question)> askStop;

 protected:
  void OnClick(const Notification& notification) override;

 private:
  class Watch;
  void ShowProgress();
  void AddDetailRow(const session::FileOutcome& outcome);
  void WorkerFinished();
  void ToggleDetails();

  session::ScanResult& m_result;
  session::RecoveryOptions m_options;
  session::RecoveryJob m_job;
  std::unique_ptr<Watch> m_watch;
  std::thread m_worker;
  session::RecoverySummary m_summary;

  // The worker holds this while it reports and while it asks whether to stop; the user-interface
  // thread holds it while the stop question is open, which pauses the copy.
  std::mutex m_pause;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_stopConfirmed{false};

  // Reports waiting for the user-interface thread.
  std::mutex m_lock;
  session::RecoveryProgress m_latest;
  std::vector<session::FileOutcome> m_ended;
  std::atomic<bool> m_reportPending{false};

  std::uint32_t m_total = 0;
  std::uint32_t m_done = 0;
  std::uint32_t m_failed = 0;
  std::uint32_t m_damaged = 0;
  bool m_finished = false;
  bool m_detailsShown = false;
};

}  // namespace palisade::ui
