/*
 * Shows photo thumbnails in an icon-mode list and loads pictures just for the cells in view,
 * nearest the middle first. ScheduleVisible queues a cache lookup for such a cell, and a worker
 * thread in Work tries the disk. A miss comes back through NeedsRead to ReadNext, which reads the
 * file on the grid's own thread and queues the bytes for a worker to decode. Deliver then stores
 * the picture in the model. Workers do not touch the model; they share the job queue, the stop
 * flag and the generation number with the grid under m_lock. The generation, raised by SetRecords,
 * lets late results for an earlier list be dropped.
 */
#include "preview/thumbnail_grid_ui.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include <sys/stat.h>

#include "preview/preview_panel.h"
#include "ui/texts.h"

namespace palisade::preview {

// One cell per record, addressed by row. It is read and changed on the grid's thread alone, so it
// has no lock; a delivered picture stays in its cell until Reset.
class CThumbnailModel : public QAbstractListModel {
 public:
  struct Cell {
    FoundFileRecord record;
    QImage image;
    CThumbnailGridUI::State state = CThumbnailGridUI::State::kPending;
    bool ticked = false;
    // Set when a lookup or read is queued, so the cell is not queued twice. ScheduleVisible clears
    // it when it drops that request, which lets the cell be asked for again later.
    bool asked = false;
  };
  std::vector<Cell> cells;
  // Called from setData, the path of a tick made in the grid. SetTicked and SetTicks write the
  // cells directly and bypass it, so ticks coming from outside are not reported back.
  std::function<void(std::size_t, bool)> ticked;

  // Puts all cells back to pending and not asked, so nothing carries over from the old rows, whose
  // numbers now mean other records.
  void Reset(std::vector<FoundFileRecord> records) {
    beginResetModel();
    cells.clear();
    cells.reserve(records.size());
    for (FoundFileRecord& record : records) cells.push_back({std::move(record), {}, CThumbnailGridUI::State::kPending, false, false});
    endResetModel();
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(cells.size()); }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= cells.size()) return {};
    const Cell& cell = cells[static_cast<std::size_t>(index.row())];
    const QString name = QString::fromStdString(std::string(cell.record.Name()));
    switch (role) {
      case Qt::DisplayRole:
        return name;
      case Qt::AccessibleTextRole:
      case Qt::ToolTipRole:
        // The picture says "damaged" or "too large" too.
        if (cell.state == CThumbnailGridUI::State::kDamaged) return ui::FormatText(ui::MessageText("MSG1333"), {name});
        if (cell.state == CThumbnailGridUI::State::kTooLarge) return ui::FormatText(ui::MessageText("MSG1391"), {name});
        return name;
      case Qt::DecorationRole:
        return Decoration(cell);
      case Qt::CheckStateRole:
        return cell.ticked ? Qt::Checked : Qt::Unchecked;
      default:
        return {};
    }
  }
  // An unchanged tick returns true without a signal or callback. The cell is updated before the
  // callback runs, so whoever is called already sees the new value.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::CheckStateRole || !index.isValid()) return false;
    Cell& cell = cells[static_cast<std::size_t>(index.row())];
    const bool on = value.toInt() == Qt::Checked;
    if (cell.ticked == on) return true;
    cell.ticked = on;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    if (ticked) ticked(static_cast<std::size_t>(index.row()), on);
    return true;
  }

 private:
  static QImage Decoration(const Cell& cell) {
    QImage canvas(kThumbnailSize, kThumbnailSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(0xF3, 0xF6, 0xF9));
    QPainter painter(&canvas);
    if (!cell.image.isNull()) {
      // Centres the picture: one as wide as the canvas and half as high starts at x 0 and y
      // kThumbnailSize / 4.
      const QPoint at((kThumbnailSize - cell.image.width()) / 2, (kThumbnailSize - cell.image.height()) / 2);
      painter.drawImage(at, cell.image);
    }
    // A damaged photo keeps what of it decoded, crossed out.
    if (cell.state == CThumbnailGridUI::State::kDamaged) {
      painter.setPen(QPen(QColor(0xD0, 0x30, 0x30), 6));
      painter.drawLine(30, 30, kThumbnailSize - 30, kThumbnailSize - 30);
      painter.drawLine(kThumbnailSize - 30, 30, 30, kThumbnailSize - 30);
      const QRect band(0, kThumbnailSize - 22, kThumbnailSize, 22);
      painter.fillRect(band, QColor(0xD0, 0x30, 0x30));
      painter.setPen(Qt::white);
      painter.drawText(band, Qt::AlignCenter, ui::MessageText("MSG1319"));
    } else if (cell.state == CThumbnailGridUI::State::kTooLarge) {
      const QRect band(0, kThumbnailSize - 22, kThumbnailSize, 22);
      painter.fillRect(band, QColor(0x55, 0x5F, 0x6B));
      painter.setPen(Qt::white);
      painter.drawText(band, Qt::AlignCenter, ui::MessageText("MSG1390"));
    }
    return canvas;
  }
};

namespace {

// A JPEG whose last scan has no end marker after it was cut short: the decoder fills the rest
// with grey and says nothing.
bool IsCutShortJpeg(std::string_view bytes) {
  if (!bytes.starts_with("\xFF\xD8")) return false;
  // An embedded preview can carry its own end marker, so finding one somewhere is not enough. With
  // the last scan at offset 5000 and the last end marker at 3000, the picture counts as cut short.
  const std::size_t scan = bytes.rfind("\xFF\xDA");
  const std::size_t end = bytes.rfind("\xFF\xD9");
  return scan != std::string_view::npos && (end == std::string_view::npos || end < scan);
}

// The most pixels a picture may have to get a thumbnail. Other formats than JPEG are decoded whole
// and then scaled, so theirs is what kPictureAllocationLimitMiB holds at 32 bits a pixel. A JPEG
// decodes straight at an eighth of its size, but all its data is still read (some 0.4 Gpx a second):
// 256 Mpx, above any camera's photo, takes well under a second of a thumbnail thread.
constexpr qint64 kThumbnailPixels = 64'000'000;
constexpr qint64 kJpegThumbnailPixels = 256'000'000;

// A null image with tooLarge false means the bytes gave no usable picture; Work turns that into
// kDamaged.
struct Thumbnail {
  QImage image;
  bool tooLarge = false;
};

// Small and quick: JPEG decoders can decode straight at a fraction of the size.
Thumbnail DecodeThumbnail(const std::string& bytes) {
  // fromRawData does not copy, so bytes must outlive the buffer and the reader; both end with this
  // function.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(kPictureAllocationLimitMiB);
  // The size may be invalid for a format that does not tell it before decoding. The budget test
  // and the scaled read are then skipped, and the picture is scaled after reading instead.
  const QSize size = reader.size();
  const qint64 budget = reader.format() == "jpeg" ? kJpegThumbnailPixels : kThumbnailPixels;
  // A picture of 12000 x 10000 is 120 Mpx: within the budget as a JPEG, too large in another
  // format. The product is taken in 64 bits because two large int sides could overflow.
  if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > budget) return {{}, true};
  // The scaled size applies before the automatic rotation. As the bounds are square, a 4000 x 3000
  // photo scaled to full width and three quarters of the height still fits once turned.
  if (size.isValid() && (size.width() > kThumbnailSize || size.height() > kThumbnailSize))
    reader.setScaledSize(size.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio));
  QImage image = reader.read();
  // A failed read, or a side of at most 2 pixels after any scaling by the reader, gives the empty
  // result.
  if (image.isNull() || image.width() <= 2 || image.height() <= 2) return {};
  if (image.width() > kThumbnailSize || image.height() > kThumbnailSize)
    image = image.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), false};
}

}  // namespace

CThumbnailGridUI::CThumbnailGridUI(QWidget* parent) : QListView(parent), m_model(new CThumbnailModel()) {
  setObjectName(QStringLiteral("ThumbnailGrid"));
  ui::SetTextId(this, nullptr, "MSG1331");
  m_model->setParent(this);
  setModel(m_model);
  setViewMode(QListView::IconMode);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setIconSize(QSize(kThumbnailSize, kThumbnailSize));
  setGridSize(QSize(kThumbnailSize + 24, kThumbnailSize + 40));
  setWordWrap(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // m_tick is looked up at the time of the tick, so it can be set or replaced after construction.
  m_model->ticked = [this](std::size_t index, bool on) {
    if (m_tick) m_tick(index, on);
  };
  // Restarting a zero-interval single-shot timer merges a burst of scroll, resize and layout
  // events into one ScheduleVisible, run once control is back in the event loop.
  m_schedule.setSingleShot(true);
  m_schedule.setInterval(0);
  connect(&m_schedule, &QTimer::timeout, this, &CThumbnailGridUI::ScheduleVisible);
  m_readPump.setSingleShot(true);
  connect(&m_readPump, &QTimer::timeout, this, &CThumbnailGridUI::ReadNext);
  // Decoding a photo costs more than reading it: a few decoders keep up with one reader.
  const unsigned decoders = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  // Half the hardware threads, kept between 1 and 4: 4 give 2, 16 give 4, and an unknown count,
  // reported as 0, gives 1.
  for (unsigned i = 0; i < decoders; ++i) m_threads.emplace_back([this] { Work(); });
}

// The flag is set under the lock so that a worker about to wait cannot miss it. Joining waits for
// a job in progress, so no worker uses the grid's members once they are destroyed.
CThumbnailGridUI::~CThumbnailGridUI() {
  {
    std::lock_guard guard(m_lock);
    m_stop = true;
    m_jobs.clear();
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

// CachePath appends straight to the folder, hence the closing slash. An empty folder stays empty,
// which turns the disk cache off.
void CThumbnailGridUI::SetCacheFolder(const std::string& folder) {
  m_cacheFolder = folder;
  if (!m_cacheFolder.empty() && !m_cacheFolder.ends_with('/')) m_cacheFolder += '/';
}

// The reader is called from ReadNext on the grid's thread, so the window waits while it runs.
void CThumbnailGridUI::SetReader(ReadFunction reader) { m_reader = std::move(reader); }

void CThumbnailGridUI::SetRecords(std::vector<FoundFileRecord> records) {
  {
    std::lock_guard guard(m_lock);
    // A job a worker already holds keeps its old number: taken at generation 4, its result is
    // ignored once this makes it 5.
    ++m_generation;
    m_jobs.clear();
  }
  // These are row numbers of the old list. ScheduleVisible uses them as indexes into an array
  // sized for the new one, so they must not survive the change.
  m_toRead.clear();
  m_done = 0;
  m_model->Reset(std::move(records));
  setAccessibleDescription(m_model->cells.empty() ? ui::MessageText("MSG1332") : QString());
  m_schedule.start();
}

void CThumbnailGridUI::SetTicked(std::size_t index, bool ticked) {
  if (index >= m_model->cells.size()) return;
  m_model->cells[index].ticked = ticked;
  const QModelIndex at = m_model->index(static_cast<int>(index));
  emit m_model->dataChanged(at, at, {Qt::CheckStateRole});
}

void CThumbnailGridUI::SetTicks(const std::vector<bool>& ticks) {
  // A list of another length than the cells is cut to the shorter: 5 ticks for 3 cells set 3. One
  // dataChanged then covers the whole range.
  const std::size_t count = std::min(ticks.size(), m_model->cells.size());
  for (std::size_t i = 0; i < count; ++i) m_model->cells[i].ticked = ticks[i];
  if (count > 0) emit m_model->dataChanged(m_model->index(0), m_model->index(static_cast<int>(count) - 1), {Qt::CheckStateRole});
}

bool CThumbnailGridUI::IsTicked(std::size_t index) const {
  return index < m_model->cells.size() && m_model->cells[index].ticked;
}

CThumbnailGridUI::State CThumbnailGridUI::ThumbnailState(std::size_t index) const {
  return index < m_model->cells.size() ? m_model->cells[index].state : State::kPending;
}

bool CThumbnailGridUI::HasPicture(std::size_t index) const {
  return index < m_model->cells.size() && !m_model->cells[index].image.isNull();
}

std::size_t CThumbnailGridUI::Count() const { return m_model->cells.size(); }

// The name is built from the record's numbers and not its file name, so it needs no escaping. Size
// and sector are in hex: 4096 and 255 end it with "-1000-ff.png". Work adds its marker suffixes to
// this path and takes an empty one as no cache.
std::string CThumbnailGridUI::CachePath(const FoundFileRecord& record) const {
  if (m_cacheFolder.empty()) return {};
  char name[128];
  std::snprintf(name, sizeof name, "thumb-%04x-%u-%u-%u-%llx-%llx.png", record.volumeId, static_cast<unsigned>(record.engineKind),
                record.recordId, record.ownKey, static_cast<unsigned long long>(record.size),
                static_cast<unsigned long long>(record.entrySector));
  return m_cacheFolder + "thumbnails/" + name;
}

std::vector<std::size_t> CThumbnailGridUI::VisibleOrder() const {
  std::vector<std::pair<long long, std::size_t>> visible;
  const QRect view = viewport()->rect();
  const QPoint middle = view.center();
  // Cells flow left to right, top to bottom: the first one in view is found by bisection on the
  // cells' bottoms, and the walk ends at the first cell below the view.
  const int count = static_cast<int>(m_model->cells.size());
  int low = 0, high = count;
  // With 8 cells in rows of 3 and the first row above the view: mid 4 is in view, so high is 4;
  // mid 2 is above, so low is 3; mid 3 is in view, so high is 3 and the walk starts at cell 3.
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (visualRect(m_model->index(mid)).bottom() < view.top()) low = mid + 1;
    else high = mid;
  }
  for (int row = low; row < count; ++row) {
    const QRect cell = visualRect(m_model->index(row));
    if (cell.top() > view.bottom()) break;
    if (!cell.intersects(view)) continue;
    const QPoint d = cell.center() - middle;
    // The squared distance sorts like the distance itself and needs no root: an offset of 30 and
    // 40 gives 2500. Equal distances fall back to the lower row, the second part of the pair.
    visible.emplace_back(static_cast<long long>(d.x()) * d.x() + static_cast<long long>(d.y()) * d.y(),
                         static_cast<std::size_t>(row));
  }
  std::stable_sort(visible.begin(), visible.end());
  std::vector<std::size_t> order;
  order.reserve(visible.size());
  for (const auto& v : visible) order.push_back(v.second);
  return order;
}

// Rebuilds both queues for the present view. Pending reads are taken out and marked first, then
// the visible cells go back in by distance from the middle, so after a scroll the newly visible
// ones are not stuck behind old requests.
void CThumbnailGridUI::ScheduleVisible() {
  const std::vector<std::size_t> visible = VisibleOrder();
  std::vector<std::uint8_t> waitingRead(m_model->cells.size(), 0);
  for (const std::size_t index : m_toRead) waitingRead[index] = 1;
  m_toRead.clear();
  {
    std::lock_guard guard(m_lock);
    // What scrolled out of view is no longer wanted; bytes already read are still decoded.
    std::deque<Job> kept;
    for (Job& job : m_jobs) {
      // Dropping a lookup must also clear asked, or the cell would stay blank when it scrolls back
      // into view.
      if (job.read) kept.push_back(std::move(job));
      else m_model->cells[job.index].asked = false;
    }
    m_jobs = std::move(kept);
    for (std::size_t index = 0; index < waitingRead.size(); ++index) {
      if (waitingRead[index] != 0) m_model->cells[index].asked = false;
    }
    for (const std::size_t index : visible) {
      auto& cell = m_model->cells[index];
      // A cell whose lookup a worker has already taken is in neither queue but still has asked
      // set, so it is left alone here.
      if (cell.state != State::kPending || cell.asked) continue;
      cell.asked = true;
      if (waitingRead[index] != 0) {
        m_toRead.push_back(index);  // the cache was asked already
        continue;
      }
      Job job;
      job.index = index;
      job.generation = m_generation;
      job.record = cell.record;
      job.cachePath = CachePath(cell.record);
      m_jobs.push_back(std::move(job));
    }
  }
  m_wake.notify_one();
  if (!m_toRead.empty()) m_readPump.start(0);
}

// Runs on the grid's thread after a cache miss. The generation is tested first, since the index
// means nothing in another list.
void CThumbnailGridUI::NeedsRead(std::uint64_t generation, std::size_t index) {
  {
    std::lock_guard guard(m_lock);
    if (generation != m_generation) return;
  }
  if (index >= m_model->cells.size() || !m_model->cells[index].asked) return;
  m_toRead.push_back(index);
  // A pump that is already running is left as it is, so the 50 ms wait under a modal window is not
  // cut short from here.
  if (!m_readPump.isActive()) m_readPump.start(0);
}

// Reads one file per timeout, then restarts the timer, so input and painting get their turn
// between reads.
void CThumbnailGridUI::ReadNext() {
  if (m_toRead.empty()) return;
  // The preview and recovery use the engine from their own threads under a modal window.
  if (QApplication::activeModalWidget() != nullptr) {
    m_readPump.start(50);
    return;
  }
  const std::size_t index = m_toRead.front();
  m_toRead.pop_front();
  if (index < m_model->cells.size() && m_model->cells[index].state == State::kPending) {
    const auto& cell = m_model->cells[index];
    Job job;
    job.index = index;
    job.record = cell.record;
    job.cachePath = CachePath(cell.record);
    job.read = true;
    ++m_reads;
    // Having no reader counts as a failed read. The job is queued all the same, so the cell ends
    // up damaged instead of pending for ever.
    job.readFailed = !(m_reader && m_reader(job.record, job.bytes));
    {
      std::lock_guard guard(m_lock);
      job.generation = m_generation;
      // Goes ahead of the cache lookups, so the file's bytes are decoded and released soon.
      m_jobs.push_front(std::move(job));
    }
    m_wake.notify_one();
  }
  if (!m_toRead.empty()) m_readPump.start(0);
}

void CThumbnailGridUI::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock guard(m_lock);
      // The condition covers jobs queued before the wait began as well as spurious wakeups. The
      // job is then moved out, so decoding and disk work run without the lock.
      m_wake.wait(guard, [this] { return m_stop || !m_jobs.empty(); });
      if (m_stop) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    const std::string& cache = job.cachePath;
    QImage image;
    State state = State::kShown;
    if (!job.read) {
      const bool marked = !cache.empty() && QFile::exists(QString::fromStdString(cache + ".damaged"));
      const bool tooLarge = !cache.empty() && QFile::exists(QString::fromStdString(cache + ".toolarge"));
      // The picture is loaded even beside a ".damaged" marker, because the part that decoded was
      // saved too. A marker without a picture still settles the state and spares another read.
      const bool loaded = !cache.empty() && image.load(QString::fromStdString(cache), "PNG");
      state = tooLarge ? State::kTooLarge : marked ? State::kDamaged : State::kShown;
      if (!marked && !tooLarge && !loaded) {
        QMetaObject::invokeMethod(
            this, [this, generation = job.generation, index = job.index] { NeedsRead(generation, index); },
            Qt::QueuedConnection);
        continue;
      }
    } else {
      Thumbnail thumbnail;
      if (!job.readFailed) thumbnail = DecodeThumbnail(job.bytes);
      image = std::move(thumbnail.image);
      // The size verdict comes first, as its image is null too and would otherwise read as
      // damaged. A cut-short JPEG is damaged even though it has an image.
      state = thumbnail.tooLarge                             ? State::kTooLarge
              : image.isNull() || IsCutShortJpeg(job.bytes) ? State::kDamaged
                                                             : State::kShown;
      // A read that failed may work another time; only what the bytes showed is kept.
      if (!cache.empty() && !job.readFailed) {
        // Cuts the file name off, so "/s/thumbnails/x.png" gives "/s/thumbnails". Just that last
        // level is created; if it exists already, mkdir fails without effect.
        const std::string folder = cache.substr(0, cache.rfind('/'));
        ::mkdir(folder.c_str(), 0700);
        // Opening for writing creates an empty file, and its existence is the whole message for
        // later lookups.
        if (state == State::kDamaged) QFile(QString::fromStdString(cache + ".damaged")).open(QIODevice::WriteOnly);
        if (state == State::kTooLarge) QFile(QString::fromStdString(cache + ".toolarge")).open(QIODevice::WriteOnly);
        if (!image.isNull()) image.save(QString::fromStdString(cache), "PNG");
      }
    }
    // The call is queued to the grid's thread, where the model may be changed. The captured QImage
    // shares its pixels, so passing it on is cheap.
    QMetaObject::invokeMethod(
        this, [this, generation = job.generation, index = job.index, image, state] { Deliver(generation, index, image, state); },
        Qt::QueuedConnection);
  }
}

void CThumbnailGridUI::Deliver(std::uint64_t generation, std::size_t index, QImage image, State state) {
  {
    std::lock_guard guard(m_lock);
    if (generation != m_generation) return;
  }
  if (index >= m_model->cells.size()) return;
  auto& cell = m_model->cells[index];
  // Counted on leaving pending, so a second delivery to the same cell does not count twice.
  if (cell.state == State::kPending) ++m_done;
  cell.image = std::move(image);
  cell.state = state;
  const QModelIndex at = m_model->index(static_cast<int>(index));
  emit m_model->dataChanged(at, at);
  emit ThumbnailReady(static_cast<int>(index));
  bool idle = false;
  {
    std::lock_guard guard(m_lock);
    idle = m_jobs.empty();
  }
  // A cell still in view and not yet asked for is picked up by this pass.
  if (idle) m_schedule.start();  // the view may have settled since the last request
}

// The base class paints first, then the notice for an empty list goes over it. The painter must
// open on the viewport, which is what a scroll area's paint event draws on.
void CThumbnailGridUI::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  if (!m_model->cells.empty()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(viewport()->rect(), Qt::AlignCenter, ui::MessageText("MSG1332"));
}

// Cell positions are settled by the base call, and VisibleOrder depends on them, so the scheduling
// follows it.
void CThumbnailGridUI::doItemsLayout() {
  QListView::doItemsLayout();
  m_schedule.start();
}

void CThumbnailGridUI::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  m_schedule.start();
}

void CThumbnailGridUI::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  m_schedule.start();
}

}  // namespace palisade::preview
