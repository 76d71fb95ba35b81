/*
 * Two buffers alternate between the caller and one worker thread: while the caller works in the
 * buffer Take returned, Prefetch lets the worker fill the other. Take hands over that result when
 * sector and count match, and otherwise reads on the calling thread. Both calls first wait until
 * no job is pending, so the two threads do not read at the same time. Take and Prefetch belong on
 * a single thread.
 */
#include "engine/ntfs/read_ahead.h"

namespace palisade::ntfs {

ReadAhead::ReadAhead(DiskReader& reader, std::uint32_t bytesPerSector, std::uint32_t pieceBytes)
    : m_reader(reader), m_bytesPerSector(bytesPerSector) {
  m_buffers[0].resize(pieceBytes);
  m_buffers[1].resize(pieceBytes);
  m_thread = std::thread([this] { Worker(); });
}

ReadAhead::~ReadAhead() {
  {
    // Setting the flag under the mutex keeps the worker from missing the wake-up between its check
    // and its wait; join then lasts until a running read ends.
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void ReadAhead::Worker() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_job.pending; });
    if (m_stop) return;
    const Job job = m_job;
    std::uint8_t* target = m_buffers[m_jobBuffer].data();
    // The read runs unlocked; target stays put because Prefetch cannot change m_jobBuffer while
    // the job is pending.
    lock.unlock();
    std::uint32_t got = 0;
    const std::int32_t rc = ReadSectors(m_reader, job.first, job.count, m_bytesPerSector, target, got);
    lock.lock();
    m_job.rc = rc;
    m_job.got = got;
    m_job.pending = false;
    m_job.ready = true;
    m_done.notify_all();
  }
}

void ReadAhead::WaitIdle(std::unique_lock<std::mutex>& lock) {
  m_done.wait(lock, [this] { return !m_job.pending; });
}

std::int32_t ReadAhead::Take(std::uint64_t first, std::uint32_t count, std::span<std::uint8_t>& bytes,
                             std::uint32_t& sectorsRead) {
  std::unique_lock lock(m_mutex);
  WaitIdle(lock);
  const bool hit = m_job.ready && m_job.first == first && m_job.count == count;
  m_job.ready = false;
  if (hit) {
    m_current = m_jobBuffer;
    sectorsRead = m_job.got;
    bytes = std::span<std::uint8_t>(m_buffers[m_current]).first(static_cast<std::size_t>(count) * m_bytesPerSector);
    return m_job.rc;
  }
  lock.unlock();
  // No helper read is running now, so either buffer is free.
  m_current = 1 - m_jobBuffer;
  bytes = std::span<std::uint8_t>(m_buffers[m_current]).first(static_cast<std::size_t>(count) * m_bytesPerSector);
  sectorsRead = 0;
  return ReadSectors(m_reader, first, count, m_bytesPerSector, bytes.data(), sectorsRead);
}

void ReadAhead::Prefetch(std::uint64_t first, std::uint32_t count) {
  if (count == 0 || static_cast<std::size_t>(count) * m_bytesPerSector > m_buffers[0].size()) return;
  {
    std::unique_lock lock(m_mutex);
    WaitIdle(lock);
    m_jobBuffer = 1 - m_current;
    m_job = Job{first, count, 0, 0, true, false};
  }
  m_wake.notify_one();
}

}  // namespace palisade::ntfs
