#include "ui/scan_process_wnd.h"

#include <QHeaderView>
#include <QLayout>
#include <QMetaObject>
#include <QTreeWidget>

#include <future>

#include "session/scan_registry.h"
#include "session/scan_result.h"
#include "platform/error_codes.h"
#include "shell/scan_folder_index.h"
#include "shell/display_text.h"
#include "ui/kit/controls.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::ui {

// Runs on the worker thread: every report waits for the lock (the stop question holds it), then
// hands a copy of the progress to the window's thread.
class CScanProcessWnd::Observer : public session::ScanObserver {
 public:
  explicit Observer(CScanProcessWnd* window) : m_window(window) {}

  void OnProgress(const session::ScanProgress& progress) override {
    if (Cancelled()) return;
    QPointer<CScanProcessWnd> window(m_window);
    QMetaObject::invokeMethod(
        m_window, [window, progress] { if (window) window->ShowProgress(progress); }, Qt::QueuedConnection);
  }

  bool StopRequested() override { return Cancelled(); }

  std::size_t FilesSoFarWanted() override {
    const std::size_t given = m_given.load();
    return given < static_cast<std::size_t>(kSoFarRows) ? kSoFarRows - given : 0;
  }
  void OnFilesSoFar(std::vector<session::FoundEntry> added) override {
    m_given += added.size();
    QPointer<CScanProcessWnd> window(m_window);
    QMetaObject::invokeMethod(
        m_window, [window, added = std::move(added)] { if (window) window->AddFoundSoFar(added); }, Qt::QueuedConnection);
  }

 private:
  // Takes the lock, waiting (paused) while the stop question holds it; true after a confirmed stop.
  bool Cancelled() {
    std::unique_lock guard(m_window->m_lock, std::try_to_lock);
    if (!guard.owns_lock()) {
      m_window->m_paused = true;
      guard.lock();
      m_window->m_paused = false;
    }
    return m_window->m_cancel;
  }

 private:
  CScanProcessWnd* m_window;
  std::atomic<std::size_t> m_given{0};  // files handed to the window's list in this run
};

CScanProcessWnd::CScanProcessWnd() {
  setObjectName(QStringLiteral("UIScanProcessWnd"));
  SetLayoutFile(QStringLiteral("xml/ScanProcessWnd.xml"));
  m_observer = std::make_unique<Observer>(this);
}

CScanProcessWnd::~CScanProcessWnd() {
  // The window never goes while its worker runs; should it, the scan is stopped and waited for.
  if (m_worker.joinable()) {
    {
      std::lock_guard guard(m_lock);
      m_cancel = true;
    }
    {
      std::lock_guard guard(m_runLock);
      if (m_run) m_run->Cancel();
    }
    m_worker.join();
  }
}

void CScanProcessWnd::SetWork(std::vector<VolumeEntry*> items, session::ScanMode mode, QObject* mainWindow) {
  m_items = std::move(items);
  m_mode = mode;
  m_main = mainWindow;
}

void CScanProcessWnd::WindowInitHook() {
  // The files found so far: name, size and where it lies, as the results page will list them.
  if (auto* pane = FindControlAs<QWidget>("FoundSoFarPane"); pane != nullptr && pane->layout() != nullptr) {
    m_soFar = new QTreeWidget(pane);
    m_soFar->setObjectName(QStringLiteral("FoundSoFar"));
    m_soFar->setRootIsDecorated(false);
    m_soFar->setUniformRowHeights(true);
    // One row at a time, so that Space ticks the current one.
    m_soFar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_soFar->setColumnCount(3);
    m_soFar->header()->setStretchLastSection(true);
    m_soFar->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_soFar->setColumnWidth(0, 260);
    m_soFar->setColumnWidth(1, 90);
    pane->layout()->addWidget(m_soFar);
    connect(m_soFar, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
      if (column == 0) OnSoFarRowChanged(row);
    });
  }
  ApplyTexts("ScanWnd");
  RefreshSoFarTexts();
  if (QObject* title = FindControl("title")) setWindowTitle(title->property("text").toString());
  if (auto* stop = FindControlAs<QWidget>("cancelbtn")) stop->setFocus();
  // The first volume starts once the window is on screen, so that a question before it has an owner.
  QMetaObject::invokeMethod(this, [this] { StartNext(); }, Qt::QueuedConnection);
}

CScanProcessWnd::ReportTexts CScanProcessWnd::TextsOf(const session::ScanProgress& progress) {
  ReportTexts texts;
  texts.bar = qBound(0, progress.percent, 100);
  texts.percent = QStringLiteral("%1 %2%").arg(MessageText("MSG0704")).arg(texts.bar);
  texts.time = progress.hasTimeLeft
                   ? MessageText("MSG0708") + QString::fromStdString(TimeLeftText(progress.secondsLeft))
                   : MessageText("MSG0705");
  texts.counts = progress.sectorsTotal != 0;
  if (texts.counts) {
    texts.sectors = QStringLiteral("%1 %2 / %3").arg(MessageText("MSG0706")).arg(progress.sectorsDone).arg(progress.sectorsTotal);
    texts.files = QStringLiteral("%1 %2").arg(MessageText("MSG0707")).arg(progress.filesFound);
  }
  return texts;
}

void CScanProcessWnd::ShowProgress(const session::ScanProgress& progress) {
  const ReportTexts texts = TextsOf(progress);
  if (progress.filesFound != m_filesFound) {
    m_filesFound = progress.filesFound;
    RefreshSoFarTexts();
  }
  if (auto* bar = FindControlAs<ProgressUI>("progress")) bar->SetValue(texts.bar);
  if (QObject* label = FindControl("percent")) label->setProperty("text", texts.percent);
  if (QObject* label = FindControl("time")) label->setProperty("text", texts.time);
  for (const auto& [name, text] : {std::pair{"sectors", texts.sectors}, std::pair{"totalfile", texts.files}}) {
    auto* label = FindControlAs<QWidget>(name);
    if (label == nullptr) continue;
    label->setProperty("text", text);
    label->setAccessibleName(text);
    label->setVisible(texts.counts);
  }
}

void CScanProcessWnd::RefreshSoFarTexts() {
  if (m_soFar == nullptr) return;
  m_soFar->setHeaderLabels({MessageText("MSG1310"), MessageText("MSG1311"), MessageText("MSG1314")});
  const QString title = SectionText(Texts().GetSection("ScanWnd"), "soFarTitle");
  // The list holds the first files; the count of all comes with the reports.
  const int rows = m_soFar->topLevelItemCount();
  const QString shown = rows >= kSoFarRows && m_filesFound > static_cast<std::uint64_t>(rows)
                            ? FormatText(MessageText("MSG1363"), {title, QString::number(rows), QString::number(m_filesFound)})
                            : title;
  if (auto* label = FindControlAs<QWidget>("soFarTitle")) {
    label->setProperty("text", shown);
    label->setAccessibleName(shown);
  }
  m_soFar->setAccessibleName(title);
}

void CScanProcessWnd::AddFoundSoFar(const std::vector<session::FoundEntry>& added) {
  if (m_soFar == nullptr || m_finished) return;
  QList<QTreeWidgetItem*> rows;
  for (const session::FoundEntry& entry : added) {
    if (m_soFar->topLevelItemCount() + rows.size() >= kSoFarRows) break;
    const std::string_view name = entry.record.Name();
    auto* row = new QTreeWidgetItem({QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                     QString::fromStdString(SizeText(entry.record.size)),
                                     QString::fromStdString(entry.folderPath)});
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    row->setData(0, Qt::UserRole, static_cast<qulonglong>(m_soFarEntries.size()));
    m_soFarEntries.push_back(entry);
    rows << row;
  }
  m_soFar->addTopLevelItems(rows);
  RefreshSoFarTexts();
}

void CScanProcessWnd::OnSoFarRowChanged(QTreeWidgetItem* row) {
  const auto index = row->data(0, Qt::UserRole).toULongLong();
  if (index >= m_soFarEntries.size()) return;
  if (row->checkState(0) == Qt::Checked) (void)m_ticks.Tick(m_soFarEntries[index]);
  else (void)m_ticks.Untick(m_soFarEntries[index].record);
}

QString CScanProcessWnd::EarlierScanQuestion(const session::ScanRun& run, const session::Source& source) {
  const auto saved = session::ScanRegistry::Find(source, run.Mode());
  const std::uint64_t count = saved ? saved->filesFound : 0;
  const QString files = QString::number(count);
  if (run.Earlier() == session::EarlierScan::kFinished) return FormatText(CountText("MSG1206", "MSG1359", count), {files});
  const int percent = session::PercentOf(run.EarlierSectorsDone(), run.VolumeSectors());
  return FormatText(CountText("MSG1239", "MSG1358", count), {QString::number(percent), files});
}

void CScanProcessWnd::StartNext() {
  if (m_finished) return;
  if (m_next >= m_items.size()) {
    Finish(1);
    return;
  }
  m_current = m_items[m_next++];
  const QString name = m_current->DisplayName();
  const QString stage = m_current->IsImage() ? MessageText("MSG0703") + " " + m_current->imagePath
                                             : FormatText(MessageText("MSG0702"), {name});
  if (QObject* label = FindControl("stage")) label->setProperty("text", stage);
  ShowProgress(session::ScanProgress{});
  m_current->result.reset();  // the volume's earlier engine goes before a new one reads it

  session::Source source;
  const std::string error = m_current->ResolveSource(source);
  if (!error.empty()) {
    m_failure = QString::fromStdString(error);
    Finish(3);
    return;
  }
  {
    std::lock_guard guard(m_lock);
    m_cancel = false;
  }
  // Opening the engines reads the card (a slow or failing one for many seconds): the worker does
  // it, so that the window is there at once and Stop answers from the first second.
  m_worker = std::thread([this, source] { Work(source); });
}

void CScanProcessWnd::Work(const session::Source& source) {
  const QPointer<CScanProcessWnd> window(this);
  std::string error;
  std::unique_ptr<session::ScanRun> opened = session::ScanRun::Open(source, m_mode, error);
  session::ScanRun* run = opened.get();
  {
    std::lock_guard guard(m_runLock);
    m_run = std::move(opened);
  }
  const auto stopped = [this] {
    std::lock_guard guard(m_lock);
    return m_cancel;
  };
  if (run == nullptr || stopped()) {
    // Not opened, or stopped while it opened: no scan ran.
    const QString failure = QString::fromStdString(error);
    const bool failed = run == nullptr;
    QMetaObject::invokeMethod(
        this, [window, failure, failed] { if (window) window->OnNotStarted(failed, failure); }, Qt::QueuedConnection);
    return;
  }
  if (run->Earlier() != session::EarlierScan::kNone && !m_continueEarlier) {
    // Asked on the window's thread; the worker waits for the answer. Going on is the safe
    // answer: "No" forgets what the earlier scan found.
    const QString question = EarlierScanQuestion(*run, source);
    std::promise<int> answer;
    std::future<int> answered = answer.get_future();
    QMetaObject::invokeMethod(
        this,
        [this, question, &answer] {
          hide();
          answer.set_value(CMessageBox::Show(kMessageBoxQuestion, Owner(), question, 1));
          show();
        },
        Qt::QueuedConnection);
    if (answered.get() != 1) run->StartOver();
  }
  session::ScanOutcome outcome = run->Run(*m_observer);
  QMetaObject::invokeMethod(
      this, [window, outcome] { if (window) window->OnWorkerDone(outcome); }, Qt::QueuedConnection);
}

void CScanProcessWnd::OnNotStarted(bool failed, const QString& failure) {
  if (m_worker.joinable()) m_worker.join();
  {
    std::lock_guard guard(m_runLock);
    m_run.reset();
  }
  if (failed) {
    m_failure = failure;
    Finish(3);
    return;
  }
  Finish(2);  // stopped before the scan began: nothing to show
}

void CScanProcessWnd::OnWorkerDone(session::ScanOutcome outcome) {
  if (m_asking) {
    // The scan ended on its own while the stop question is open: taken up once it is answered.
    m_pendingOutcome = outcome;
    return;
  }
  if (m_worker.joinable()) m_worker.join();
  m_lastOutcome = outcome;
  if (outcome.saveError != 0 && m_saveFailure.isEmpty()) {
    m_saveFailure = FormatText(MessageText("MSG1361"), {QString::fromStdString(ScanFolderIndex::Instance().BaseFolder()),
                                                        QString::fromStdString(SystemMessage(outcome.saveError))});
  }
  {
    std::lock_guard guard(m_runLock);
    if (m_run) {
      m_current->result = m_run->TakeResult();
      m_run.reset();
    }
  }
  bool stopped = false;
  {
    std::lock_guard guard(m_lock);
    stopped = m_cancel;
  }
  if (stopped || outcome.end == session::ScanEnd::kStopped) {
    Finish(1);
    return;
  }
  // A failed volume does not stop the others.
  if (outcome.end == session::ScanEnd::kFailed && m_failure.isEmpty()) m_failure = QString::fromStdString(outcome.message);
  StartNext();
}

void CScanProcessWnd::Finish(int result) {
  if (m_finished) return;
  m_finished = true;
  if (result == 1) KitWindow::PostMessage(m_main, kMessageScanFinished);
  Close(result);
}

void CScanProcessWnd::AskToStop() {
  if (m_finished || !m_worker.joinable()) return;
  // Holding the lock while the question is open keeps the worker at its next report.
  {
    std::unique_lock guard(m_lock);
    m_asking = true;
    const int answer = CMessageBox::Show(kMessageBoxQuestion, this, MessageText("MSG0709"));
    m_asking = false;
    if (answer == 1) {
      m_cancel = true;
      std::lock_guard runGuard(m_runLock);
      if (m_run) m_run->Cancel();
    }
  }
  if (m_pendingOutcome) {
    session::ScanOutcome outcome = *m_pendingOutcome;
    m_pendingOutcome.reset();
    OnWorkerDone(outcome);
  }
}

void CScanProcessWnd::OnClick(const Notification& notification) {
  const QString name = notification.SenderName();
  if (name == "closebtn" || name == "cancelbtn") AskToStop();
}

}  // namespace palisade::ui
