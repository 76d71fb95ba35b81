#pragma once
// Reading ahead of the professional pass: worker threads read the next windows of the sectors the
// pass will visit, in the order it visits them, and classify every sector of them with the
// stateless tests (ISectorClassifier). The pass, which keeps all the state, takes its pieces from
// the windows in order. A few windows are in flight at a time, so memory stays bounded.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "engine/pass/sector_search.h"
#include "storage/disk_reader.h"

namespace palisade::pass {

class SectorReadAhead {
 public:
  // The next range of absolute sectors the pass reads (length 0: none left). Called on the
  // pass's thread only.
  using NextRange = std::function<void(std::uint64_t& first, std::uint64_t& length)>;

  // reader: the medium (its source must take reads from several threads). makeClassifier is
  // called once per worker, on this thread.
  SectorReadAhead(DiskReader& reader, std::uint32_t bytesPerSector, unsigned workers,
                  const std::function<std::unique_ptr<ISectorClassifier>()>& makeClassifier, NextRange nextRange);
  ~SectorReadAhead();
  SectorReadAhead(const SectorReadAhead&) = delete;
  SectorReadAhead& operator=(const SectorReadAhead&) = delete;

  struct Piece {
    std::span<const std::uint8_t> bytes;
    std::span<const std::uint8_t> marks;
  };
  // The bytes and marks of `count` sectors from absolute sector `first`, valid until the next
  // call. False when the windows do not hold them all (a read that failed or came short, or a
  // place off the pass's ranges): the pass then reads and tests that piece itself. Windows before
  // `first` are let go.
  [[nodiscard]] bool Take(std::uint64_t first, std::uint32_t count, Piece& piece);

  // The marks of sectors [first, first + count) where one ready window holds them all, in place
  // (valid until the next Take); empty otherwise. For the pass's thread only.
  [[nodiscard]] std::span<const std::uint8_t> HeldMarks(std::uint64_t first, std::uint32_t count);

  // The length a worker worked out for a file starting at absolute sector `sector`, where a ready
  // window holds that sector and its worker sized a file there. For the pass's thread only.
  [[nodiscard]] bool HeldSize(std::uint64_t sector, carving::SizedAhead& answer);

  // Bytes of every window in flight (what the read-ahead costs in memory, marks aside).
  [[nodiscard]] std::size_t WindowBytes() const;

  // The medium as the pass's own reads should see it (the carver sizing a file, a record read
  // again): bytes the windows already hold are copied from there, the rest read from the medium.
  // For the pass's thread only, while this object lives.
  [[nodiscard]] DiskReader& CachedReader() { return m_cached; }

 private:
  struct Window {
    std::uint64_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t valid = 0;  // sectors read and classified
    bool ready = false;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> marks;
    std::vector<carving::SizedAhead> sized;  // in sector order
  };
  class CachedSource;
  void Work(std::unique_ptr<ISectorClassifier> classifier);
  // Copies what a ready window holds of bytes [offset, offset + count); 0 when none holds offset.
  [[nodiscard]] std::size_t CopyHeld(std::uint64_t offset, void* buffer, std::size_t count);
  // The ready window that holds `sector`, or null; the lock is held by the caller.
  [[nodiscard]] const Window* ReadyWindowHolding(std::uint64_t sector) const;
  // What a ready window holds of bytes [offset, offset + count), in place; empty when none holds offset.
  [[nodiscard]] std::span<const std::uint8_t> ViewHeld(std::uint64_t offset, std::size_t count);
  // Queues windows into the free slots, from the schedule position on.
  void Schedule(std::unique_lock<std::mutex>& lock);
  // Moves the schedule position to `sector` when it lies behind it (the pass jumped ahead).
  void CatchUp(std::uint64_t sector);
  void Release(std::size_t slot);
  void WaitReady(std::unique_lock<std::mutex>& lock, const Window& w);

  DiskReader& m_reader;
  std::uint32_t m_bytesPerSector;
  std::uint32_t m_windowSectors;
  NextRange m_nextRange;
  std::uint64_t m_rangeFirst = 0;  // the schedule position: the next sector to queue
  std::uint64_t m_rangeLeft = 0;   // sectors left in its range
  bool m_rangesEnded = false;

  static constexpr std::size_t kNoWindow = static_cast<std::size_t>(-1);
  std::vector<Window> m_windows;
  std::size_t m_held = kNoWindow;  // the ready window the last piece came from (pass thread only)
  std::deque<std::size_t> m_inOrder;  // queued windows, in the pass's order (pass thread only)
  std::vector<std::size_t> m_free;
  std::deque<std::size_t> m_jobs;  // windows no worker has taken yet
  std::mutex m_mutex;
  std::condition_variable m_jobReady;
  std::condition_variable m_windowReady;
  bool m_stop = false;
  std::atomic<std::size_t> m_jobCount{0};
  std::atomic<unsigned> m_spinning{0};  // workers spinning before they sleep
  std::atomic<std::uint64_t> m_readyCount{0};
  std::vector<std::uint8_t> m_joined;  // a piece across two windows
  std::vector<std::uint8_t> m_joinedMarks;
  DiskReader m_cached;
  std::vector<std::thread> m_threads;
};

}  // namespace palisade::pass
