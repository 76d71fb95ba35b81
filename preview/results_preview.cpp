#include "preview/results_preview.h"

#include <QLayout>
#include <QTableView>
#include <QTextEdit>

#include "preview/preview_panel.h"
#include "session/scan_result.h"
#include "shell/scan_folder_index.h"
#include "ui/results/results_view.h"

namespace palisade::preview {

CResultsPreview::CResultsPreview(QWidget* owner, CPreviewPanel* panel, ui::results::ResultsView& view,
                                 document::DocumentContext context)
    : QObject(&view), m_view(view), m_controller(owner, panel, std::move(context)) {
  panel->Clear();
  // Queued: the preparation window is modal, and the list finishes moving its current row first.
  connect(&view, &ui::results::ResultsView::currentEntryChanged, this, [this] {
    m_currentShown = true;
    QMetaObject::invokeMethod(this, &CResultsPreview::PreviewCurrent, Qt::QueuedConnection);
  });
  // A list refilled without a current row (another type, a filter) no longer shows the file.
  connect(&view.ListModel(), &QAbstractItemModel::modelReset, this, [this, panel] {
    if (m_view.CurrentEntry() == nullptr && !m_busy) panel->Clear();
  });
  // The view opens with its first row current: a click on it previews it too, once.
  connect(view.FileList(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (!m_currentShown && index.row() == m_view.FileList()->currentIndex().row()) PreviewCurrent();
  });
}

void CResultsPreview::PreviewCurrent() {
  // A row changed while a preview runs is previewed once that one is done.
  if (m_busy) {
    m_again = true;
    return;
  }
  m_busy = true;
  do {
    m_again = false;
    const session::FoundEntry* entry = m_view.CurrentEntry();
    m_currentShown = entry != nullptr;
    if (entry == nullptr) continue;
    // A copy: the list may be refilled while the preparation window runs.
    const FoundFileRecord record = entry->record;
    session::ScanResult& result = m_view.Files().Result();
    (void)m_controller.Preview(record, [&result](const FoundFileRecord& r, std::string& path, std::uint8_t* memory,
                                                 std::uint32_t& byteCount, ExtractCallback progress, void* user) {
      return result.Extract(r, path, memory, byteCount, progress, user);
    });
  } while (m_again);
  m_busy = false;
}

CResultsPreview* AttachResultsPreview(QWidget& owner, ui::results::ResultsView& view) {
  auto* panel = owner.findChild<CPreviewPanel*>();
  if (panel == nullptr) {
    auto* edit = owner.findChild<QTextEdit*>(QStringLiteral("PreviewEdit"));
    QWidget* parent = edit != nullptr ? edit->parentWidget() : nullptr;
    if (parent == nullptr || parent->layout() == nullptr || parent->layout()->indexOf(edit) < 0) return nullptr;
    panel = new CPreviewPanel(parent);
    delete parent->layout()->replaceWidget(edit, panel);
    delete edit;
    panel->show();
  }
  document::DocumentContext context;
  context.scanLogFolder = ScanFolderIndex::Instance().BaseFolder();
  if (!context.scanLogFolder.ends_with('/')) context.scanLogFolder += '/';
  return new CResultsPreview(&owner, panel, view, std::move(context));
}

}  // namespace palisade::preview
