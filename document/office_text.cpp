/*
 * Pulls plain text or a grid of cells out of zipped XML documents, in both the OOXML and the ODF
 * layout. Each of the three public functions runs inside Guarded, which hands it a fresh Budget,
 * lists the archive members it cares about, and picks the OOXML part if present, otherwise
 * content.xml. A Part streams that member through an XmlReader, and a format-specific token loop
 * feeds either a TextSink (running text) or a CellWindow (cells). Both of these charge the shared
 * Budget for what they keep, and running out unwinds as an exception to Guarded, which clears the
 * output and reports kTooLarge.
 */
#include "document/office_text.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <new>
#include <stdexcept>
#include <string_view>

#include "document/archive_reader.h"
#include "document/xml_reader.h"

namespace palisade::document {

namespace {

// Thrown when a reading would hold more than its budget; turned into OfficeRead::kTooLarge.
struct OverBudget {};

// A running balance of bytes, not an allocator: code calls Take for what it is about to hold or
// has just stored, and Give when that is dropped. One instance is shared by reference across a
// whole reading.
class Budget {
 public:
  void Take(std::size_t bytes) {
    // The check comes before the subtraction because m_left is unsigned and would wrap; a refused
    // Take leaves the balance as it was.
    if (bytes > m_left) throw OverBudget{};
    m_left -= bytes;
  }
  void Give(std::size_t bytes) { m_left += bytes; }

 private:
  std::size_t m_left = kOfficeMemoryBudget;
};

// What a streamed part costs while it is read: the reader's buffer holds a tag and a piece of text.
constexpr std::size_t kXmlReaderBytes = XmlReader::kMaxTagBytes + 4 * XmlReader::kTextPieceBytes;

// An open part of the archive and the XML reader over it.
class Part {
 public:
  // The callback given to m_xml captures this and reads from m_member, so m_member has to be
  // declared before m_xml, and a Part must stay at one address, which is why copying is deleted.
  Part(Bytes zip, std::string_view name, Budget& budget)
      : m_budget(budget), m_member(zip, name),
        m_xml([this](char* buffer, std::size_t size) { return m_member.Read(buffer, size); }) {
    // A member that is absent costs nothing. The destructor tests the same condition, so each
    // charge is paired with one refund; if Take throws here the destructor does not run and
    // nothing is refunded.
    if (m_member.Found()) m_budget.Take(kXmlReaderBytes);
  }
  ~Part() {
    if (m_member.Found()) m_budget.Give(kXmlReaderBytes);
  }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  [[nodiscard]] bool Found() const { return m_member.Found(); }
  XmlReader& Xml() { return m_xml; }

 private:
  Budget& m_budget;
  ZipMemberReader m_member;
  XmlReader m_xml;
};

// Blank means the four ASCII characters listed, so a no-break space counts as ink. An empty view
// has no ink.
bool HasInk(std::string_view text) { return text.find_first_not_of(" \t\r\n") != std::string_view::npos; }

// Appends at most `room` bytes of `piece`, never cutting a character in two.
std::size_t AppendCut(std::string& out, std::string_view piece, std::size_t room) {
  // The cut moves forward over UTF-8 continuation bytes (10xxxxxx) to finish a split character, so
  // the result can pass room by up to three bytes in valid text: room 1 before a two-byte
  // character appends 2. Callers therefore compare sizes before subtracting, and use the returned
  // count for charging.
  std::size_t take = std::min(room, piece.size());
  while (take < piece.size() && (static_cast<unsigned char>(piece[take]) & 0xC0) == 0x80) ++take;
  out.append(piece.substr(0, take));
  return take;
}

// A cell's text: capped at kCellTextBytes (the buffers being filled are few and reused; what is
// kept is charged by the window that keeps it).
void AppendCell(std::string& cell, std::string_view piece) {
  // The size test also protects the subtraction, since a cell may already be slightly over the cap
  // after a character was finished.
  if (cell.size() < kCellTextBytes) (void)AppendCut(cell, piece, kCellTextBytes - cell.size());
}

// The text a reading gives, kept to a byte cap. Once the cap is reached the reading is done,
// unless all of it is blank: then the first text that follows is still added, so that a
// document that begins with pages of empty lines is not taken for one without text.
class TextSink {
 public:
  TextSink(std::string& text, std::size_t maxBytes, Budget& budget) : m_text(text), m_max(maxBytes), m_budget(budget) {}
  void Append(std::string_view piece) {
    // Normal case, below the cap. Ink is judged on the part actually added, not on the whole
    // piece, so text that was cut away does not count.
    if (m_text.size() < m_max) {
      const std::size_t taken = AppendCut(m_text, piece, m_max - m_text.size());
      m_budget.Take(taken);
      m_ink = m_ink || HasInk(piece.substr(0, taken));
      return;
    }
    // Past the cap a piece matters only while everything kept is blank. With a cap of 4 filled by
    // four line breaks, a later "  Title" adds "Title" and the sink is then full.
    if (m_ink || !HasInk(piece)) return;
    m_budget.Take(AppendCut(m_text, piece.substr(piece.find_first_not_of(" \t\r\n")), 16));
    m_ink = true;
  }
  void Push(char c) { Append(std::string_view(&c, 1)); }
  // Needs ink as well as length, so the token loops keep reading through a blank beginning. They
  // test this before asking for the next token.
  [[nodiscard]] bool Full() const { return m_text.size() >= m_max && m_ink; }
  [[nodiscard]] std::size_t Room() const { return m_text.size() < m_max ? m_max - m_text.size() : 0; }

 private:
  std::string& m_text;
  std::size_t m_max;
  Budget& m_budget;
  bool m_ink = false;
};

// Every UTF-8 character is at most four bytes: this many bytes hold at least `characters` of them.
std::size_t BytesFor(std::size_t characters) { return characters > SIZE_MAX / 4 ? SIZE_MAX : characters * 4; }

// These three predicates select the member names ZipMemberNames returns. Each accepts content.xml,
// because the ODF kinds all keep their content under that one name.
bool IsWordPart(std::string_view name) { return name == "word/document.xml" || name == "content.xml"; }
bool IsSheetPart(std::string_view name) {
  return name == "xl/sharedStrings.xml" || name == "xl/workbook.xml" || name == "xl/_rels/workbook.xml.rels" ||
         name.starts_with("xl/worksheets/sheet") || name == "content.xml";
}
bool IsSlidePart(std::string_view name) {
  return (name.starts_with("ppt/slides/slide") && name.ends_with(".xml")) || name == "content.xml";
}

bool Holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The local name of a qualified XML name ("w:t" -> "t").
std::string_view Local(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Reads a positive whole number from an attribute. Empty text, trailing characters, zero and a
// number too big for size_t all give the fallback, while a valid number above the cap gives the
// cap; the fallback itself is not capped.
std::size_t Count(const std::string& value, std::size_t fallback, std::size_t cap) {
  std::size_t n = 0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || ptr != value.data() + value.size() || n == 0) return fallback;
  return std::min(n, cap);
}

// ODF text elements: spaces, tabs and line breaks are elements ("" for the others).
std::string OdfElementText(XmlReader& xml) {
  const std::string_view name = xml.Name();
  // A missing count means one space. The cap of 1000 bounds the string a single element can
  // create.
  if (name == "text:s") return std::string(Count(xml.Attribute("text:c"), 1, 1000), ' ');
  if (name == "text:tab") return "\t";
  if (name == "text:line-break") return "\n";
  return {};
}

// Appends the text runs and returns whether a w:body element was seen, which the caller uses to
// tell a real document part from some other XML.
bool OoxmlWordText(XmlReader& r, TextSink& text) {
  bool inText = false;
  bool body = false;
  for (XmlReader::Token t; !text.Full() && (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "w:body") body = true;
      else if (n == "w:t" && !r.SelfClosing()) inText = true;
      else if (n == "w:tab") text.Push('\t');
      else if (n == "w:br" || n == "w:cr") text.Push('\n');
    } else if (t == XmlReader::Token::kEnd) {
      // Text between runs, such as indentation in the XML, is ignored because inText holds only
      // from the start of w:t to its end.
      if (r.Name() == "w:t") inText = false;
      else if (r.Name() == "w:p") text.Push('\n');
    } else if (inText) {
      text.Append(r.Text());
    }
  }
  return body;
}

// Same contract as OoxmlWordText, but ODF puts text directly inside paragraphs and headings, so a
// depth counter takes the place of the inText flag.
bool OdfText(XmlReader& r, TextSink& text) {
  bool body = false;
  int depth = 0;  // inside text:p / text:h
  for (XmlReader::Token t; !text.Full() && (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      if (r.Name() == "office:body") body = true;
      if (r.Name() == "text:p" || r.Name() == "text:h") {
        // An empty paragraph is still a line, so it adds its break at once and leaves depth alone.
        if (r.SelfClosing()) text.Push('\n');
        else ++depth;
      } else if (depth > 0 && text.Room() > 0) {  // blanks past the cap add nothing
        text.Append(OdfElementText(r));
      }
    } else if (t == XmlReader::Token::kEnd) {
      if ((r.Name() == "text:p" || r.Name() == "text:h") && depth > 0) {
        --depth;
        // Paragraphs can nest, and only the end of the outermost one breaks the line.
        if (depth == 0) text.Push('\n');
      }
    } else if (depth > 0 && body) {
      text.Append(r.Text());
    }
  }
  return body;
}

// "BC12" -> column 54 (0-based 54), row 11 (0-based); false when the reference is malformed.
bool CellReference(std::string_view ref, std::size_t& row, std::size_t& column) {
  // Letters are base 26 with A as 1: "BC" is 2 * 26 + 3 = 55, less one is 54. At most four letters
  // are taken, which keeps col small; a fifth makes the number parse fail.
  std::size_t i = 0;
  std::size_t col = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 4) col = col * 26 + static_cast<std::size_t>(ref[i++] - 'A' + 1);
  // Letters alone or digits alone are malformed. Row and column are written only on success, so a
  // caller can preload its own defaults.
  if (col == 0 || i == ref.size()) return false;
  std::size_t r = 0;
  const auto [ptr, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  if (ec != std::errc() || ptr != ref.data() + ref.size() || r == 0) return false;
  row = r - 1;
  column = col - 1;
  return true;
}

// The cells that can still be in the grid while a sheet is read: the used range grows with every
// cell, and only the maxRows x maxColumns from its first row and column are kept.
class CellWindow {
 public:
  struct Value {
    std::string text;
    std::size_t shared = SIZE_MAX;  // an index into the shared strings, resolved at the end
  };

  CellWindow(std::size_t maxRows, std::size_t maxColumns, Budget& budget)
      : m_maxRows(maxRows), m_maxColumns(maxColumns), m_budget(budget) {}

  // Widens the used range to the cell, without a value (a repeated row's cells beyond those kept).
  void Extend(std::size_t row, std::size_t column) {
    // The last row and column grow even for cells outside the window, since Grid takes its size
    // from the whole used range before clipping it.
    m_lastRow = std::max(m_lastRow, row);
    m_lastColumn = std::max(m_lastColumn, column);
    // When the first row and column stay put, the window does too, and the kept cells all remain
    // inside it.
    if (row >= m_firstRow && column >= m_firstColumn) return;
    m_firstRow = std::min(m_firstRow, row);
    m_firstColumn = std::min(m_firstColumn, column);
    // The window's corner only moves up or left, so a cell that falls out can never come back and
    // may be dropped for good. With 10 rows kept from row 5 to 14, a cell at row 3 moves the
    // window to 3 to 12 and drops rows 13 and 14.
    std::erase_if(m_cells, [this](const auto& cell) {
      if (InGrid(cell.first.first, cell.first.second)) return false;
      m_budget.Give(Cost(cell.second));
      return true;
    });
  }
  void Add(std::size_t row, std::size_t column, Value value) {
    // Extend must run first: it makes the first row and column no greater than this cell's, so the
    // unsigned subtractions in InGrid do not wrap.
    Extend(row, column);
    if (!InGrid(row, column)) return;
    m_budget.Take(Cost(value));
    auto [at, added] = m_cells.try_emplace({row, column});
    // A second value for the same position replaces the first, whose cost is refunded. The new
    // cost was taken before the insertion, so a refusal leaves the map unchanged.
    if (!added) m_budget.Give(Cost(at->second));
    at->second = std::move(value);
  }
  [[nodiscard]] bool Empty() const { return m_firstRow == SIZE_MAX; }
  std::map<std::pair<std::size_t, std::size_t>, Value>& Cells() { return m_cells; }

  [[nodiscard]] CellGrid Grid() const {
    if (Empty()) return {};
    // Each kept cell passes InGrid and lies within the used range, so its offset from the first
    // row and column is below both limits and the indexing stays in bounds.
    const std::size_t rows = std::min(m_maxRows, m_lastRow - m_firstRow + 1);
    const std::size_t columns = std::min(m_maxColumns, m_lastColumn - m_firstColumn + 1);
    CellGrid grid(rows, std::vector<std::string>(columns));
    for (const auto& [at, value] : m_cells) grid[at.first - m_firstRow][at.second - m_firstColumn] = value.text;
    return grid;
  }

 private:
  // Must give the same figure when a cell is dropped as when it was added, so a value's text may
  // not change while cells can still be evicted. A shared-string cell costs 96 here, and its text
  // is charged once resolved.
  static std::size_t Cost(const Value& value) { return value.text.size() + 96; }  // with the map's node
  [[nodiscard]] bool InGrid(std::size_t row, std::size_t column) const {
    return row - m_firstRow < m_maxRows && column - m_firstColumn < m_maxColumns;
  }

  std::size_t m_maxRows, m_maxColumns;
  // SIZE_MAX as the first row means no cell yet; any real position is smaller and replaces it.
  std::size_t m_firstRow = SIZE_MAX, m_firstColumn = SIZE_MAX, m_lastRow = 0, m_lastColumn = 0;
  std::map<std::pair<std::size_t, std::size_t>, Value> m_cells;
  Budget& m_budget;
};

// One pass over the shared strings: `each(index)` at the start of every string, `text(index,
// piece)` for its text (phonetic runs left out).
template <typename Each, typename Text>
void VisitSharedStrings(Bytes zip, Budget& budget, Each each, Text text) {
  // If the part is absent neither callback runs. Otherwise each(index) precedes any text for that
  // index, and text may arrive in several pieces or, for an empty string, not at all.
  Part part(zip, "xl/sharedStrings.xml", budget);
  if (!part.Found()) return;
  XmlReader& r = part.Xml();
  bool inText = false;
  bool inPhonetic = false;
  std::size_t strings = 0;  // begun so far
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      if (r.Name() == "si") each(strings++);
      else if (r.Name() == "rPh") inPhonetic = !r.SelfClosing();
      else if (r.Name() == "t" && !r.SelfClosing()) inText = true;
    } else if (t == XmlReader::Token::kEnd) {
      if (r.Name() == "t") inText = false;
      else if (r.Name() == "rPh") inPhonetic = false;
    } else if (inText && !inPhonetic && strings > 0) {
      text(strings - 1, r.Text());
    }
  }
}

// The first <sheet> of the workbook through its relationship, else the lowest numbered sheet part.
std::string FirstSheetPart(Bytes zip, const std::vector<std::string>& names, Budget& budget) {
  // Follows workbook.xml to the r:id of its first sheet, then the relationships part to that id's
  // target. Returns an empty string when no sheet part exists.
  std::string firstId;
  if (Part wb(zip, "xl/workbook.xml", budget); wb.Found()) {
    XmlReader& r = wb.Xml();
    for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
      if (t == XmlReader::Token::kStart && r.Name() == "sheet") {
        firstId = r.Attribute("r:id");
        break;
      }
    }
  }
  if (!firstId.empty()) {
    Part rels(zip, "xl/_rels/workbook.xml.rels", budget);
    XmlReader& r = rels.Xml();
    for (XmlReader::Token t; rels.Found() && (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
      if (t == XmlReader::Token::kStart && Local(r.Name()) == "Relationship" && r.Attribute("Id") == firstId) {
        // A target with a leading slash counts from the archive root, any other from xl/: both
        // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" become
        // "xl/worksheets/sheet1.xml".
        std::string target = r.Attribute("Target");
        if (target.starts_with("/")) target.erase(0, 1);
        else target = "xl/" + target;
        // A target that is not among the listed sheet parts is passed over, and the search by
        // number below then decides.
        if (Holds(names, target)) return target;
      }
    }
  }
  std::string best;
  std::size_t bestNumber = SIZE_MAX;
  for (const std::string& name : names) {
    if (!name.starts_with("xl/worksheets/sheet")) continue;
    std::size_t n = 0;
    // 19 is the length of "xl/worksheets/sheet". Comparing numbers rather than names puts
    // sheet2.xml ahead of sheet10.xml.
    const std::string_view digits = std::string_view(name).substr(19);
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Building a view from ptr alone is valid because the digits end where the std::string ends,
    // at its terminating null.
    if (ec == std::errc() && std::string_view(ptr) == ".xml" && n < bestNumber) {
      bestNumber = n;
      best = name;
    }
  }
  return best;
}

// Cells with text counted before a sheet's reading gives up.
constexpr std::size_t kMaxCells = 100000;

bool OoxmlCells(Bytes zip, const std::vector<std::string>& names, std::size_t maxRows, std::size_t maxColumns,
                CellGrid& grid, Budget& budget) {
  // False from this function means there is no sheet part, which lets the caller try ODF; a sheet
  // that exists but is empty returns true with an empty grid.
  const std::string partName = FirstSheetPart(zip, names, budget);
  if (partName.empty()) return false;
  // Which shared strings hold text: a cell that names an empty one is no used cell.
  std::vector<bool> sharedHasText;
  VisitSharedStrings(
      zip, budget, [&](std::size_t index) {
        // The vector holds one bit per string, so each block of 8192 strings is charged 8192 / 8 =
        // 1024 bytes, before the vector grows into it.
        if (index % 8192 == 0) budget.Take(1024);
        sharedHasText.resize(index + 1);
      },
      [&](std::size_t index, const std::string& piece) {
        if (!piece.empty()) sharedHasText[index] = true;
      });

  CellWindow window(maxRows, maxColumns, budget);
  Part part(zip, partName, budget);
  XmlReader& r = part.Xml();
  std::size_t row = 0, column = 0, nextRow = 0, cells = 0;
  std::string type;
  std::string value;
  std::string inlineText;
  bool inCell = false, inValue = false, inInline = false;
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "row") {
        // Converts the 1-based r to 0-based. A row without r follows the previous one: after r="5"
        // (row 4, nextRow 5) the fallback is 6, giving row 5.
        row = Count(r.Attribute("r"), nextRow + 1, 1u << 20) - 1;
        nextRow = row + 1;
        column = 0;
      } else if (n == "c") {
        // A cell without a usable reference takes the running position, one column past the
        // previous cell; a good reference resets that position for the cells after it.
        std::size_t rr = row, cc = column;
        if (CellReference(r.Attribute("r"), rr, cc)) {
          row = rr;
          column = cc;
        }
        type = r.Attribute("t");
        value.clear();
        inlineText.clear();
        inCell = !r.SelfClosing();
        if (!inCell) ++column;
      } else if (n == "v" && inCell) {
        inValue = true;
      } else if (n == "t" && inCell) {
        inInline = true;
      }
    } else if (t == XmlReader::Token::kEnd) {
      const std::string_view n = r.Name();
      if (n == "v") inValue = false;
      else if (n == "t") inInline = false;
      else if (n == "c" && inCell) {
        CellWindow::Value cell;
        if (type == "s") {
          std::size_t index = 0;
          const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
          // Only the index is stored; the text is fetched after the sheet has been read. An index
          // out of range or naming an empty string leaves the cell unused.
          if (ec == std::errc() && index < sharedHasText.size() && sharedHasText[index]) cell.shared = index;
        } else if (type == "inlineStr") {
          cell.text = std::move(inlineText);
        } else if (type == "b") {
          cell.text = value == "1" ? "TRUE" : "FALSE";
        } else {
          cell.text = std::move(value);
        }
        // Cells with formatting but no text are skipped, so they do not stretch the used range.
        if (!cell.text.empty() || cell.shared != SIZE_MAX) {
          window.Add(row, column, std::move(cell));
          ++cells;
        }
        value.clear();
        inlineText.clear();
        inCell = false;
        ++column;
      }
    } else if (inValue) {
      AppendCell(value, r.Text());
    } else if (inInline) {
      AppendCell(inlineText, r.Text());
    }
    // Counts text cells even when they fall outside the window, which bounds the work on a huge
    // sheet. What was gathered so far is still shown.
    if (cells > kMaxCells) break;
  }
  // The few shared strings the grid shows, each read once however many cells name it.
  std::map<std::size_t, std::string> wanted;
  // By now the window is final, so the second pass over the shared strings collects just those
  // still visible.
  for (const auto& [at, cell] : window.Cells())
    if (cell.shared != SIZE_MAX) wanted.emplace(cell.shared, std::string());
  if (!wanted.empty()) {
    VisitSharedStrings(
        zip, budget, [](std::size_t) {},
        [&](std::size_t index, const std::string& piece) {
          if (auto w = wanted.find(index); w != wanted.end()) AppendCell(w->second, piece);
        });
    for (auto& [at, cell] : window.Cells())
      if (cell.shared != SIZE_MAX) {
        // Each cell gets its own copy of the string, so each copy is charged, before it is made.
        budget.Take(wanted[cell.shared].size());
        cell.text = wanted[cell.shared];
      }
  }
  grid = window.Grid();
  return true;
}

bool OdfCells(XmlReader& r, std::size_t maxRows, std::size_t maxColumns, CellGrid& grid, Budget& budget) {
  bool body = false;
  int tables = 0;
  CellWindow window(maxRows, maxColumns, budget);
  std::size_t rows = 0;        // rows begun, repeats counted
  std::size_t currentRow = 0;  // the row cells go to
  std::size_t column = 0;
  std::size_t rowRepeat = 1, cellRepeat = 1;
  // The current row's cells that can be in the grid (the first maxColumns from its first cell with
  // text), copied when the row repeats, and the row's last cell with text.
  std::vector<std::pair<std::size_t, std::string>> rowCells;
  std::size_t rowLastColumn = SIZE_MAX;
  std::string cellText;
  bool inCell = false;
  int paragraphs = 0;
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "office:body") body = true;
      else if (n == "table:table") {
        // Only the first table is read: the start of a second one or the end of the first stops
        // the loop.
        if (++tables > 1) break;
      } else if (tables == 1 && n == "table:table-row") {
        // Capping at maxRows loses nothing visible: after the first used row, a gap or run of that
        // many rows already fills the grid or pushes later rows out of it.
        rowRepeat = Count(r.Attribute("table:number-rows-repeated"), 1, maxRows);
        // rows is a count and currentRow an index, so the first row gets index 0 and rows becomes
        // 1.
        currentRow = rows++;
        column = 0;
        rowCells.clear();
        rowLastColumn = SIZE_MAX;
        if (r.SelfClosing()) rowRepeat = 1;
      } else if (tables == 1 && (n == "table:table-cell" || n == "table:covered-table-cell") && rows > 0) {
        cellRepeat = Count(r.Attribute("table:number-columns-repeated"), 1, maxColumns);
        cellText.clear();
        paragraphs = 0;
        inCell = !r.SelfClosing();
        if (!inCell) column += cellRepeat;
      } else if (inCell && n == "text:p") {
        // The break goes between paragraphs, so one paragraph leaves no trailing line break.
        if (paragraphs++ > 0) AppendCell(cellText, "\n");
      } else if (inCell) {
        AppendCell(cellText, OdfElementText(r));
      }
    } else if (t == XmlReader::Token::kEnd) {
      const std::string_view n = r.Name();
      if (inCell && (n == "table:table-cell" || n == "table:covered-table-cell")) {
        if (!cellText.empty()) {
          for (std::size_t k = 0; k < cellRepeat; ++k) {
            const std::size_t at = column + k;
            // Keeps a repeated cell from being copied past what the grid can show; the distance is
            // measured from the row's first cell with text.
            if (rowCells.empty() || at - rowCells.front().first < maxColumns) {
              rowCells.emplace_back(at, cellText);  // at most maxColumns of them
              window.Add(currentRow, at, {cellText});
            }
            rowLastColumn = at;
            window.Extend(currentRow, at);
          }
        }
        column += cellRepeat;
        inCell = false;
      } else if (n == "table:table-row" && rows > 0) {
        // The row itself was added while it was read, so copies start at 1. A row repeated 3 times
        // from index 2 adds rows 3 and 4, then rows becomes 5 and currentRow 4. A blank row has
        // nothing to copy and leaves the used range alone.
        for (std::size_t i = 1; i < rowRepeat; ++i) {
          for (const auto& [at, text] : rowCells) window.Add(currentRow + i, at, {text});
          if (rowLastColumn != SIZE_MAX) window.Extend(currentRow + i, rowLastColumn);
        }
        rows += rowRepeat - 1;
        currentRow = rows - 1;
        rowRepeat = 1;
        // The grid starts at the first used row, so the extra 1000 leaves space for blank rows
        // above it. With maxRows 50 the reading stops at 1050 rows.
        if (rows >= maxRows + 1000) break;
      } else if (n == "table:table") {
        break;
      }
    } else if (inCell) {
      AppendCell(cellText, r.Text());
    }
  }
  if (!body) return false;
  grid = window.Grid();
  return true;
}

// Gathers each text body in frame and passes it to the sink when the body closes. The sink does
// not change in between, so the loop never stops in the middle of a frame.
bool OoxmlSlideText(XmlReader& r, TextSink& text, Budget& budget) {
  int frameDepth = 0;  // inside p:txBody
  bool inText = false;
  std::string frame;
  int paragraphs = 0;
  const auto add = [&](std::string_view piece) {
    // A frame is limited to what the sink can still take, so one very long frame does not build up
    // text that would be cut anyway.
    if (frame.size() < text.Room()) budget.Take(AppendCut(frame, piece, text.Room() - frame.size()));
  };
  for (XmlReader::Token t; !text.Full() && (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "p:txBody" && !r.SelfClosing()) {
        ++frameDepth;
        frame.clear();
        paragraphs = 0;
      } else if (frameDepth > 0 && n == "a:p") {
        if (paragraphs++ > 0) add("\n");
      } else if (frameDepth > 0 && n == "a:t" && !r.SelfClosing()) {
        inText = true;
      } else if (frameDepth > 0 && n == "a:br") {
        add("\n");
      }
    } else if (t == XmlReader::Token::kEnd) {
      if (r.Name() == "a:t") inText = false;
      else if (r.Name() == "p:txBody" && frameDepth > 0) {
        --frameDepth;
        text.Append(frame);
        text.Push('\n');
      }
    } else if (inText) {
      add(r.Text());
    }
  }
  return true;
}

// Works like OoxmlSlideText, except that all slides sit in one part, so slides are counted here by
// their draw:page elements.
bool OdfSlidesText(XmlReader& r, std::size_t maxSlides, TextSink& text, Budget& budget) {
  bool body = false;
  std::size_t pages = 0;
  int boxDepth = 0;
  int paragraphDepth = 0;
  std::string frame;
  int paragraphs = 0;
  const auto add = [&](std::string_view piece) {
    if (frame.size() < text.Room()) budget.Take(AppendCut(frame, piece, text.Room() - frame.size()));
  };
  for (XmlReader::Token t; !text.Full() && (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "office:body") body = true;
      else if (n == "draw:page") {
        // The count rises at a page's start, so the loop ends on entering the first page past the
        // limit, with earlier pages complete.
        if (++pages > maxSlides) break;
      } else if (pages > 0 && n == "draw:text-box" && !r.SelfClosing()) {
        ++boxDepth;
        frame.clear();
        paragraphs = 0;
      } else if (boxDepth > 0 && (n == "text:p" || n == "text:h")) {
        // Spaces, tabs and text count only inside a paragraph of a text box, hence the second
        // depth counter beside boxDepth.
        if (paragraphs++ > 0) add("\n");
        if (!r.SelfClosing()) ++paragraphDepth;
      } else if (paragraphDepth > 0) {
        add(OdfElementText(r));
      }
    } else if (t == XmlReader::Token::kEnd) {
      const std::string_view n = r.Name();
      if ((n == "text:p" || n == "text:h") && paragraphDepth > 0) --paragraphDepth;
      else if (n == "draw:text-box" && boxDepth > 0) {
        --boxDepth;
        text.Append(frame);
        text.Push('\n');
      } else if (n == "office:presentation") {
        break;
      }
    } else if (paragraphDepth > 0) {
      add(r.Text());
    }
  }
  return body || text.Full();
}

std::size_t SlideNumber(std::string_view name) {
  std::size_t n = 0;
  // The name must start with "ppt/slides/slide", 16 characters, as IsSlidePart ensures once
  // content.xml is skipped. "ppt/slides/slide12.xml" gives 12; anything but ".xml" after the
  // digits gives SIZE_MAX, which the caller leaves out.
  const std::string_view digits = name.substr(16);  // after "ppt/slides/slide"
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || std::string_view(ptr, digits.data() + digits.size() - ptr) != ".xml") return SIZE_MAX;
  return n;
}

// Runs a reading; running out of budget or of memory ends it as kTooLarge, with nothing kept.
template <typename Read, typename Output>
OfficeRead Guarded(Output& output, Read read) {
  try {
    // The Budget lives outside read, so it outlives each Part made there, whose destructor refunds
    // it even while an exception unwinds. Exceptions other than the three caught here pass through
    // to the caller.
    Budget budget;
    return read(budget) ? OfficeRead::kRead : OfficeRead::kNotThisFormat;
  } catch (const OverBudget&) {
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  output = Output();
  return OfficeRead::kTooLarge;
}

}  // namespace

OfficeRead WordprocessingText(Bytes zip, std::size_t maxCharacters, std::string& text) {
  text.clear();
  return Guarded(text, [&](Budget& budget) {
    const std::vector<std::string> names = ZipMemberNames(zip, IsWordPart);
    TextSink sink(text, BytesFor(maxCharacters), budget);
    // The OOXML part wins when an archive holds both names, and content.xml is then not tried.
    const bool word = Holds(names, "word/document.xml");
    if (!word && !Holds(names, "content.xml")) return false;
    Part part(zip, word ? "word/document.xml" : "content.xml", budget);
    const bool body = word ? OoxmlWordText(part.Xml(), sink) : OdfText(part.Xml(), sink);
    return body || sink.Full();
  });
}

OfficeRead SpreadsheetCells(Bytes zip, std::size_t maxRows, std::size_t maxColumns, CellGrid& cells) {
  cells.clear();
  return Guarded(cells, [&](Budget& budget) {
    const std::vector<std::string> names = ZipMemberNames(zip, IsSheetPart);
    // The order matters: content.xml is opened only after no worksheet part was found.
    if (OoxmlCells(zip, names, maxRows, maxColumns, cells, budget)) return true;
    if (!Holds(names, "content.xml")) return false;
    Part part(zip, "content.xml", budget);
    return OdfCells(part.Xml(), maxRows, maxColumns, cells, budget);
  });
}

OfficeRead PresentationText(Bytes zip, std::size_t maxSlides, std::size_t maxCharacters, std::string& text) {
  text.clear();
  return Guarded(text, [&](Budget& budget) {
    const std::vector<std::string> names = ZipMemberNames(zip, IsSlidePart);
    // One sink serves all slides, so the character limit applies to the whole presentation rather
    // than to each slide.
    TextSink sink(text, BytesFor(maxCharacters), budget);
    std::vector<std::pair<std::size_t, std::string>> slides;
    for (const std::string& name : names) {
      if (name == "content.xml") continue;
      const std::size_t n = SlideNumber(name);
      // The first member of a name is the one read.
      if (n != SIZE_MAX && std::none_of(slides.begin(), slides.end(), [&](const auto& s) { return s.second == name; }))
        slides.emplace_back(n, name);
    }
    if (!slides.empty()) {
      // Sorting by number puts slide2 before slide10 whatever the archive order. It has to come
      // before the resize, which would otherwise keep whichever slides were stored first.
      std::stable_sort(slides.begin(), slides.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      if (slides.size() > maxSlides) slides.resize(maxSlides);
      for (const auto& slide : slides) {
        if (sink.Full()) break;
        // The Part lives for one pass of the loop, so only one reader is charged at a time however
        // many slides there are.
        Part part(zip, slide.second, budget);
        (void)OoxmlSlideText(part.Xml(), sink, budget);
      }
      // Having slide parts is enough to count as this format, even if none of them holds text.
      return true;
    }
    if (!Holds(names, "content.xml")) return false;
    Part part(zip, "content.xml", budget);
    return OdfSlidesText(part.Xml(), maxSlides, sink, budget);
  });
}

}  // namespace palisade::document
