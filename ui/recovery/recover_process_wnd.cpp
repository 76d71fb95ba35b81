#include "ui/recovery/recover_process_wnd.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QScreen>
#include <QUrl>

#include <algorithm>

#include "ui/kit/controls.h"
#include "ui/kit/list_ui.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::ui {

using session::FileOutcome;
using session::FileStatus;

namespace {
const QColor kFailedRed(0xFF, 0x00, 0x00);
const QColor kDamagedOrange(0xB3, 0x4F, 0x00);  // 4.5:1 on white, unlike a light orange
}  // namespace

class CRecoverProcessWnd::Watch final : public session::RecoveryObserver {
 public:
  explicit Watch(CRecoverProcessWnd& window) : m_window(window) {}

  void OnProgress(const session::RecoveryProgress& progress) override {
    {
      std::lock_guard<std::mutex> guard(m_window.m_lock);
      m_window.m_latest = progress;
    }
    Post();
  }
  void OnFileDone(const FileOutcome& outcome) override {
    {
      std::lock_guard<std::mutex> guard(m_window.m_lock);
      m_window.m_ended.push_back(outcome);
    }
    Post();
  }
  bool StopRequested() override {
    // Waits here while the stop question is open.
    std::lock_guard<std::mutex> guard(m_window.m_pause);
    return m_window.m_stop.load();
  }

 private:
  void Post() {
    // Controls belong to the user-interface thread; one report at most waits in its queue.
    if (!m_window.m_reportPending.exchange(true)) {
      QMetaObject::invokeMethod(&m_window, [w = &m_window] { w->ShowProgress(); }, Qt::QueuedConnection);
    }
  }
  CRecoverProcessWnd& m_window;
};

CRecoverProcessWnd::CRecoverProcessWnd(session::ScanResult& result, std::vector<session::FoundEntry> items,
                                       session::RecoveryOptions options)
    : m_result(result), m_options(options), m_job(result, std::move(items), std::move(options)),
      m_watch(std::make_unique<Watch>(*this)) {
  setObjectName(QStringLiteral("UIRecoverProcessWnd"));
  SetLayoutFile(QStringLiteral("xml/RecoverProcessWnd.xml"));
}

CRecoverProcessWnd::~CRecoverProcessWnd() {
  // A window torn down early stops its job cleanly; the copies made so far stay.
  m_stop = true;
  m_job.Cancel();
  if (m_worker.joinable()) m_worker.join();
}

void CRecoverProcessWnd::WindowInitHook() {
  ApplyTexts("RecoverProcessWnd");
  if (auto* list = FindControlAs<ListUI>(QStringLiteral("DetailList"))) list->setAccessibleName(SectionText(Texts().GetSection("RecoverProcessWnd"), "DetailBtn"));
  m_total = static_cast<std::uint32_t>(m_job.FileCount());
  ShowProgress();
  // The keyboard starts on Stop (which asks first); Finish takes it when the copying ends.
  if (auto* cancel = FindControlAs<QWidget>(QStringLiteral("CancelBtn"))) cancel->setFocus(Qt::OtherFocusReason);
  m_worker = std::thread([this] {
    m_summary = m_job.Run(*m_watch);
    QMetaObject::invokeMethod(this, [this] { WorkerFinished(); }, Qt::QueuedConnection);
  });
}

void CRecoverProcessWnd::ShowProgress() {
  m_reportPending = false;
  session::RecoveryProgress p;
  std::vector<FileOutcome> ended;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    p = m_latest;
    ended.swap(m_ended);
  }
  for (const FileOutcome& outcome : ended) AddDetailRow(outcome);
  // The bar shows the whole job: the files done and the part of the one being written.
  const std::uint64_t total = p.filesTotal != 0 ? p.filesTotal : m_total;
  int percent = total == 0 ? 0 : static_cast<int>((p.filesDone * 100 + static_cast<std::uint64_t>(p.filePercent)) / total);
  if (m_finished) percent = FinishedTextsOf(m_summary, m_total).percent;
  percent = std::clamp(percent, 0, 100);
  if (auto* bar = FindControlAs<ProgressUI>(QStringLiteral("progress"))) bar->SetValue(percent);
  if (auto* label = FindControlAs<LabelUI>(QStringLiteral("percent"))) {
    label->SetText(QStringLiteral("%1 %2%").arg(MessageText("MSG1101")).arg(percent));
  }
  if (!p.currentPath.empty() && !m_finished) {
    if (auto* label = FindControlAs<LabelUI>(QStringLiteral("current"))) label->SetText(QString::fromStdString(p.currentPath));
  }
  if (auto* label = FindControlAs<LabelUI>(QStringLiteral("recovered"))) {
    // "Processed %u of %u files: %u recovered, %u damaged, %u failed", or "... of 1 file: ...". A
    // damaged copy is not counted as recovered.
    label->SetText(FormatText(CountText("MSG1102", "MSG1237", m_total),
                              {QString::number(m_done), QString::number(m_total), QString::number(m_done - m_failed - m_damaged),
                               QString::number(m_damaged), QString::number(m_failed)}));
  }
}

void CRecoverProcessWnd::AddDetailRow(const FileOutcome& outcome) {
  ++m_done;
  auto* list = FindControlAs<ListUI>(QStringLiteral("DetailList"));
  auto* row = new ListElementUI;
  const QString path = QString::fromStdString(outcome.destinationPath.empty() ? outcome.sourcePath : outcome.destinationPath);
  row->SetColumnText(0, path);
  switch (outcome.status) {
    case FileStatus::kFailed:
      ++m_failed;
      row->SetColumnText(1, QString::fromStdString(outcome.reason));
      row->SetTextColor(kFailedRed);
      break;
    case FileStatus::kDamaged:
      ++m_damaged;
      row->SetColumnText(1, FormatText(MessageText("MSG1327"), {QString::fromStdString(outcome.reason)}));
      row->SetTextColor(kDamagedOrange);
      break;
    case FileStatus::kRecovered:
      row->SetColumnText(1, MessageText("MSG1326"));
      break;
  }
  row->setToolTip(0, path);
  row->setToolTip(1, row->ColumnText(1));
  if (list == nullptr) {
    delete row;
    return;
  }
  // Failures first, so that they are seen without scrolling.
  if (outcome.status == FileStatus::kFailed) {
    list->AddAt(row, 0);
  } else {
    list->Add(row);
  }
}

void CRecoverProcessWnd::WorkerFinished() {
  if (m_worker.joinable()) m_worker.join();
  m_finished = true;
  ShowProgress();  // the last outcomes, whether or not a report was still on its way
  if (m_stopConfirmed) {
    Close(2);
    return;
  }
  const FinishedTexts texts = FinishedTextsOf(m_summary, m_total);
  if (auto* label = FindControlAs<LabelUI>(QStringLiteral("current"))) {
    label->SetText(texts.summary);
    label->setToolTip(texts.summary);  // whole, should the window be too narrow for it
  }
  // A job that could not start at all still shows why in the details.
  if (!m_summary.error.empty() && m_done == 0) {
    if (auto* list = FindControlAs<ListUI>(QStringLiteral("DetailList"))) {
      auto* row = new ListElementUI;
      row->SetColumnText(0, QString::fromStdString(m_options.destination));
      row->SetColumnText(1, QString::fromStdString(m_summary.error));
      row->SetTextColor(kFailedRed);
      list->AddAt(row, 0);
    }
    m_failed = m_total;
    m_done = m_total;
    ShowProgress();
  }
  if (auto* finish = FindControlAs<QWidget>(QStringLiteral("FinishBtn"))) {
    finish->setVisible(true);
    finish->setFocus();
  }
  if (auto* cancel = FindControlAs<QWidget>(QStringLiteral("CancelBtn"))) cancel->setVisible(false);
  // With failures, the details open by themselves.
  if ((m_failed != 0 || m_summary.damaged != 0) && !m_detailsShown) ToggleDetails();
}

CRecoverProcessWnd::FinishedTexts CRecoverProcessWnd::FinishedTextsOf(const session::RecoverySummary& summary,
                                                                       std::uint64_t total) {
  FinishedTexts texts;
  const std::uint64_t handled = summary.recovered + summary.damaged + summary.failed;
  texts.percent = total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(handled, total) * 100 / total);
  texts.percentLabel = QStringLiteral("%1 %2%").arg(MessageText("MSG1101")).arg(texts.percent);
  const auto n = [](std::uint64_t value) { return QString::number(value); };
  texts.processed = FormatText(CountText("MSG1102", "MSG1237", total),
                               {n(handled), n(total), n(summary.recovered), n(summary.damaged), n(summary.failed)});
  if (!summary.error.empty()) {
    texts.summary = QString::fromStdString(summary.error);
  } else if (summary.notCopied != 0) {
    texts.summary = FormatText(MessageText("MSG1347"), {n(summary.recovered), n(summary.damaged), n(summary.failed), n(summary.notCopied)});
  } else {
    texts.summary = FormatText(MessageText("MSG1238"), {n(summary.recovered), n(summary.damaged), n(summary.failed)});
  }
  if (summary.destinationFull) texts.summary += " " + MessageText("MSG1348");
  if (!summary.reportError.empty()) texts.summary += " " + FormatText(MessageText("MSG1349"), {QString::fromStdString(summary.reportError)});
  return texts;
}

void CRecoverProcessWnd::ToggleDetails() {
  auto* list = FindControlAs<QWidget>(QStringLiteral("DetailList"));
  if (list == nullptr) return;
  m_detailsShown = !m_detailsShown;
  list->setVisible(m_detailsShown);
  const QSize size = m_detailsShown ? QSize(kRecoverWidth + 150, kRecoverHeight + 300) : QSize(kRecoverWidth, kRecoverHeight);
  resize(size + QSize(2 * ShadowMargin(), 2 * ShadowMargin()));
  // Over the owner's window (its own geometry may be a child's, relative to its parent).
  CenterOver(parentWidget());
}

void CRecoverProcessWnd::OnClick(const Notification& notification) {
  const QString name = notification.SenderName();
  if (name == "OpenBtn") {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m_options.destination)));
    return;
  }
  if (name == "DetailBtn") {
    ToggleDetails();
    return;
  }
  if (name == "FinishBtn") {
    Close(1);
    return;
  }
  if (name != "closebtn" && name != "CancelBtn") return;
  if (m_finished) {
    Close(1);
    return;
  }
  if (m_stopConfirmed) return;  // already stopping
  int answer = 0;
  {
    // The worker waits at its next report while the question is open.
    std::lock_guard<std::mutex> pause(m_pause);
    answer = askStop ? askStop(MessageText("MSG1103")) : CMessageBox::Show(kMessageBoxQuestion, this, MessageText("MSG1103"));
    if (answer == 1) {
      m_stopConfirmed = true;
      m_stop = true;
      m_job.Cancel();
    }
  }
  // The worker stops at its next report and then closes the window with 2.
}

}  // namespace palisade::ui
