#pragma once
// The small modal window in which a preview is prepared: the found file is extracted (and a
// document converted) on a worker thread while the window shows the progress; the user may stop.
// It closes with 1 when the preview is ready, 2 when it was stopped, always after the worker ended.

#include <atomic>
#include <mutex>
#include <thread>

#include "document/document_view.h"
#include "preview/preview_state.h"
#include "ui/pop_up_wnd.h"

namespace palisade::preview {

inline constexpr int kPreviewProcessWidth = 450;
inline constexpr int kPreviewProcessHeight = 250;

class CPreviewProcessWnd : public ui::CPopUpWnd {
  Q_OBJECT
 public:
  CPreviewProcessWnd(PreviewState& state, ExtractFunction extract, document::DocumentContext context);
  ~CPreviewProcessWnd() override;

  void WindowInitHook() override;
  [[nodiscard]] bool WorkerRunning() const { return m_thread.joinable() && !m_done; }
  // The question box asking whether to stop, while it is shown (tests answer it).
  [[nodiscard]] QWidget* OpenQuestion() const { return m_question; }

 protected:
  void OnClick(const ui::Notification& notification) override;

 private:
  static std::int32_t ExtractProgress(void* user, std::int32_t percent, std::int32_t error);
  void Work();
  void WorkerFinished(int result);

  PreviewState& m_state;
  ExtractFunction m_extract;
  document::DocumentContext m_context;
  std::thread m_thread;
  // The cancel and done flags, and the progress texts, are changed under this lock.
  std::mutex m_lock;
  bool m_cancel = false;
  std::atomic<bool> m_done = false;
  bool m_asking = false;
  int m_pendingResult = 0;
  QWidget* m_question = nullptr;
};

}  // namespace palisade::preview
