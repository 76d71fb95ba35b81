#pragma once
// Reads the next piece of the professional pass on a helper thread while the current one is
// examined. Only reading moves to that thread: the engines still see every piece on the caller's
// thread, in order. A guess that turns out wrong (the carver skipped further) is dropped.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "storage/disk_reader.h"

namespace palisade::ntfs {

class ReadAhead {
 public:
  // pieceBytes: the largest piece asked for (a multiple of bytesPerSector).
  ReadAhead(DiskReader& reader, std::uint32_t bytesPerSector, std::uint32_t pieceBytes);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The piece of count sectors at absolute sector first, as ReadSectors gives it (its code and the
  // whole sectors read). bytes stays valid until the next Take.
  [[nodiscard]] std::int32_t Take(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t>& bytes,
                                  std::uint32_t& sectorsRead);
  // Starts reading the piece that will probably be asked for next, into the buffer Take did not
  // just hand out.
  void Prefetch(std::uint64_t first, std::uint32_t count);

 private:
  struct Job {
    std::uint64_t first = 0;
    std::uint32_t count = 0;
    std::int32_t rc = 0;
    std::uint32_t got = 0;
    bool pending = false;  // asked for, not finished
    bool ready = false;    // finished, not yet taken
  };
  void Worker();
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  DiskReader& m_reader;
  std::uint32_t m_bytesPerSector;
  std::vector<std::uint8_t> m_buffers[2];
  int m_current = 0;  // the buffer Take handed out last
  Job m_job;          // always fills the other buffer
  int m_jobBuffer = 1;
  bool m_stop = false;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::thread m_thread;
};

}  // namespace palisade::ntfs
