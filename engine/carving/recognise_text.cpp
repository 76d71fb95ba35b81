// Text files carved by their content: a run of text that starts on a unit (not where the unit
// before ends in text), typed by what it begins with (HTML, JSON, CSV, a log, a script or C
// source, else plain text) and ended at its first NUL or byte no text holds. Text yields to every
// typed format: it is tried last, never ends another file, and a run inside a file carved before
// it is that file's.
#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "engine/carving/forward_scan.h"
#include "engine/carving/length_finders.h"
#include "engine/carving/recognisers.h"
#include "engine/carving/text_run.h"

namespace palisade::carving {

namespace {

// Printable ASCII and the white space text holds: characters of one byte in every encoding but
// UTF-16, passed over in a tight loop.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> table{};
  for (unsigned b = 0; b < 128; ++b) table[b] = (b >= 0x20 && b < 0x7F) || TextRun::AllowedControl(b);
  return table;
}();

}  // namespace

bool TextRun::Feed(const std::uint8_t* bytes, std::size_t count) {
  if (m_ended) return false;
  const bool utf16 = m_encoding == TextEncoding::kUtf16Le || m_encoding == TextEncoding::kUtf16Be;
  for (std::size_t i = 0; i < count;) {
    if (!utf16 && m_pending == 0 && kPlainAscii[bytes[i]]) {
      std::size_t j = i + 1;
      while (j < count && kPlainAscii[bytes[j]]) ++j;
      m_fed += j - i;
      m_end = m_fed;
      i = j;
      continue;
    }
    if (!(utf16 ? FeedUtf16(bytes[i]) : FeedUtf8(bytes[i]))) {
      m_ended = true;
      return false;
    }
    ++m_fed;
    ++i;
  }
  return true;
}

bool TextRun::FeedUtf8(std::uint8_t b) {
  if (m_pending != 0) {
    if ((b & 0xC0) != 0x80) return false;
    m_value = (m_value << 6) | (b & 0x3Fu);
    if (--m_pending != 0) return true;
    const std::uint32_t c = m_value;
    if (c < m_lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x80 && c <= 0x9F) || c == 0xFFFE ||
        c == 0xFFFF)
      return false;
    m_end = m_fed + 1;
    return true;
  }
  if (b < 0x80 || m_encoding == TextEncoding::kEightBit) {
    if (b == 0x7F || (b < 0x20 && !AllowedControl(b))) return false;
    m_end = m_fed + 1;
    return true;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    m_pending = 1, m_value = b & 0x1Fu, m_lowest = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    m_pending = 2, m_value = b & 0x0Fu, m_lowest = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    m_pending = 3, m_value = b & 0x07u, m_lowest = 0x10000;
  } else {
    return false;
  }
  return true;
}

bool TextRun::FeedUtf16(std::uint8_t b) {
  if (!m_haveByte) {
    m_firstByte = b;
    m_haveByte = true;
    return true;
  }
  m_haveByte = false;
  const std::uint32_t unit = m_encoding == TextEncoding::kUtf16Le ? m_firstByte | (std::uint32_t{b} << 8)
                                                                   : (m_firstByte << 8) | b;
  if (m_highSurrogate) {
    if (unit < 0xDC00 || unit > 0xDFFF) return false;
    m_highSurrogate = false;
    m_end = m_fed + 1;
    return true;
  }
  if (unit == 0x7F || (unit < 0x20 && !AllowedControl(unit)) || (unit >= 0x80 && unit <= 0x9F) || unit == 0xFFFE ||
      unit == 0xFFFF || (unit >= 0xDC00 && unit <= 0xDFFF))
    return false;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    m_highSurrogate = true;
    return true;
  }
  m_end = m_fed + 1;
  return true;
}

namespace {

constexpr std::size_t kLeastTextBytes = 32;
constexpr std::size_t kQuickBytes = kLeastTextBytes;  // a text file holds at least these

// The bytes a text in any of its encodings but UTF-16 may hold: all but NUL, DEL and the control
// characters text has no use for.
constexpr std::array<bool, 256> kMayBeText = [] {
  std::array<bool, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = b >= 0x20 ? b != 0x7F : TextRun::AllowedControl(b);
  return table;
}();
constexpr std::uint64_t kTextLimit = 256 * kMiB;

bool AllZero(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  return std::all_of(bytes + from, bytes + to, [](std::uint8_t b) { return b == 0; });
}

// The unit's text as ASCII (other characters as 'x'), for the tests of what it reads as.
std::string AsciiHead(const std::uint8_t* text, std::size_t bytes, TextEncoding encoding) {
  std::string head;
  head.reserve(bytes);
  if (encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be) {
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      const std::uint32_t unit = encoding == TextEncoding::kUtf16Le ? text[i] | (std::uint32_t{text[i + 1]} << 8)
                                                                   : (std::uint32_t{text[i]} << 8) | text[i + 1];
      head.push_back(unit < 0x80 ? static_cast<char>(unit) : 'x');
    }
  } else {
    for (std::size_t i = 0; i < bytes; ++i) head.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : 'x');
  }
  return head;
}

// How a character counts in the test below: 1 a letter or digit, 2 white space, 0 anything else.
constexpr std::array<std::uint8_t, 128> kAsciiClass = [] {
  std::array<std::uint8_t, 128> table{};
  for (unsigned c = 0; c < 128; ++c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    table[c] = alnum ? 1 : (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? 2 : 0;
  }
  return table;
}();

// Text reads as words and lines: mostly letters, digits and white space (a character beyond
// ASCII counts as a letter), more than a handful of different characters, and at least one space
// or line break; 8-bit text is mostly ASCII.
bool ReadsAsText(const std::uint8_t* text, std::size_t bytes, TextEncoding encoding) {
  const bool utf16 = encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
  const std::size_t step = utf16 ? 2 : 1;
  const std::size_t characters = bytes / step;
  if (characters < kLeastTextBytes / 2) return false;
  std::array<bool, 129> seen{};
  std::size_t wordish = 0, distinct = 0, blanks = 0, high = 0;
  for (std::size_t i = 0; i + step <= bytes; i += step) {
    std::uint32_t c = text[i];
    if (utf16) c = encoding == TextEncoding::kUtf16Le ? c | (std::uint32_t{text[i + 1]} << 8) : (c << 8) | text[i + 1];
    const std::size_t slot = c < 128 ? c : 128;
    if (!seen[slot]) seen[slot] = true, ++distinct;
    if (c >= 128) {
      ++high, ++wordish;
    } else if (const std::uint8_t kind = kAsciiClass[c]; kind != 0) {
      ++wordish;
      if (kind == 2) ++blanks;
    }
  }
  if (encoding == TextEncoding::kEightBit && high * 4 > characters) return false;
  return distinct >= 6 && blanks != 0 && wordish * 10 >= characters * 6;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool Digits(std::string_view s, std::size_t at, std::size_t n) {
  if (s.size() < at + n) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) return false;
  return true;
}

// A log line begins with its time: 2026-12-17 09:05:01 (or with a T, or in brackets), or the
// system log's Dec 17 09:05:01.
bool StartsWithTime(std::string_view line) {
  if (!line.empty() && line[0] == '[') line.remove_prefix(1);
  if (Digits(line, 0, 4) && line[4] == '-' && Digits(line, 5, 2) && line[7] == '-' && Digits(line, 8, 2) &&
      line.size() > 16 && (line[10] == ' ' || line[10] == 'T') && Digits(line, 11, 2) && line[13] == ':' &&
      Digits(line, 14, 2))
    return true;
  static constexpr std::array<std::string_view, 12> kMonths{"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                                            "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
  if (line.size() < 15 || std::find(kMonths.begin(), kMonths.end(), line.substr(0, 4)) == kMonths.end()) return false;
  const std::size_t day = line[4] == ' ' ? 5 : 4;
  return Digits(line, day, 6 - day) && line[6] == ' ' && Digits(line, 7, 2) && line[9] == ':' &&
         Digits(line, 10, 2) && line[12] == ':' && Digits(line, 13, 2);
}

// Rows of values: the first complete lines (at least three) hold the same number of one
// separator: two or more, or one where the first line (the column names) has no space, since
// lines of prose often hold one comma each.
bool ReadsAsTable(std::string_view text) {
  const std::string_view header = text.substr(0, text.find('\n'));
  for (const char sep : {',', ';', '\t'}) {
    std::size_t lines = 0, perLine = 0;
    bool same = true;
    for (std::size_t from = 0; same && lines < 8;) {
      const std::size_t eol = text.find('\n', from);
      if (eol == std::string_view::npos) break;
      const auto n = static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                         text.begin() + static_cast<std::ptrdiff_t>(eol), sep));
      if (lines == 0) perLine = n;
      same = n != 0 && n == perLine;
      ++lines;
      from = eol + 1;
    }
    if (same && lines >= 3 && (perLine >= 2 || header.find(' ') == std::string_view::npos)) return true;
  }
  return false;
}

FileTypeId KindOfText(std::string_view head) {
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return kTypeTxt;
  const std::string_view text = head.substr(first);
  const std::string_view line = text.substr(0, text.find('\n'));
  if (StartsWithNoCase(text, "#!")) {
    if (line.find("python") != std::string_view::npos) return kTypePython;
    for (const std::string_view shell : {"/sh", "bash", "zsh", "ksh", "dash"})
      if (line.find(shell) != std::string_view::npos) return kTypeShell;
    return kTypeTxt;
  }
  if (StartsWithNoCase(text, "<!doctype html") || StartsWithNoCase(text, "<html")) return kTypeHtml;
  for (const std::string_view directive : {"#include", "#ifndef", "#define", "#pragma"})
    if (StartsWithNoCase(text, directive)) return kTypeCSource;
  if (text[0] == '{' || text[0] == '[') {
    const std::size_t next = text.find_first_not_of(" \t\r\n", 1);
    if (next != std::string_view::npos) {
      const char c = text[next];
      if (text[0] == '{' && (c == '"' || c == '}')) return kTypeJson;
      if (text[0] == '[' && (c == '{' || c == '[' || c == '"' || c == ']' || c == '-' ||
                             std::isdigit(static_cast<unsigned char>(c)) != 0))
        return kTypeJson;
    }
  }
  if (StartsWithTime(line)) return kTypeLog;
  if (ReadsAsTable(text)) return kTypeCsv;
  return kTypeTxt;
}

// Whether the unit before this one ends in a run of plain ASCII text: the text here then goes on
// from there (a text inside a file the carver does not know, a longer text's middle) and starts
// no file. Binary data ends so by chance about once in 10^27 units.
bool ContinuesText(CarveContext& ctx) {
  constexpr std::size_t kRun = 64;
  if (ctx.cursor == 0 || ctx.reader == nullptr || ctx.unitSize < kRun) return false;
  std::span<const std::uint8_t> before = ViewUnits(ctx, ctx.cursor - 1, 1);
  if (before.size() < ctx.unitSize) {
    std::uint8_t* probe = ProbeBuffer(ctx, ctx.unitSize);
    if (!ReadUnits(ctx, ctx.cursor - 1, 1, probe)) return false;
    before = {probe, ctx.unitSize};
  }
  return std::all_of(before.begin() + (ctx.unitSize - kRun), before.begin() + ctx.unitSize, [](std::uint8_t b) {
    return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
  });
}

}  // namespace

TextStart StartOfText(const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count < kLeastTextBytes) return {};
  TextStart start;
  bool marked = true;
  if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    start = {true, TextEncoding::kUtf8, 3};
  } else if (bytes[0] == 0xFF && bytes[1] == 0xFE && !(bytes[2] == 0 && bytes[3] == 0)) {
    start = {true, TextEncoding::kUtf16Le, 2};
  } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
    start = {true, TextEncoding::kUtf16Be, 2};
  } else {
    marked = false;
  }
  for (const TextEncoding encoding : {TextEncoding::kUtf8, TextEncoding::kEightBit}) {
    if (marked) {
      if (encoding != TextEncoding::kUtf8) break;
    } else {
      start = {true, encoding, 0};
    }
    TextRun run(start.encoding);
    const std::uint8_t* text = bytes + start.bomBytes;
    const std::size_t size = count - start.bomBytes;
    // 8-bit text is mostly ASCII: a unit that begins with many high bytes (erased flash reads
    // FF) is refused before it is read through.
    if (start.encoding == TextEncoding::kEightBit &&
        std::count_if(text, text + std::min<std::size_t>(size, 64), [](std::uint8_t b) { return b >= 0x80; }) > 16)
      continue;
    // Either the whole unit is text (a character may run on into the next), or the text ends and
    // zeros fill the rest: the unit holds a short file's whole text.
    if (!run.Feed(text, size) && !AllZero(text, static_cast<std::size_t>(run.End()), size)) continue;
    const auto textBytes = static_cast<std::size_t>(run.End());
    if (textBytes < kLeastTextBytes && !(marked && textBytes >= kLeastTextBytes / 2)) continue;
    if (ReadsAsText(text, textBytes, start.encoding)) return start;
  }
  return {};
}

FileTypeId RecogniseText(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  // A text run never ends another file, nor starts inside one carved before it.
  if (ctx.seekingEnd || ctx.cursor < ctx.carvedUntil || bytes == nullptr || count < kLeastTextBytes) return NoType;
  // Most units of other data hold a control character within their first bytes: a table look-up
  // each turns them away before any decoding (UTF-16 holds zeros, so its mark skips the test).
  const bool utf16Mark = (bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF);
  if (!utf16Mark) {
    bool mayBe = true;  // every byte looked up, without a branch a byte of noise would mispredict
    for (std::size_t i = 0; i < kQuickBytes; ++i) mayBe &= kMayBeText[bytes[i]];
    if (!mayBe) return NoType;
  }
  // The unit before is looked at first: inside a long text it turns every unit away at once.
  if (ContinuesText(ctx)) return NoType;
  const TextStart start = StartOfText(bytes, count);
  if (!start.ok) return NoType;
  const std::uint8_t* text = bytes + start.bomBytes;
  TextRun run(start.encoding);
  (void)run.Feed(text, count - start.bomBytes);
  return KindOfText(AsciiHead(text, static_cast<std::size_t>(run.End()), start.encoding));
}

// The text runs on unit after unit to its first byte that is not text, to the next file's header
// or file-system structure, or to the limit.
std::uint64_t FindTextLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  const TextStart start = StartOfText(first, count);
  if (!start.ok) return 0;
  TextRun run(start.encoding);
  if (run.Feed(first + start.bomBytes, count - start.bomBytes)) {
    ForwardScan scan(ctx, kTextLimit - count);
    while (scan.NextBlock())
      if (!run.Feed(scan.Block(), scan.BlockBytes())) break;
  }
  return start.bomBytes + run.End();
}

}  // namespace palisade::carving
