/*
 * Hashes an image either while it is being copied or by reading it back, and formats the line for
 * the digest file. The background hasher is a ring of buffers shared by two threads: Slot waits
 * until the current buffer is free, Submit queues it and moves to the next, and the worker hashes
 * the queue in order. One lock guards the queue, the busy flags and the stop flag. FinishHex joins
 * the worker before it takes the digest, so it comes after the last Submit.
 */
#include "imaging/image_digest.h"


#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/aligned_memory.h"
#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade {

struct BackgroundSha256::State {
  Sha256 sha;
  std::vector<std::unique_ptr<std::uint8_t, AlignedDeleter>> slots;
  std::vector<bool> busy;  // handed to the hasher and not yet hashed
  std::deque<std::pair<std::size_t, std::size_t>> queue;  // (slot, length) to hash, in order
  std::size_t current = 0;
  bool stop = false;
  bool ok = true;
  std::mutex lock;
  std::condition_variable changed;
  std::thread worker;
  bool threaded = false;

  void Work() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;  // stopping, and everything is hashed
      const auto [slot, length] = queue.front();
      queue.pop_front();
      // Hashing runs without the lock so that the copy can go on meanwhile. The buffer is not
      // refilled under the hasher, because busy[slot] is still true and Slot waits for it.
      guard.unlock();
      sha.Update(slots[slot].get(), length);
      guard.lock();
      busy[slot] = false;
      changed.notify_all();
    }
  }

  // The worker empties the queue before it ends. FinishHex and the destructor both come here; the
  // second call finds threaded false and returns.
  void Join() {
    if (!threaded) return;
    {
      std::lock_guard<std::mutex> guard(lock);
      stop = true;
    }
    changed.notify_all();
    worker.join();
    threaded = false;
  }
};

BackgroundSha256::BackgroundSha256(std::size_t slots, std::size_t slotBytes, std::size_t alignment)
    : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  // Rounds up to a multiple of the alignment: 1000 bytes at an alignment of 512 become 1024.
  const std::size_t rounded = (slotBytes + alignment - 1) / alignment * alignment;
  for (std::size_t i = 0; i < std::max<std::size_t>(slots, 1); ++i) {
    s.slots.emplace_back(static_cast<std::uint8_t*>(AlignedAlloc(alignment, rounded)));
    if (s.slots.back() == nullptr) s.ok = false;
  }
  s.busy.assign(s.slots.size(), false);
  s.ok = s.ok && s.sha.Ok();
  // With a single buffer the copy would have to wait for each hash anyway, so no thread is started
  // and Submit hashes in place.
  if (!s.ok || s.slots.size() < 2) return;
  try {
    s.worker = std::thread([&s] { s.Work(); });
    s.threaded = true;
  } catch (...) {
    s.threaded = false;  // hashed in Submit instead
  }
}

BackgroundSha256::~BackgroundSha256() { m_state->Join(); }

bool BackgroundSha256::Ok() const { return m_state->ok; }

std::uint8_t* BackgroundSha256::Slot() {
  State& s = *m_state;
  std::unique_lock<std::mutex> guard(s.lock);
  s.changed.wait(guard, [&] { return !s.busy[s.current]; });
  return s.slots[s.current].get();
}

void BackgroundSha256::Submit(std::size_t length) {
  State& s = *m_state;
  // Without a worker, current never moves and busy stays false, so Slot gives the same buffer
  // again at once.
  if (!s.threaded) {
    s.sha.Update(s.slots[s.current].get(), length);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.busy[s.current] = true;
    s.queue.emplace_back(s.current, length);
    s.current = (s.current + 1) % s.slots.size();
  }
  s.changed.notify_all();
}

std::string BackgroundSha256::FinishHex() {
  m_state->Join();
  return m_state->ok ? m_state->sha.FinishHex() : std::string();
}

std::int32_t DigestOfFile(const std::string& path, std::uint64_t size, std::string& hex,
                          std::int32_t (*progress)(void* user, std::uint64_t done), void* user) {
  hex.clear();
  FileHandle fd;
  if (const std::int32_t rc = OpenForReading(path, fd); rc != kErrorSuccess) return rc;
  Sha256 sha;
  if (!sha.Ok()) return kErrorNotEnoughMemory;
  std::vector<std::uint8_t> buffer(1u << 20);
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    std::size_t n = 0;
    if (const std::int32_t rc = ReadAt(fd.Get(), buffer.data(), want, done, n); rc != kErrorSuccess) return rc;
    // The file ended before size was reached; without this test done would stand still and the
    // loop would not end.
    if (n == 0) return kErrorReadFault;
    sha.Update(buffer.data(), n);
    done += n;
    if (progress != nullptr) {
      if (std::int32_t rc = progress(user, done); rc != 0) return rc;
    }
  }
  hex = sha.FinishHex();
  return hex.empty() ? kErrorNotEnoughMemory : kErrorSuccess;
}

std::string DigestLine(const std::string& hex, const std::string& fileName) {
  // An ordinary name goes out unchanged. A file called a\b takes the path below and ends up as
  // \HEX  a\\b.
  if (fileName.find_first_of("\\\n\r") == std::string::npos) return hex + "  " + fileName + "\n";
  std::string escaped;
  for (char c : fileName) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '\n') escaped += "\\n";
    else if (c == '\r') escaped += "\\r";
    else escaped += c;
  }
  return "\\" + hex + "  " + escaped + "\n";
}

}  // namespace palisade
