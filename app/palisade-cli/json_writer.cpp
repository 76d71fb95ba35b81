/*
 * Builds JSON text by appending to one string, with the commas placed by the writer and not by its
 * caller. Each value and key first passes through BeforeValue, which decides from the innermost
 * open container and the after-key flag whether a comma is due. Callers must pair each Begin with
 * its End and follow each Key with one value, as nothing here checks the nesting.
 */
#include "app/palisade-cli/json_writer.h"

#include <cstdio>

namespace palisade::cli {

// For {"a":1,"b":2} the key a finds the object still empty and writes no comma, the value 1 only
// clears the after-key flag, and the key b then writes the comma. Outside a container no comma is
// written.
void JsonWriter::BeforeValue() {
  if (m_afterKey) {
    m_afterKey = false;
    return;
  }
  if (!m_first.empty()) {
    if (!m_first.back()) m_text += ',';
    m_first.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  m_text += '{';
  // Pushed after BeforeValue, so that the comma decision above still concerned the parent
  // container.
  m_first.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  m_text += '}';
  // Needs an open container: popping an empty vector is undefined behaviour.
  m_first.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  m_text += '[';
  m_first.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  m_text += ']';
  m_first.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  m_text += '"';
  m_text += JsonEscape(key);
  m_text += "\":";
  m_afterKey = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  m_text += '"';
  m_text += JsonEscape(value);
  m_text += '"';
  return *this;
}

JsonWriter& JsonWriter::Number(std::int64_t value) {
  BeforeValue();
  m_text += std::to_string(value);
  return *this;
}

// Kept apart from Number so that values above the signed 64-bit maximum do not turn negative.
JsonWriter& JsonWriter::Unsigned(std::uint64_t value) {
  BeforeValue();
  m_text += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Real(double value) {
  BeforeValue();
  char buffer[32];
  // Six significant digits are kept, so 1234567.0 becomes 1.23457e+06.
  std::snprintf(buffer, sizeof(buffer), "%.6g", value);
  m_text += buffer;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  m_text += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  m_text += "null";
  return *this;
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
            out += buffer;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Copy a whole, valid UTF-8 sequence; anything else becomes U+FFFD.
    std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The E0 test above also gives 3 to bytes from F5 up, which start no UTF-8 sequence.
    if (c >= 0xF5) length = 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so C3 followed by 'A' gives U+FFFD and then the 'A' itself.
      ++i;
    }
  }
  return out;
}

}  // namespace palisade::cli
