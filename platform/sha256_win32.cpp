/*
 * Computes SHA-256 through BCrypt. The constructor opens the provider, asks how much memory a hash
 * object needs and creates the hash in it; m_ok turns true only when all three steps succeed.
 * While it is false, Update takes nothing and FinishHex returns an empty string; a failure or the
 * finish clears it for good.
 */
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <climits>
#include <vector>

#include "platform/sha256.h"

namespace palisade {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // the hash object's memory, owned by us as BCrypt asks
  ~State() {
    // The hash goes before its provider, and both go before the object vector, which is released
    // after this body has run.
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
  DWORD objectLength = 0;
  ULONG written = 0;
  if (!BCRYPT_SUCCESS(BCryptGetProperty(s.algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                        sizeof(objectLength), &written, 0))) {
    return;
  }
  s.object.resize(objectLength);
  m_ok = BCRYPT_SUCCESS(BCryptCreateHash(s.algorithm, &s.hash, s.object.data(), objectLength, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  // BCryptHashData takes a ULONG length: larger pieces go in parts.
  const auto* bytes = static_cast<const UCHAR*>(data);
  while (m_ok && size > 0) {
    // ULONG has 32 bits on Windows, so 5 GiB goes as 4 GiB less one byte, then 1 GiB and one byte.
    const ULONG piece = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptHashData(m_state->hash, const_cast<PUCHAR>(bytes), piece, 0))) m_ok = false;
    bytes += piece;
    size -= piece;
  }
}

std::string Sha256::FinishHex() {
  unsigned char digest[32];
  if (!m_ok || !BCRYPT_SUCCESS(BCryptFinishHash(m_state->hash, digest, sizeof(digest), 0))) {
    m_ok = false;
    return {};
  }
  m_ok = false;  // a finished hash takes no more data
  return DigestHex(digest, sizeof(digest));
}

}  // namespace palisade
