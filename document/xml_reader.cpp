/*
 * Splits XML text into start tags, end tags and text in one forward pass, without building a tree.
 * Each call to Next moves the position past one token and replaces the stored name, attributes or
 * text, so callers must use those before calling it again. Attribute searches the stored attribute
 * part on demand, and both it and Next decode entities through AppendDecoded. Names and attributes
 * are views into the input, which must therefore outlive the reader.
 */
#include "document/xml_reader.h"

#include <cstdint>

#include "platform/utf8.h"

namespace palisade::document {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void AppendDecoded(std::string& out, std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t semi = raw.find(';', i);
    // With no semicolon within 12 characters this is a bare ampersand: it is kept, and scanning
    // goes on right after it.
    if (semi == std::string_view::npos || semi - i > 12) {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::string_view entity = raw.substr(i + 1, semi - i - 1);
    bool known = true;
    if (entity == "lt") out.push_back('<');
    else if (entity == "gt") out.push_back('>');
    else if (entity == "amp") out.push_back('&');
    else if (entity == "quot") out.push_back('"');
    else if (entity == "apos") out.push_back('\'');
    else if (entity.size() >= 2 && entity[0] == '#') {
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      std::uint32_t value = 0;
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      known = !digits.empty();
      for (const char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        // Testing the value before each multiplication keeps it from overflowing: at most 0x10FFFF
        // * 16 + 15 is reached, which fits in 32 bits.
        if (v < 0 || value > 0x10FFFF) {
          known = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      // Zero, surrogates and values just past the Unicode range become the replacement character
      // U+FFFD, as they have no valid text form here.
      if (known && (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) value = 0xFFFD;
      if (known) AppendUtf8(out, static_cast<char32_t>(value));
    } else {
      known = false;
    }
    if (known) {
      i = semi + 1;
    } else {
      // Nothing of a failed entity has been written yet, so only the ampersand is copied and the
      // rest follows as plain text.
      out.push_back(c);
      ++i;
    }
  }
}

XmlReader::Token XmlReader::Next() {
  for (;;) {
    if (m_pos >= m_xml.size()) return Token::kEndOfInput;
    // Whitespace between tags comes back as text too. The text stops at the next "<" or, without
    // one, at the end of the input.
    if (m_xml[m_pos] != '<') {
      const std::size_t lt = m_xml.find('<', m_pos);
      const std::size_t end = lt == std::string_view::npos ? m_xml.size() : lt;
      m_text.clear();
      AppendDecoded(m_text, m_xml.substr(m_pos, end - m_pos));
      m_pos = end;
      return Token::kText;
    }
    // Comments, CDATA, declarations and processing instructions.
    const std::string_view rest = m_xml.substr(m_pos);
    if (rest.starts_with("<!--")) {
      const std::size_t e = m_xml.find("-->", m_pos + 4);
      m_pos = e == std::string_view::npos ? m_xml.size() : e + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t e = m_xml.find("]]>", m_pos + 9);
      const std::size_t end = e == std::string_view::npos ? m_xml.size() : e;
      // CDATA is copied as it stands, so "&lt;" stays four characters. An unclosed section runs to
      // the end of the input.
      m_text.assign(m_xml.substr(m_pos + 9, end - (m_pos + 9)));
      m_pos = e == std::string_view::npos ? m_xml.size() : e + 3;
      return Token::kText;
    }
    const std::size_t gt = m_xml.find('>', m_pos);
    // A tag cut off by the end of the data is dropped. Moving the position to the end makes later
    // calls report the end as well.
    if (gt == std::string_view::npos) {
      m_pos = m_xml.size();
      return Token::kEndOfInput;
    }
    std::string_view tag = m_xml.substr(m_pos + 1, gt - m_pos - 1);
    m_pos = gt + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    const bool end = tag[0] == '/';
    if (end) tag.remove_prefix(1);
    // The closing slash is removed before the name is cut, so "<w:tab/>" gives "w:tab" and not
    // "w:tab/".
    m_selfClosing = !end && tag.ends_with('/');
    if (m_selfClosing) tag.remove_suffix(1);
    std::size_t nameEnd = 0;
    while (nameEnd < tag.size() && !IsSpace(tag[nameEnd])) ++nameEnd;
    m_name = tag.substr(0, nameEnd);
    m_attributes = tag.substr(nameEnd);
    return end ? Token::kEnd : Token::kStart;
  }
}

std::string XmlReader::Attribute(std::string_view name) const {
  std::size_t i = 0;
  const std::string_view a = m_attributes;
  while (i < a.size()) {
    while (i < a.size() && IsSpace(a[i])) ++i;
    const std::size_t eq = a.find('=', i);
    if (eq == std::string_view::npos) return {};
    std::string_view key = a.substr(i, eq - i);
    while (!key.empty() && IsSpace(key.back())) key.remove_suffix(1);
    std::size_t q = eq + 1;
    while (q < a.size() && IsSpace(a[q])) ++q;
    // An unquoted value ends the search with "", even if the wanted attribute comes later.
    if (q >= a.size() || (a[q] != '"' && a[q] != '\'')) return {};
    // Looks for the same quote that opened the value, so the other kind may appear inside it.
    const std::size_t close = a.find(a[q], q + 1);
    if (close == std::string_view::npos) return {};
    // The whole qualified name must match, prefix included: "id" does not find "r:id".
    if (key == name) {
      std::string value;
      AppendDecoded(value, a.substr(q + 1, close - q - 1));
      return value;
    }
    i = close + 1;
  }
  return {};
}

}  // namespace palisade::document
