/*
 * Keeps one descriptor in m_fd, where a value below 0 means none, so the -1 of a failed open can
 * be wrapped directly.
 */
#pragma once
// A move-only owner of a POSIX file descriptor: closed on every path.

#include <utility>

namespace palisade {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // The source is left at -1, so only one owner closes the descriptor.
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  ~UniqueFd() { Reset(); }

  [[nodiscard]] int Get() const { return m_fd; }
  [[nodiscard]] bool Valid() const { return m_fd >= 0; }
  explicit operator bool() const { return Valid(); }
  // Gives the descriptor up without closing it; the caller must do that.
  int Release() { return std::exchange(m_fd, -1); }
  void Reset(int fd = -1);

 private:
  int m_fd = -1;
};

}  // namespace palisade
