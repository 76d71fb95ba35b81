/*
 * Splits XML into tags and text, pulling more input only when a token needs it. Next looks at the
 * bytes at m_pos, uses Seek to find where the token ends and SkipPast to drop what is not
 * reported, and TextPiece to hand out text. Fill moves the unread bytes to the front of the
 * buffer, so positions are kept relative to m_pos across it, and views taken earlier no longer
 * hold.
 */
#include "document/xml_reader.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf8.h"

namespace palisade::document {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// An ampersand that starts no known entity is copied alone and scanning resumes right behind it.
// In "&a &lt;" the first one stays and the second still decodes to "<".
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
    // Bounds an entity to 11 characters between "&" and ";", so a stray ampersand does not pair
    // with a distant semicolon.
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
        // Testing before the multiplication keeps the value within 32 bits, however many digits
        // follow. For "&#x41;" it goes 4, then 4 * 16 + 1 = 65, which is "A".
        if (v < 0 || value > 0x10FFFF) {
          known = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      // Zero, surrogates and values past the last code point have no valid UTF-8 form here, so
      // U+FFFD stands in.
      if (known && (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) value = 0xFFFD;
      if (known) AppendUtf8(out, static_cast<char32_t>(value));
    } else {
      known = false;
    }
    if (known) {
      i = semi + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
}

bool XmlReader::Fill() {
  if (!m_source || m_ended) return false;
  // What was read is dropped first, so the buffer holds only the token being read.
  m_buffer.erase(0, m_pos);
  m_pos = 0;
  const std::size_t held = m_buffer.size();
  constexpr std::size_t kChunk = 64u << 10;
  m_buffer.resize(held + kChunk);
  const std::size_t n = m_source(m_buffer.data() + held, kChunk);
  m_buffer.resize(held + std::min(n, kChunk));
  // The resize may have moved the storage, so the view must be taken again after every fill.
  m_xml = m_buffer;
  if (n == 0) m_ended = true;
  return n != 0;
}

// The limit bounds how much is gathered, not where a hit may lie: all bytes held are searched
// before it is tested.
std::size_t XmlReader::Seek(std::string_view needle, std::size_t from, std::size_t limit) {
  for (;;) {
    const std::size_t hit = m_xml.find(needle, m_pos + from);
    if (hit != std::string_view::npos) return hit - m_pos;
    const std::size_t held = m_xml.size() - m_pos;
    if (held >= limit || !Fill()) return std::string_view::npos;
    // Steps back by the needle's length less one, so a needle split between two fills is found.
    // With 100 bytes held, "]]>" is searched again from offset 98.
    from = held >= needle.size() ? held - needle.size() + 1 : 0;
  }
}

void XmlReader::SkipPast(std::string_view end) {
  for (;;) {
    const std::size_t hit = m_xml.find(end, m_pos);
    if (hit != std::string_view::npos) {
      m_pos = hit + end.size();
      return;
    }
    // Keep only the bytes that could begin `end`.
    m_pos = std::max(m_pos, m_xml.size() >= end.size() ? m_xml.size() - end.size() + 1 : 0);
    if (!Fill()) {
      m_pos = m_xml.size();
      return;
    }
  }
}

// `end` is a length counted from m_pos, as Seek returns it. CDATA is copied unchanged because
// entities have no meaning there.
XmlReader::Token XmlReader::TextPiece(std::size_t end, bool cdata) {
  m_text.clear();
  if (cdata) m_text.assign(m_xml.substr(m_pos, end));
  else AppendDecoded(m_text, m_xml.substr(m_pos, end));
  m_pos += end;
  return Token::kText;
}

XmlReader::Token XmlReader::Next() {
  for (;;) {
    if (m_pos >= m_xml.size() && !Fill()) return Token::kEndOfInput;
    if (m_inCdata) {
      // m_inCdata carries the section across calls, so a later call continues here and does not
      // take a "<" in it for a tag.
      const std::size_t e = Seek("]]>", 0, kTextPieceBytes);
      if (e != std::string_view::npos) {
        m_inCdata = false;
        const Token t = TextPiece(e, true);
        // TextPiece has moved m_pos to the end mark, so stepping over its three bytes must come
        // after it.
        m_pos += 3;
        return t;
      }
      // A long section goes out in pieces; the last two bytes may begin its end.
      const std::size_t held = m_xml.size() - m_pos;
      const std::size_t piece = m_ended ? held : held - std::min<std::size_t>(held, 2);
      // At the end of the input an unclosed section gives up all it still holds, and the state is
      // cleared.
      if (m_ended) m_inCdata = false;
      if (piece == 0) continue;
      return TextPiece(piece, true);
    }
    if (m_xml[m_pos] != '<') {
      std::size_t end = Seek("<", 0, kTextPieceBytes);
      if (end == std::string_view::npos) {
        end = m_xml.size() - m_pos;
        // A piece of a longer text never ends inside an entity.
        const std::size_t amp = m_xml.substr(m_pos, end).rfind('&');
        // A piece ending in "&am" stops before the ampersand, and the next token decodes the whole
        // "&amp;". The test amp > 0 keeps the piece from being empty, which would make no
        // progress.
        if (!m_ended && amp != std::string_view::npos && amp > 0 && end - amp <= 12 &&
            m_xml.substr(m_pos + amp, end - amp).find(';') == std::string_view::npos)
          end = amp;
      }
      return TextPiece(end, false);
    }
    // Comments, CDATA, declarations and processing instructions.
    while (m_xml.size() - m_pos < 9 && Fill()) {
    }  // enough bytes to tell them apart
    // Taken only after the fills above, which may move the buffer.
    const std::string_view rest = m_xml.substr(m_pos);
    if (rest.starts_with("<!--")) {
      m_pos += 4;
      SkipPast("-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      m_pos += 9;
      m_inCdata = true;
      continue;
    }
    const std::size_t gt = Seek(">", 1, kMaxTagBytes);
    if (gt == std::string_view::npos) {
      // Fewer bytes than the limit means the input ended inside a tag; the fragment is dropped,
      // not reported.
      if (m_xml.size() - m_pos < kMaxTagBytes) {
        m_pos = m_xml.size();
        return Token::kEndOfInput;
      }
      SkipPast(">");  // a tag too long to be one of ours
      continue;
    }
    // A view into the buffer, without the brackets. Moving m_pos past the tag erases nothing until
    // the next Fill, so the name and attributes stay readable until Next is called again.
    std::string_view tag = m_xml.substr(m_pos + 1, gt - 1);
    m_pos += gt + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    const bool end = tag[0] == '/';
    if (end) tag.remove_prefix(1);
    // The slash is cut off before the name is measured, so "<w:br/>" gives the name "w:br".
    m_selfClosing = !end && tag.ends_with('/');
    if (m_selfClosing) tag.remove_suffix(1);
    std::size_t nameEnd = 0;
    while (nameEnd < tag.size() && !IsSpace(tag[nameEnd])) ++nameEnd;
    m_name = tag.substr(0, nameEnd);
    m_attributes = tag.substr(nameEnd);
    return end ? Token::kEnd : Token::kStart;
  }
}

// Scans name="value" pairs from the left on each call and compares the whole qualified name, so
// "val" does not match "w:val". A pair without "=" or a closing quote ends the search with "",
// even if good pairs follow.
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
    if (q >= a.size() || (a[q] != '"' && a[q] != '\'')) return {};
    const std::size_t close = a.find(a[q], q + 1);
    if (close == std::string_view::npos) return {};
    if (key == name) {
      std::string value;
      AppendDecoded(value, a.substr(q + 1, close - q - 1));
      return value;
    }
    // Resuming behind the closing quote keeps an "=" inside a value from being read as a new pair.
    i = close + 1;
  }
  return {};
}

}  // namespace palisade::document
