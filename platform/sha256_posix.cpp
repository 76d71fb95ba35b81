/*
 * Computes SHA-256 with an OpenSSL EVP context that lives as long as the object. m_ok guards its
 * use: a failed setup, a failed update or the finish leaves it false, and from then on Update does
 * nothing and FinishHex returns an empty string.
 */
#include <openssl/evp.h>

#include "platform/sha256.h"

namespace palisade {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  // Freeing a null context does nothing, so a failed allocation needs no check here.
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  m_state->context = EVP_MD_CTX_new();
  m_ok = m_state->context != nullptr && EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (m_ok && EVP_DigestUpdate(m_state->context, data, size) != 1) m_ok = false;
}

std::string Sha256::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!m_ok || EVP_DigestFinal_ex(m_state->context, digest, &length) != 1) {
    m_ok = false;
    return {};
  }
  m_ok = false;  // finished: a further Update would be refused by the library anyway
  return DigestHex(digest, length);
}

}  // namespace palisade
