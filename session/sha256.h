#pragma once
// SHA-256 (FIPS 180-4) of a stream of bytes, for the hashes the recovery report carries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace palisade::session {

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> bytes);
  // The digest; the object is spent afterwards.
  [[nodiscard]] std::array<std::uint8_t, 32> Finish();
  [[nodiscard]] static std::string Hex(const std::array<std::uint8_t, 32>& digest);

 private:
  void Block(const std::uint8_t* block);
  std::array<std::uint32_t, 8> m_state{};
  std::array<std::uint8_t, 64> m_buffer{};
  std::size_t m_buffered = 0;
  std::uint64_t m_length = 0;
};

// The hex digest of a file's content; "" when it cannot be read.
[[nodiscard]] std::string Sha256OfFile(const std::string& path);

}  // namespace palisade::session
