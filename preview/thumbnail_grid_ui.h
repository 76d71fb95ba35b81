#pragma once
// The "Thumbnails" view of the found photos: a grid of small pictures with a tick box each.
// Only the cells in view are asked for, those nearest the middle of the view first. Worker
// threads look each one up in a cache folder the caller names (the scan's folder) and decodes and
// caches what it had to read, so that a reopened scan shows them at once. The bytes themselves are
// read on the GUI thread, one file per turn of the event loop and never while a modal window
// runs: a scan's engine serves one thread at a time, and its other users (the preview, recovery)
// run under such a window. A photo that does not decode, or a JPEG cut short, is marked damaged
// (what of it decoded stays visible under the mark).

#include <QImage>
#include <QListView>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/found_file_record.h"

namespace palisade::preview {

inline constexpr int kThumbnailSize = 128;

class CThumbnailModel;

class CThumbnailGridUI : public QListView {
  Q_OBJECT
 public:
  // Reads a found file's bytes (on the GUI thread, see above).
  using ReadFunction = std::function<bool(const FoundFileRecord& record, std::string& bytes)>;
  // Told when the user ticks or unticks a cell.
  using TickFunction = std::function<void(std::size_t index, bool ticked)>;
  enum class State { kPending, kShown, kDamaged, kTooLarge };

  explicit CThumbnailGridUI(QWidget* parent = nullptr);
  ~CThumbnailGridUI() override;

  void SetCacheFolder(const std::string& folder);
  void SetReader(ReadFunction reader);
  void SetTickCallback(TickFunction tick) { m_tick = std::move(tick); }
  void SetRecords(std::vector<FoundFileRecord> records);
  void SetTicked(std::size_t index, bool ticked);
  // Every cell's tick at once (ticks[i] for cell i), repainted in one go.
  void SetTicks(const std::vector<bool>& ticks);
  [[nodiscard]] bool IsTicked(std::size_t index) const;
  [[nodiscard]] State ThumbnailState(std::size_t index) const;
  // Whether the cell has a picture (a damaged one may have part of one).
  [[nodiscard]] bool HasPicture(std::size_t index) const;
  [[nodiscard]] std::size_t Count() const;
  // Files read through the reader so far (cache hits are not counted).
  [[nodiscard]] int ReadCount() const { return m_reads; }
  // Cells whose picture (or damage mark) is in: shown, damaged or too large.
  [[nodiscard]] std::size_t DoneCount() const { return m_done; }
  // The cells in view now, in the order they are asked for.
  [[nodiscard]] std::vector<std::size_t> VisibleOrder() const;
  // The cache file of a record.
  [[nodiscard]] std::string CachePath(const FoundFileRecord& record) const;
  // Each new layout asks for the cells it brings into view.
  void doItemsLayout() override;

 signals:
  void ThumbnailReady(int index);

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Job {
    std::size_t index = 0;
    std::uint64_t generation = 0;
    FoundFileRecord record{};
    bool read = false;       // the bytes were read: decode them (else look the cache up)
    bool readFailed = false;  // the read itself failed: damaged, and nothing cached
    std::string cachePath;
    std::string bytes;
  };
  void ScheduleVisible();
  void Work();
  void ReadNext();
  void Deliver(std::uint64_t generation, std::size_t index, QImage image, State state);
  void NeedsRead(std::uint64_t generation, std::size_t index);

  CThumbnailModel* m_model;
  std::string m_cacheFolder;
  ReadFunction m_reader;
  TickFunction m_tick;
  QTimer m_schedule;
  QTimer m_readPump;
  std::deque<std::size_t> m_toRead;  // cells the cache did not have, nearest the middle first
  std::vector<std::thread> m_threads;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  std::uint64_t m_generation = 0;
  bool m_stop = false;
  int m_reads = 0;
  std::size_t m_done = 0;
};

}  // namespace palisade::preview
