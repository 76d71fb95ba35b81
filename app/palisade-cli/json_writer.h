#pragma once
// A small JSON writer for --json output: objects, arrays, strings, numbers, booleans.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisade::cli {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Number(std::int64_t value);
  JsonWriter& Unsigned(std::uint64_t value);
  JsonWriter& Real(double value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  template <typename T>
  JsonWriter& Field(std::string_view key, const T& value);

  [[nodiscard]] const std::string& Text() const { return m_text; }

 private:
  void BeforeValue();
  std::string m_text;
  std::vector<bool> m_first;  // per open container: no element written yet
  bool m_afterKey = false;
};

// Escapes text as a JSON string body (bytes that are not valid UTF-8 become U+FFFD).
std::string JsonEscape(std::string_view text);

template <typename T>
JsonWriter& JsonWriter::Field(std::string_view key, const T& value) {
  Key(key);
  if constexpr (std::is_same_v<T, bool>) return Bool(value);
  else if constexpr (std::is_convertible_v<T, std::string_view>) return String(value);
  else if constexpr (std::is_floating_point_v<T>) return Real(value);
  else if constexpr (std::is_signed_v<T>) return Number(static_cast<std::int64_t>(value));
  else return Unsigned(static_cast<std::uint64_t>(value));
}

}  // namespace palisade::cli
