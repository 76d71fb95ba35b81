#include "preview/preview_process_wnd.h"

#include <QMetaObject>
#include <QPointer>

#include "engine/file_category.h"
#include "platform/error_codes.h"
#include "ui/kit/controls.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::preview {

CPreviewProcessWnd::CPreviewProcessWnd(PreviewState& state, ExtractFunction extract, document::DocumentContext context)
    : m_state(state), m_extract(std::move(extract)), m_context(std::move(context)) {
  // A converter that reads for long (an archive's listing) stops once the user cancels.
  m_context.cancelled = [this] {
    std::lock_guard guard(m_lock);
    return m_cancel;
  };
  setObjectName(QStringLiteral("UIPreviewProcessWnd"));
  SetLayoutFile(QStringLiteral("xml/PreviewProcessWnd.xml"));
}

CPreviewProcessWnd::~CPreviewProcessWnd() {
  // Never leave a worker behind that writes into a state that is going away.
  {
    std::lock_guard guard(m_lock);
    m_cancel = true;
  }
  // Without the join, destroying a joinable std::thread would terminate the program.
  if (m_thread.joinable()) m_thread.join();
}

void CPreviewProcessWnd::WindowInitHook() {
  ApplyTexts("PreviewProcessWnd");
  {
    std::lock_guard guard(m_lock);
    m_cancel = false;
    m_done = false;
  }
  const QString name = QString::fromStdString(std::string(m_state.record.Name()));
  if (auto* label = FindControlAs<ui::LabelUI>(QStringLiteral("FileName"))) label->SetText(name);
  if (auto* stage = FindControlAs<ui::LabelUI>(QStringLiteral("stage")))
    stage->SetText(QStringLiteral("%1 %2").arg(ui::MessageText("MSG0902"), name));
  if (auto* percent = FindControlAs<ui::LabelUI>(QStringLiteral("percent")))
    percent->SetText(QStringLiteral("%1 %2%").arg(ui::MessageText("MSG0901")).arg(0));
  // Started last, after the flags are reset and the labels set, since the worker may report
  // progress at once.
  m_thread = std::thread([this] { Work(); });
}

// Runs on the worker's thread, with the window as user. Widgets may be touched only on the
// window's own thread, so label and bar are updated by a queued call; a nonzero return stops the
// extraction.
std::int32_t CPreviewProcessWnd::ExtractProgress(void* user, std::int32_t percent, std::int32_t /*error*/) {
  auto* self = static_cast<CPreviewProcessWnd*>(user);
  std::lock_guard guard(self->m_lock);
  if (self->m_cancel) return ScanCancelled;
  percent = std::clamp(percent, 0, 100);
  QPointer<CPreviewProcessWnd> window(self);
  QMetaObject::invokeMethod(
      self,
      [window, percent] {
        if (window == nullptr) return;
        if (auto* label = window->FindControlAs<ui::LabelUI>(QStringLiteral("percent")))
          label->SetText(QStringLiteral("%1 %2%").arg(ui::MessageText("MSG0901")).arg(percent));
        if (auto* bar = window->FindControlAs<ui::ProgressUI>(QStringLiteral("progress"))) bar->SetValue(percent);
      },
      Qt::QueuedConnection);
  return 0;
}

void CPreviewProcessWnd::Work() {
  PreviewState& s = m_state;
  s.byteCount = static_cast<std::uint32_t>(s.memory.size());
  s.kind = document::PreviewKindOf(s.record.Name());
  s.converter.reset();
  if (s.kind.document) {
    s.converter = document::CreateDocumentView(LowerAscii(ExtensionOf(s.record.Name())), m_context);
  }
  if (!s.tempPath.empty()) {
    ::unlink(s.tempPath.c_str());
    s.tempPath.clear();
  }
  s.extractResult = m_extract ? m_extract(s.record, s.tempPath, s.memory.data(), s.byteCount, &ExtractProgress, this)
                              : kErrorInvalidParameter;
  bool cancelled = s.extractResult == ScanCancelled;
  {
    std::lock_guard guard(m_lock);
    cancelled = cancelled || m_cancel;
  }
  if (!cancelled) {
    // The converter runs here too, so that a slow one never freezes the window; its outside
    // programs have their own time limit.
    document::PreviewInput input;
    input.name = std::string(s.record.Name());
    input.tempPath = s.tempPath;
    // The reported count is capped at the buffer: with 20,971,520 bytes of room, a count of
    // 21,000,000 still gives a span of 20,971,520.
    input.memory = std::span<const std::uint8_t>(s.memory.data(), std::min<std::size_t>(s.byteCount, s.memory.size()));
    input.kind = s.kind;
    input.converter = s.converter.get();
    input.pdfPicturePath = document::PdfPicturePath(m_context);
    s.content = document::PreparePreviewContent(input);
    s.converter.reset();
  }
  // 1 means only that no stop was seen: an extraction error other than ScanCancelled also ends as
  // 1.
  const int result = cancelled ? 2 : 1;
  {
    std::lock_guard guard(m_lock);
    m_done = true;
  }
  QMetaObject::invokeMethod(this, [this, result] { WorkerFinished(result); }, Qt::QueuedConnection);
}

void CPreviewProcessWnd::WorkerFinished(int result) {
  // While the question is open, OnClick, further up this thread's stack, holds m_lock, which is
  // not recursive; locking it below would hang the window. The result is parked, and OnClick calls
  // again after the answer.
  if (m_asking) {
    m_pendingResult = result;
    return;
  }
  if (m_thread.joinable()) m_thread.join();
  bool cancelled = false;
  {
    std::lock_guard guard(m_lock);
    cancelled = m_cancel;
  }
  // A stop the user confirmed holds even when the extraction had just finished.
  Close(cancelled ? 2 : result);
}

void CPreviewProcessWnd::OnClick(const ui::Notification& notification) {
  const QString name = notification.SenderName();
  if (name != "closebtn" && name != "cancelbtn") {
    CPopUpWnd::OnClick(notification);
    return;
  }
  // The worker can finish between this check and the lock below. Its queued WorkerFinished then
  // runs in the question's event loop and finds m_asking set.
  if (m_done || m_asking) return;
  // The worker waits at its next progress report while the question is open.
  std::unique_lock guard(m_lock);
  m_asking = true;
  auto* box = new ui::CMessageBox(this);
  m_question = box;
  // Starts as 2, so a box that cannot be prepared counts as carrying on; only 1 sets m_cancel.
  int answer = 2;
  if (box->Prepare(ui::kMessageBoxQuestion, ui::MessageText("MSG0903"))) answer = box->ShowModal();
  m_question = nullptr;
  delete box;
  m_asking = false;
  if (answer == 1) m_cancel = true;
  // Released before WorkerFinished, which takes the same lock, and so that a waiting worker can go
  // on and see m_cancel.
  guard.unlock();
  if (m_pendingResult != 0) {
    // The worker ended while the question was open.
    WorkerFinished(m_pendingResult);
  } else if (answer == 1) {
    // Closed by the worker once it has ended (its next progress report stops the extraction).
    if (auto* button = FindControlAs<QWidget>(QStringLiteral("cancelbtn"))) button->setEnabled(false);
  }
}

}  // namespace palisade::preview
