#include "engine/pass/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/error_codes.h"

namespace palisade::pass {

namespace {
// 1 MiB windows, at most 16 MiB of them in flight: enough to keep the workers busy while the pass
// consumes, and each hand-over (a lock and a wake-up on both sides) is paid once per sixteen 64 KiB
// pieces. Half that size paid a tenth more time on images packed with files, where the pass moves
// fast; since the workers also size the files their windows start, a window takes them longer than
// the pass, and half as many in flight left the pass waiting for the oldest a sixth of the time.
constexpr std::uint32_t kWindowBytes = 1024 * 1024;
constexpr std::size_t kMostWindowBytes = 16 * 1024 * 1024;
}  // namespace

// Reads through the windows first, then the medium.
class SectorReadAhead::CachedSource final : public ByteSource {
 public:
  CachedSource(SectorReadAhead& owner, ByteSource* medium) : m_owner(owner), m_medium(medium) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    got = m_owner.CopyHeld(offset, buffer, count);
    if (got != 0) return kErrorSuccess;
    return m_medium != nullptr ? m_medium->ReadAt(offset, buffer, count, got) : kErrorInvalidHandle;
  }
  std::int32_t Size(std::uint64_t& bytes) override {
    bytes = 0;
    return m_medium != nullptr ? m_medium->Size(bytes) : kErrorInvalidHandle;
  }
  // A ready window is not changed until the pass takes a piece past it, which it does not do while
  // it looks at these bytes (carving happens between two takes).
  std::span<const std::uint8_t> View(std::uint64_t offset, std::size_t count) override {
    return m_owner.ViewHeld(offset, count);
  }

 private:
  SectorReadAhead& m_owner;
  ByteSource* m_medium;
};

SectorReadAhead::SectorReadAhead(DiskReader& reader, std::uint32_t bytesPerSector, unsigned workers,
                                 const std::function<std::unique_ptr<ISectorClassifier>()>& makeClassifier,
                                 NextRange nextRange)
    : m_reader(reader),
      m_bytesPerSector(std::max<std::uint32_t>(bytesPerSector, 1)),
      m_windowSectors(std::max<std::uint32_t>(kWindowBytes / m_bytesPerSector, 1)),
      m_nextRange(std::move(nextRange)) {
  workers = std::max(workers, 1u);
  const std::size_t windowBytes = static_cast<std::size_t>(m_windowSectors) * m_bytesPerSector;
  const std::size_t count = std::clamp<std::size_t>(2 * static_cast<std::size_t>(workers), 2,
                                                    std::max<std::size_t>(kMostWindowBytes / windowBytes, 2));
  m_windows.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    m_windows[i].bytes.resize(windowBytes);
    m_windows[i].marks.resize(m_windowSectors);
    m_free.push_back(count - 1 - i);
  }
  // Room for the largest piece the pass takes, so that joining two windows allocates nothing.
  m_joined.reserve(kReadPieceBytes);
  m_joinedMarks.reserve(kReadPieceBytes / m_bytesPerSector + 1);
  try {
    for (unsigned i = 0; i < workers; ++i) {
      std::unique_ptr<ISectorClassifier> classifier = makeClassifier();
      if (!classifier) break;
      m_threads.emplace_back([this, c = std::move(classifier)]() mutable { Work(std::move(c)); });
    }
  } catch (const std::exception&) {
    // No more threads to be had: the ones running do the work (with none, the pass does it all).
  }
  m_cached.handle = std::make_unique<CachedSource>(*this, reader.handle.get());
  m_cached.totalSectors = reader.totalSectors;
  std::unique_lock lock(m_mutex);
  if (!m_threads.empty()) Schedule(lock);
}

std::size_t SectorReadAhead::CopyHeld(std::uint64_t offset, void* buffer, std::size_t count) {
  const std::span<const std::uint8_t> held = ViewHeld(offset, count);
  if (!held.empty()) std::memcpy(buffer, held.data(), held.size());
  return held.size();
}

const SectorReadAhead::Window* SectorReadAhead::ReadyWindowHolding(std::uint64_t sector) const {
  for (const std::size_t slot : m_inOrder) {
    const Window& w = m_windows[slot];
    if (w.ready && sector >= w.first && sector - w.first < w.valid) return &w;
  }
  return nullptr;
}

std::span<const std::uint8_t> SectorReadAhead::ViewHeld(std::uint64_t offset, std::size_t count) {
  std::lock_guard lock(m_mutex);
  const Window* w = ReadyWindowHolding(offset / m_bytesPerSector);
  if (w == nullptr) return {};
  const std::uint64_t from = offset - w->first * m_bytesPerSector;
  const std::uint64_t held = static_cast<std::uint64_t>(w->valid) * m_bytesPerSector - from;
  return {w->bytes.data() + from, static_cast<std::size_t>(std::min<std::uint64_t>(held, count))};
}

std::span<const std::uint8_t> SectorReadAhead::HeldMarks(std::uint64_t first, std::uint32_t count) {
  std::lock_guard lock(m_mutex);
  const Window* w = ReadyWindowHolding(first);
  if (w == nullptr || first - w->first + count > w->valid) return {};
  return {w->marks.data() + (first - w->first), count};
}

bool SectorReadAhead::HeldSize(std::uint64_t sector, carving::SizedAhead& answer) {
  std::lock_guard lock(m_mutex);
  const Window* w = ReadyWindowHolding(sector);
  if (w == nullptr) return false;
  const auto at = std::lower_bound(w->sized.begin(), w->sized.end(), sector,
                                   [](const carving::SizedAhead& a, std::uint64_t s) { return a.unit < s; });
  if (at == w->sized.end() || at->unit != sector) return false;
  answer = *at;
  return true;
}

SectorReadAhead::~SectorReadAhead() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_jobReady.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

std::size_t SectorReadAhead::WindowBytes() const {
  return m_windows.size() * static_cast<std::size_t>(m_windowSectors) * m_bytesPerSector;
}

void SectorReadAhead::Work(std::unique_ptr<ISectorClassifier> classifier) {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock lock(m_mutex);
      if (m_jobs.empty() && !m_stop) {
        // A moment's spinning first: on a busy machine a worker put to sleep comes back late. While
        // one spins, the pass queues without waking anyone.
        m_spinning.fetch_add(1, std::memory_order_acq_rel);
        lock.unlock();
        for (int i = 0; i < 2000 && m_jobCount.load(std::memory_order_acquire) == 0; ++i) std::this_thread::yield();
        lock.lock();
        m_spinning.fetch_sub(1, std::memory_order_acq_rel);
      }
      m_jobReady.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
      if (m_stop) return;
      slot = m_jobs.front();
      m_jobs.pop_front();
      m_jobCount.fetch_sub(1, std::memory_order_release);
      // Jobs left: the next worker is woken from here, not by the pass.
      if (!m_jobs.empty()) m_jobReady.notify_one();
    }
    Window& w = m_windows[slot];
    w.sized.clear();
    std::uint32_t valid = 0;
    // A read that fails or comes short ends the window there: the pass reads what lies beyond
    // itself, piece by piece, as it would without read-ahead.
    std::uint32_t got = 0;
    (void)ReadSectors(m_reader, w.first, w.count, m_bytesPerSector, w.bytes.data(), got);
    classifier->Hold(std::span<const std::uint8_t>(w.bytes.data(), static_cast<std::size_t>(got) * m_bytesPerSector),
                     w.first);
    try {
      for (; valid < got; ++valid) {
        const std::span<const std::uint8_t> bytes(w.bytes.data() + static_cast<std::size_t>(valid) * m_bytesPerSector,
                                                  m_bytesPerSector);
        w.marks[valid] = classifier->Classify(bytes, w.first + valid);
      }
    } catch (const std::exception&) {
      // The sectors from the one that failed on are left to the pass.
    }
    try {
      classifier->SizeHeaders(std::span<const std::uint8_t>(w.marks.data(), valid), w.sized);
    } catch (const std::exception&) {
      w.sized.clear();  // the carver sizes them all
    }
    classifier->Hold({}, 0);
    {
      std::lock_guard lock(m_mutex);
      w.valid = valid;
      w.ready = true;
      m_readyCount.fetch_add(1, std::memory_order_release);
    }
    m_windowReady.notify_one();  // only the pass waits for windows
  }
}

void SectorReadAhead::Schedule(std::unique_lock<std::mutex>& /*lock*/) {
  bool queued = false;
  while (!m_free.empty() && !m_rangesEnded) {
    if (m_rangeLeft == 0) {
      m_nextRange(m_rangeFirst, m_rangeLeft);
      if (m_rangeLeft == 0) {
        m_rangesEnded = true;
        break;
      }
    }
    const std::size_t slot = m_free.back();
    m_free.pop_back();
    Window& w = m_windows[slot];
    w.first = m_rangeFirst;
    w.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_windowSectors, m_rangeLeft));
    w.valid = 0;
    w.ready = false;
    m_rangeFirst += w.count;
    m_rangeLeft -= w.count;
    m_inOrder.push_back(slot);
    m_jobs.push_back(slot);
    m_jobCount.fetch_add(1, std::memory_order_release);
    queued = true;
  }
  // One wake-up at most, and none while a worker spins: it takes the job (under the lock this
  // thread holds), and each worker that takes one wakes the next while more are queued.
  if (queued && m_spinning.load(std::memory_order_acquire) == 0) m_jobReady.notify_one();
}

void SectorReadAhead::CatchUp(std::uint64_t sector) {
  while (!m_rangesEnded) {
    if (sector < m_rangeFirst) return;  // not on the ranges ahead: left to the pass
    if (sector - m_rangeFirst < m_rangeLeft) {
      m_rangeLeft -= sector - m_rangeFirst;
      m_rangeFirst = sector;
      return;
    }
    m_nextRange(m_rangeFirst, m_rangeLeft);
    if (m_rangeLeft == 0) m_rangesEnded = true;
  }
}

void SectorReadAhead::Release(std::size_t slot) { m_free.push_back(slot); }

void SectorReadAhead::WaitReady(std::unique_lock<std::mutex>& lock, const Window& w) {
  if (w.ready) return;
  // Spinning a moment before sleeping: on a busy machine a sleeping thread is woken late.
  const std::uint64_t seen = m_readyCount.load(std::memory_order_acquire);
  lock.unlock();
  for (int i = 0; i < 2000 && m_readyCount.load(std::memory_order_acquire) == seen; ++i) std::this_thread::yield();
  lock.lock();
  m_windowReady.wait(lock, [&w] { return w.ready; });
}

bool SectorReadAhead::Take(std::uint64_t first, std::uint32_t count, Piece& piece) {
  if (m_threads.empty() || count == 0) return false;
  const std::size_t bps = m_bytesPerSector;
  // Most pieces lie in the window the last one came from, which no worker touches until this
  // thread lets it go: no lock is needed for them.
  if (m_held != kNoWindow) {
    const Window& w = m_windows[m_held];
    if (first >= w.first && first - w.first + count <= w.valid) {
      const std::uint64_t at = first - w.first;
      piece.bytes = std::span<const std::uint8_t>(w.bytes.data() + at * bps, static_cast<std::size_t>(count) * bps);
      piece.marks = std::span<const std::uint8_t>(w.marks.data() + at, count);
      return true;
    }
  }
  std::unique_lock lock(m_mutex);
  m_held = kNoWindow;
  // Windows wholly behind the pass go: the pass moved past them (or carved across them).
  while (!m_inOrder.empty()) {
    const std::size_t slot = m_inOrder.front();
    Window& w = m_windows[slot];
    if (w.first + w.count > first) break;
    const auto job = std::find(m_jobs.begin(), m_jobs.end(), slot);
    if (job != m_jobs.end()) {
      m_jobs.erase(job);
      m_jobCount.fetch_sub(1, std::memory_order_release);
    } else {
      m_windowReady.wait(lock, [&w] { return w.ready; });
    }
    m_inOrder.pop_front();
    Release(slot);
  }
  if (m_inOrder.empty()) CatchUp(first);
  Schedule(lock);
  if (m_inOrder.empty()) return false;
  Window& front = m_windows[m_inOrder.front()];
  if (first < front.first) return false;
  WaitReady(lock, front);
  const std::uint64_t at = first - front.first;
  m_held = m_inOrder.front();
  if (at + count <= front.valid) {
    piece.bytes = std::span<const std::uint8_t>(front.bytes.data() + at * bps, static_cast<std::size_t>(count) * bps);
    piece.marks = std::span<const std::uint8_t>(front.marks.data() + at, count);
    return true;
  }
  // Across into the next window of the same range: the two parts are joined.
  if (front.valid != front.count || m_inOrder.size() < 2 || static_cast<std::size_t>(count) * bps > m_joined.capacity()) {
    return false;
  }
  Window& next = m_windows[m_inOrder[1]];
  if (next.first != front.first + front.count) return false;
  WaitReady(lock, next);
  const std::uint64_t head = front.count - at;
  if (count - head > next.valid) return false;
  m_joined.resize(static_cast<std::size_t>(count) * bps);
  m_joinedMarks.resize(count);
  std::memcpy(m_joined.data(), front.bytes.data() + at * bps, head * bps);
  std::memcpy(m_joined.data() + head * bps, next.bytes.data(), (count - head) * bps);
  std::memcpy(m_joinedMarks.data(), front.marks.data() + at, head);
  std::memcpy(m_joinedMarks.data() + head, next.marks.data(), count - head);
  piece.bytes = m_joined;
  piece.marks = m_joinedMarks;
  return true;
}

}  // namespace palisade::pass
