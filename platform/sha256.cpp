/*
 * Writes digest bytes as lower-case hex, high half first: byte 0x3A becomes "3a".
 */
#include "platform/sha256.h"

namespace palisade {

std::string DigestHex(const unsigned char* digest, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace palisade
