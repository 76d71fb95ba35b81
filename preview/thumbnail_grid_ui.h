#pragma once
// The "Thumbnails" view of the found photos: a grid of small pictures with a tick box each.
// Pictures are read and decoded on a worker thread, only for the cells in view and those nearest
// the middle of the view first, and kept as small PNG files in a cache folder the caller names
// (the scan's folder), so that a reopened scan shows them at once. A photo that does not decode
// is marked damaged.

#include <QImage>
#include <QListView>
#include <QTimer>

#include <atomic>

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
  // Reads a found file's bytes (on the worker thread; the caller keeps its engine to one thread).
  using ReadFunction = std::function<bool(const FoundFileRecord& record, std::string& bytes)>;
  // Told when the user ticks or unticks a cell.
  using TickFunction = std::function<void(std::size_t index, bool ticked)>;
  enum class State { kPending, kShown, kDamaged };

  explicit CThumbnailGridUI(QWidget* parent = nullptr);
  ~CThumbnailGridUI() override;

  void SetCacheFolder(const std::string& folder);
  void SetReader(ReadFunction reader);
  void SetTickCallback(TickFunction tick) { m_tick = std::move(tick); }
  void SetRecords(std::vector<FoundFileRecord> records);
  void SetTicked(std::size_t index, bool ticked);
  [[nodiscard]] bool IsTicked(std::size_t index) const;
  [[nodiscard]] State ThumbnailState(std::size_t index) const;
  [[nodiscard]] std::size_t Count() const;
  // Files read through the reader so far (cache hits are not counted).
  [[nodiscard]] int ReadCount() const { return m_reads; }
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
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Job {
    std::size_t index;
    std::uint64_t generation;
    FoundFileRecord record;
  };
  void ScheduleVisible();
  void Work();
  void Deliver(std::uint64_t generation, std::size_t index, QImage image, bool damaged);

  CThumbnailModel* m_model;
  std::string m_cacheFolder;
  ReadFunction m_reader;
  TickFunction m_tick;
  QTimer m_schedule;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  std::uint64_t m_generation = 0;
  bool m_stop = false;
  std::atomic<int> m_reads = 0;
};

}  // namespace palisade::preview
