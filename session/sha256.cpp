/*
 * Hashes a byte stream with SHA-256, from memory through Sha256 or from a file through
 * Sha256OfFile. Update feeds whole 64-byte blocks to Block, which folds each into m_state, and
 * keeps a shorter tail in m_buffer for the next call, so the way the input is split does not
 * change the digest. Finish pads the message by way of Update itself and reads the digest out of
 * m_state. One object therefore serves one message: any number of Update calls, then one Finish.
 */
#include "session/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/unique_fd.h"

namespace palisade::session {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31, because a shift by 32 is undefined for a 32-bit value.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256()
    : m_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Block(const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // The bytes are read big-endian, whatever the machine's order: 01 02 03 04 becomes 0x01020304.
    // The casts come first because a plain byte promotes to int, where a shift by 24 could reach
    // the sign bit.
    w[i] = static_cast<std::uint32_t>(block[i * 4]) << 24 | static_cast<std::uint32_t>(block[i * 4 + 1]) << 16 |
           static_cast<std::uint32_t>(block[i * 4 + 2]) << 8 | block[i * 4 + 3];
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  std::uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
  for (int i = 0; i < 64; ++i) {
    // Sums here wrap modulo 2^32, which the algorithm relies on; the operands must stay unsigned.
    const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The variables move from the last to the first, so each old value is copied before it is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
  m_state[4] += e;
  m_state[5] += f;
  m_state[6] += g;
  m_state[7] += h;
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  m_length += bytes.size();
  std::size_t at = 0;
  // A tail left by an earlier call is filled up first. If the input runs out before 64 bytes are
  // there, nothing is hashed yet.
  if (m_buffered != 0) {
    while (m_buffered < 64 && at < bytes.size()) m_buffer[m_buffered++] = bytes[at++];
    if (m_buffered < 64) return;
    Block(m_buffer.data());
    m_buffered = 0;
  }
  for (; at + 64 <= bytes.size(); at += 64) Block(bytes.data() + at);
  while (at < bytes.size()) m_buffer[m_buffered++] = bytes[at++];
}

std::array<std::uint8_t, 32> Sha256::Finish() {
  // Taken before the padding goes through Update, which adds the padding's own bytes to m_length.
  const std::uint64_t bits = m_length * 8;
  std::uint8_t pad[72] = {0x80};
  // Pads so that 8 bytes for the length end a block. With 3 bytes buffered, 53 are added (3 + 53 +
  // 8 = 64); with 56 the length no longer fits, so 64 are added and a second block is used. That
  // is the largest case, and 64 + 8 fills pad exactly.
  const std::size_t padBytes = (m_buffered < 56 ? 56 : 120) - m_buffered;
  for (int i = 0; i < 8; ++i) pad[padBytes + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(std::span<const std::uint8_t>(pad, padBytes + 8));
  std::array<std::uint8_t, 32> digest{};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::uint8_t>(m_state[i] >> (24 - 8 * j));
  }
  return digest;
}

std::string Sha256::Hex(const std::array<std::uint8_t, 32>& digest) {
  std::string text;
  char pair[3];
  for (std::uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

std::string Sha256OfFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, which gives
  // "" here.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return {};
  Sha256 hash;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A read interrupted by a signal is tried again; another error drops the partial hash. An
      // empty file is no error and yields the digest of no bytes.
      if (errno == EINTR) continue;
      return {};
    }
    if (got == 0) break;
    hash.Update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
  }
  return Sha256::Hex(hash.Finish());
}

}  // namespace palisade::session
