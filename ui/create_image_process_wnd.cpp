#include "ui/create_image_process_wnd.h"

#include <QMetaObject>
#include <QThread>

#include "platform/error_codes.h"
#include "shell/display_text.h"
#include "ui/kit/controls.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::ui {

CCreateImageProcessWnd::CCreateImageProcessWnd(std::string imagePath, std::int32_t drive, std::uint64_t firstSector,
                                               std::uint64_t sectorCount)
    : m_imagePath(std::move(imagePath)), m_drive(drive), m_firstSector(firstSector), m_sectorCount(sectorCount) {
  setObjectName(QStringLiteral("CreateImageProcessWnd"));
  SetLayoutFile(QStringLiteral("xml/CreateImageProcessWnd.xml"));
}

CCreateImageProcessWnd::~CCreateImageProcessWnd() {
  // A window torn down early still stops its copy cleanly; the partial image stays.
  m_cancel = true;
  if (m_worker.joinable()) m_worker.join();
}

void CCreateImageProcessWnd::WindowInitHook() {
  ApplyTexts("CreateImageWnd");
  if (auto* stage = FindControlAs<LabelUI>(QStringLiteral("stage"))) {
    stage->SetText(MessageText("MSG0302") + " " + QString::fromStdString(m_imagePath));
  }
  m_copier.callback = OnProgress;
  m_worker = std::thread([this] {
    m_result = CopyDiskToImage(m_copier, m_drive, m_firstSector, m_sectorCount, m_imagePath, this);
    m_done = true;
    QMetaObject::invokeMethod(this, [this] { WorkerFinished(); }, Qt::QueuedConnection);
  });
}

std::int32_t CCreateImageProcessWnd::OnProgress(void* user, std::int32_t percent, std::uint64_t sectorsDone,
                                                std::uint64_t totalSectors, std::int32_t secondsLeft,
                                                std::uint64_t unreadable) {
  auto* window = static_cast<CCreateImageProcessWnd*>(user);
  if (window->m_cancel) return ScanCancelled;
  {
    std::lock_guard<std::mutex> guard(window->m_lock);
    window->m_latest = Progress{percent, sectorsDone, totalSectors, secondsLeft, unreadable};
  }
  // Controls belong to the user-interface thread.
  if (!window->m_reportPending.exchange(true)) {
    QMetaObject::invokeMethod(window, [window] { window->ShowProgress(); }, Qt::QueuedConnection);
  }
  return 0;
}

void CCreateImageProcessWnd::ShowProgress() {
  m_reportPending = false;
  Progress p;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    p = m_latest;
  }
  if (auto* label = FindControlAs<LabelUI>(QStringLiteral("percent"))) {
    label->SetText(QStringLiteral("%1 %2%").arg(MessageText("MSG0301")).arg(p.percent));
  }
  if (auto* bar = FindControlAs<ProgressUI>(QStringLiteral("progress"))) bar->SetValue(p.percent);
  if (auto* label = FindControlAs<LabelUI>(QStringLiteral("time"))) {
    label->SetText(p.secondsLeft < 0
                       ? MessageText("MSG0304")
                       : MessageText("MSG0305") + " " +
                             QString::fromStdString(TimeLeftText(static_cast<std::uint32_t>(p.secondsLeft))));
  }
  if (auto* label = FindControlAs<LabelUI>(QStringLiteral("sectors"))) {
    QString text = QStringLiteral("%1 %2 / %3").arg(MessageText("MSG0303")).arg(p.done).arg(p.total);
    // Sectors that could not be read are zeros in the image: the user sees how many as they come.
    if (p.unreadable != 0) text += QStringLiteral(" (%1 %2)").arg(p.unreadable).arg(MessageText("MSG0307"));
    label->SetText(text);
  }
}

void CCreateImageProcessWnd::WorkerFinished() {
  if (m_worker.joinable()) m_worker.join();
  ShowProgress();  // the last numbers, whether or not a report was still on its way
  Close(m_result == ScanCancelled ? 2 : m_result == kErrorSuccess ? 1 : 3);
}

void CCreateImageProcessWnd::OnClick(const Notification& notification) {
  const QString name = notification.SenderName();
  if (name != "closebtn" && name != "cancelbtn") return;
  if (m_done) return;  // the copy has ended; the window closes by itself
  if (CMessageBox::Show(kMessageBoxQuestion, this, MessageText("MSG0306")) != 1) return;
  // The worker stops at its next piece and then closes the window with 2.
  m_cancel = true;
}

}  // namespace palisade::ui
