#pragma once
// A small pull reader for the XML inside office documents: start tags, end tags and text, with the
// five named entities and character references decoded. It does not validate; it only has to find
// text in well-formed files and must never read past its input on a damaged one.

#include <cstddef>
#include <string>
#include <string_view>

namespace palisade::document {

class XmlReader {
 public:
  enum class Token { kStart, kEnd, kText, kEndOfInput };

  explicit XmlReader(std::string_view xml) : m_xml(xml) {}

  // The next token; a self-closing tag gives kStart with SelfClosing() true and no kEnd.
  Token Next();
  // The tag's qualified name ("w:t") for kStart and kEnd.
  [[nodiscard]] std::string_view Name() const { return m_name; }
  [[nodiscard]] bool SelfClosing() const { return m_selfClosing; }
  // The decoded text of kText.
  [[nodiscard]] const std::string& Text() const { return m_text; }
  // The decoded value of attribute `name` of the current start tag; "" when it has none.
  [[nodiscard]] std::string Attribute(std::string_view name) const;

 private:
  std::string_view m_xml;
  std::size_t m_pos = 0;
  std::string_view m_name;
  std::string_view m_attributes;
  bool m_selfClosing = false;
  std::string m_text;
};

// Appends `raw` with entities decoded (unknown ones kept as they are).
void AppendDecoded(std::string& out, std::string_view raw);

}  // namespace palisade::document
