#pragma once
// SHA-256 of an image, as forensic imagers keep it: computed while the bytes go by, and written
// beside the image as IMAGE.sha256 in sha256sum's format, so that `sha256sum -c` checks it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sha256.h"

namespace palisade {

// SHA-256 on a thread of its own, so that hashing overlaps the copy instead of adding to it: the
// copy fills a buffer from Slot(), hands it over with Submit() and goes on with the next buffer
// while the hasher works through the ones handed over. A Slot() that was not submitted is given
// again by the next call, so that a copy can use the buffers without hashing them.
class BackgroundSha256 {
 public:
  BackgroundSha256(std::size_t slots, std::size_t slotBytes, std::size_t alignment);
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // False when the buffers or the digest could not be set up.
  [[nodiscard]] bool Ok() const;
  // The buffer to fill next; waits until the hasher is done with it.
  [[nodiscard]] std::uint8_t* Slot();
  // Hands the first `length` bytes of the last Slot() to the hasher.
  void Submit(std::size_t length);
  // Waits for every submitted buffer; the digest as hex, "" when it failed.
  [[nodiscard]] std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// SHA-256 of the first `size` bytes of a file (read in 1 MiB pieces). 0 or a code; 30 when the
// file is shorter. progress, when given, is called with the bytes done and returns nonzero to stop.
[[nodiscard]] std::int32_t DigestOfFile(const std::string& path, std::uint64_t size, std::string& hex,
                                        std::int32_t (*progress)(void* user, std::uint64_t done) = nullptr,
                                        void* user = nullptr);

// The sha256sum line for a file name ("HEX  NAME\n"; a name holding a backslash or a new line is
// escaped the way sha256sum escapes it, with a backslash before the line).
[[nodiscard]] std::string DigestLine(const std::string& hex, const std::string& fileName);

}  // namespace palisade
