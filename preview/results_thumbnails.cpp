#include "preview/results_thumbnails.h"

#include <QAbstractItemModel>
#include <QBoxLayout>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

#include <unistd.h>

#include <algorithm>

#include "engine/preview_file.h"
#include "preview/thumbnail_grid_ui.h"
#include "session/scan_registry.h"
#include "session/scan_result.h"
#include "shell/scan_folder_index.h"
#include "ui/results/results_view.h"
#include "ui/texts.h"

namespace palisade::preview {

namespace {

using ui::results::FileListModel;

// Pictures larger than this are not read for a thumbnail (the cell says damaged).
constexpr std::uint64_t kThumbnailReadLimit = 256ull << 20;

// A found photo's bytes through the engine's Extract: the picture lands in the preview folder's
// temporary file, which is read and removed at once.
bool ReadPhoto(session::ScanResult& result, const FoundFileRecord& record, std::string& bytes) {
  if (record.size == 0 || record.size > kThumbnailReadLimit) return false;
  std::string path;
  // Pictures go to the temporary file unless its path would be too long; then to memory.
  const bool toFile = !PreviewFilePath(ScanFolderIndex::Instance().BaseFolder(), record.Name(),
                                       PreviewDocuments::kPreviewList)
                           .empty();
  std::string memory(toFile ? 0 : static_cast<std::size_t>(record.size), '\0');
  std::uint32_t count = static_cast<std::uint32_t>(memory.size());
  const std::int32_t rc =
      result.Extract(record, path, reinterpret_cast<std::uint8_t*>(memory.data()), count, nullptr, nullptr);
  if (!path.empty()) {
    QFile file(QString::fromStdString(path));
    const bool read = rc == 0 && file.open(QIODevice::ReadOnly);
    if (read) {
      const QByteArray data = file.readAll();
      bytes.assign(data.constData(), static_cast<std::size_t>(data.size()));
    }
    file.close();
    ::unlink(path.c_str());
    return read && !bytes.empty();
  }
  if (rc != 0 || count == 0) return false;
  memory.resize(std::min<std::size_t>(count, memory.size()));
  bytes = std::move(memory);
  return true;
}

}  // namespace

CResultsThumbnails::CResultsThumbnails(ui::results::ResultsView& view, QStackedWidget* stack, QAbstractButton* button,
                                       CacheFolderFunction cacheFolder)
    : QObject(&view), m_view(view), m_stack(stack), m_button(button), m_grid(new CThumbnailGridUI),
      m_cacheFolder(std::move(cacheFolder)) {
  m_stack->addWidget(m_grid);
  session::ScanResult& result = view.Files().Result();
  m_grid->SetReader([&result](const FoundFileRecord& record, std::string& bytes) { return ReadPhoto(result, record, bytes); });
  m_grid->SetTickCallback([this](std::size_t cell, bool ticked) {
    if (cell >= m_rows.size()) return;
    FileListModel& list = m_view.ListModel();
    list.setData(list.index(m_rows[cell], ui::results::kCheck), ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  });
  connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& cell) {
    if (!cell.isValid() || static_cast<std::size_t>(cell.row()) >= m_rows.size()) return;
    QTableView* list = m_view.FileList();
    list->setCurrentIndex(m_view.ListModel().index(m_rows[static_cast<std::size_t>(cell.row())], ui::results::kName));
  });
  FileListModel* list = &view.ListModel();
  const auto changed = [this] {
    m_stale = true;
    if (m_stack->currentWidget() == m_grid) Refill();
  };
  connect(list, &QAbstractItemModel::modelReset, this, changed);
  connect(list, &QAbstractItemModel::layoutChanged, this, changed);
  connect(list, &QAbstractItemModel::rowsInserted, this, changed);
  connect(list, &QAbstractItemModel::rowsRemoved, this, changed);
  connect(&view.Files(), &ui::results::FoundFiles::ticksChanged, this, &CResultsThumbnails::RefreshTicks);
  m_button->setCheckable(true);
  connect(m_button, &QAbstractButton::toggled, this, &CResultsThumbnails::SetShown);
}

void CResultsThumbnails::SetShown(bool on) {
  if (m_button->isChecked() != on) m_button->setChecked(on);  // comes back here through toggled
  QWidget* wanted = on ? static_cast<QWidget*>(m_grid) : m_view.FileList();
  if (m_stack->currentWidget() == wanted) return;
  if (on && m_cacheFolder) {
    // Looked up once, when first wanted: finding a scan's folder opens its source.
    m_grid->SetCacheFolder(m_cacheFolder());
    m_cacheFolder = nullptr;
  }
  m_stack->setCurrentWidget(wanted);
  if (on && m_stale) Refill();
  else if (on && m_ticksStale) RefreshTicks();
}

void CResultsThumbnails::Refill() {
  m_stale = false;
  m_rows.clear();
  std::vector<FoundFileRecord> records;
  FileListModel& list = m_view.ListModel();
  const int count = list.rowCount();
  for (int row = 0; row < count; ++row) {
    const session::FoundEntry& entry = list.EntryAt(row);
    if (entry.record.IsFolder() || session::CategoryOfFile(entry.record.Name()) != session::Category::kPhoto) continue;
    m_rows.push_back(row);
    records.push_back(entry.record);
  }
  m_grid->SetRecords(std::move(records));
  RefreshTicks();
}

void CResultsThumbnails::RefreshTicks() {
  if (m_stale) return;  // refilled, with its ticks, when shown
  // Hidden, a million rows are not looked at for every tick in the list.
  m_ticksStale = m_stack->currentWidget() != m_grid;
  if (m_ticksStale) return;
  FileListModel& list = m_view.ListModel();
  std::vector<bool> ticks(m_rows.size());
  for (std::size_t cell = 0; cell < m_rows.size(); ++cell) {
    ticks[cell] = list.data(list.index(m_rows[cell], ui::results::kCheck), Qt::CheckStateRole).toInt() == Qt::Checked;
  }
  m_grid->SetTicks(ticks);
}

std::string ScanFolderOfView(ui::results::ResultsView& view) {
  const session::ScanResult& result = view.Files().Result();
  const session::Source& source = result.GetSource();
  if (result.Mode() == session::ScanMode::kFast) {
    const std::optional<session::SavedScan> saved = session::ScanRegistry::Find(source, result.Mode());
    return saved ? saved->folder : std::string();
  }
  // Read from the index as it stands: looking a scan up through an engine would settle the
  // index's records (and drop the folder of a volume that changed since) under the shown result.
  // An image, or a drive that is an image file, is kept by its path; a disk by number and extent.
  const std::string& image = source.isImage ? source.imagePath : source.drivePath;
  for (const IndexRecord& record : ScanFolderIndex::Instance().Records()) {
    if (record.volumeStart != source.firstSector) continue;
    const bool same = record.imagePath.empty()
                          ? !source.isImage && record.driveNumber == static_cast<std::uint32_t>(source.drive) &&
                                record.sectorCount == source.sectorCount
                          : record.imagePath == image;
    if (same && ScanFolderIndex::Instance().IsInsideBaseFolder(record.scanFolder)) return record.scanFolder;
  }
  return {};
}

CResultsThumbnails* AttachResultsThumbnails(ui::results::ResultsView& view) {
  QTableView* list = view.FileList();
  QWidget* pane = list->parentWidget();
  auto* column = pane != nullptr ? qobject_cast<QBoxLayout*>(pane->layout()) : nullptr;
  if (column == nullptr || column->indexOf(list) < 0) return nullptr;
  // The row that holds the name filter takes the switch after it.
  QBoxLayout* filterRow = nullptr;
  for (int i = 0; i < column->count() && filterRow == nullptr; ++i) {
    auto* row = qobject_cast<QBoxLayout*>(column->itemAt(i)->layout());
    if (row != nullptr && row->indexOf(view.Search()) >= 0) filterRow = row;
  }
  if (filterRow == nullptr) return nullptr;

  auto* stack = new QStackedWidget;
  stack->setObjectName(QStringLiteral("FileListViews"));
  delete column->replaceWidget(list, stack);
  stack->addWidget(list);
  auto* button = new QPushButton;
  ui::SetTextId(button, "MSG1331");
  button->setObjectName(QStringLiteral("BtnThumbnails"));
  button->setAccessibleName(button->text());
  filterRow->insertWidget(filterRow->indexOf(view.Search()) + 1, button);
  auto* thumbnails = new CResultsThumbnails(view, stack, button, [&view] { return ScanFolderOfView(view); });
  QWidget::setTabOrder(view.Search(), button);
  QWidget::setTabOrder(button, list);
  QWidget::setTabOrder(list, thumbnails->Grid());
  return thumbnails;
}

}  // namespace palisade::preview
