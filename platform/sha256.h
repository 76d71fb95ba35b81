#pragma once
// SHA-256 through the system's own cryptography: OpenSSL's EVP on Linux (it uses the CPU's SHA
// instructions), BCrypt on Windows.

#include <cstddef>
#include <memory>
#include <string>

namespace palisade {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the library could not set up the digest (then nothing is computed).
  [[nodiscard]] bool Ok() const { return m_ok; }
  void Update(const void* data, std::size_t size);
  // The digest as 64 lower-case hex digits; "" when it failed. Ends the digest.
  [[nodiscard]] std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> m_state;
  bool m_ok = false;
};

// 32 digest bytes as 64 lower-case hex digits.
[[nodiscard]] std::string DigestHex(const unsigned char* digest, std::size_t length);

}  // namespace palisade
