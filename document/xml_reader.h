#pragma once
// A small pull reader for the XML inside office documents: start tags, end tags and text, with the
// five named entities and character references decoded. It does not validate; it only has to find
// text in well-formed files and must never read past its input on a damaged one.
//
// It reads either a whole document in memory or a stream (a ZIP member as it is inflated). On a
// stream it holds at most one tag and one piece of text at a time, so a member of any size is read
// in bounded memory: a tag longer than the token limit is passed over, and long text comes as
// several kText tokens.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace palisade::document {

class XmlReader {
 public:
  enum class Token { kStart, kEnd, kText, kEndOfInput };
  // Fills the buffer with up to `size` bytes of the document; 0 at its end.
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

  // The longest tag kept (with its attributes) and the longest piece of text handed out at once.
  static constexpr std::size_t kMaxTagBytes = 1u << 20;
  static constexpr std::size_t kTextPieceBytes = 64u << 10;

  explicit XmlReader(std::string_view xml) : m_xml(xml), m_ended(true) {}
  explicit XmlReader(Source source) : m_source(std::move(source)) {}

  // The next token; a self-closing tag gives kStart with SelfClosing() true and no kEnd.
  Token Next();
  // The tag's qualified name ("w:t") for kStart and kEnd; valid until the next call of Next.
  [[nodiscard]] std::string_view Name() const { return m_name; }
  [[nodiscard]] bool SelfClosing() const { return m_selfClosing; }
  // The decoded text of kText.
  [[nodiscard]] const std::string& Text() const { return m_text; }
  // The decoded value of attribute `name` of the current start tag; "" when it has none.
  [[nodiscard]] std::string Attribute(std::string_view name) const;

 private:
  // Reads more of a stream behind the unread part of the buffer; false at the end (always false
  // for a document in memory).
  bool Fill();
  // The offset from m_pos of `needle`, searched from offset `from` on while fewer than `limit`
  // bytes are held; npos when the input ends or the limit is reached first.
  std::size_t Seek(std::string_view needle, std::size_t from, std::size_t limit);
  // Passes over everything up to and with `end`, holding no more than a few bytes of it.
  void SkipPast(std::string_view end);
  Token TextPiece(std::size_t end, bool cdata);

  std::string_view m_xml;
  std::size_t m_pos = 0;
  Source m_source;
  std::string m_buffer;
  bool m_ended = false;
  bool m_inCdata = false;
  std::string_view m_name;
  std::string_view m_attributes;
  bool m_selfClosing = false;
  std::string m_text;
};

// Appends `raw` with entities decoded (unknown ones kept as they are).
void AppendDecoded(std::string& out, std::string_view raw);

}  // namespace palisade::document
