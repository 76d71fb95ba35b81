/*
 * Pulls the text out of OOXML and ODF files held in memory. Each of the three public functions
 * unpacks just the parts its filter accepts into a map, then walks the XML token by token with
 * state flags, trying the OOXML parts first and ODF's content.xml after them. Spreadsheets become
 * a grid cut to the used range of the first sheet; the others become lines of text. An empty
 * document can still give true, so callers that need text must check for it.
 */
#include "document/office_text.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "document/archive_reader.h"
#include "document/xml_reader.h"

namespace palisade::document {

namespace {

using Members = std::map<std::string, std::string>;

bool IsWordPart(std::string_view name) { return name == "word/document.xml" || name == "content.xml"; }
// FirstSheetPart and OoxmlCells look only in the map, so a part they need must be accepted here.
bool IsSheetPart(std::string_view name) {
  return name == "xl/sharedStrings.xml" || name == "xl/workbook.xml" || name == "xl/_rels/workbook.xml.rels" ||
         name.starts_with("xl/worksheets/sheet") || name == "content.xml";
}
bool IsSlidePart(std::string_view name) {
  return (name.starts_with("ppt/slides/slide") && name.ends_with(".xml")) || name == "content.xml";
}

// The local name of a qualified XML name ("w:t" -> "t").
std::string_view Local(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Reads a positive count. An empty, malformed, zero or overflowing value gives the fallback, and
// one above `cap` gives the cap: with cap 10, "12" gives 10 and "3x" the fallback.
std::size_t Count(const std::string& value, std::size_t fallback, std::size_t cap) {
  std::size_t n = 0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || ptr != value.data() + value.size() || n == 0) return fallback;
  return std::min(n, cap);
}

// ODF text elements: paragraphs and headings end with a line, spaces and tabs are elements.
void OdfTextElement(XmlReader& xml, std::string& out) {
  const std::string_view name = xml.Name();
  if (name == "text:s") out.append(Count(xml.Attribute("text:c"), 1, 1000), ' ');
  else if (name == "text:tab") out.push_back('\t');
  else if (name == "text:line-break") out.push_back('\n');
}

// Takes characters from w:t alone, so white space between elements and field codes stay out. The
// result tells whether w:body was seen: a document without text is still true.
bool OoxmlWordText(std::string_view xml, std::string& text) {
  XmlReader r(xml);
  bool inText = false;
  bool body = false;
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "w:body") body = true;
      else if (n == "w:t" && !r.SelfClosing()) inText = true;
      else if (n == "w:tab") text.push_back('\t');
      else if (n == "w:br" || n == "w:cr") text.push_back('\n');
    } else if (t == XmlReader::Token::kEnd) {
      if (r.Name() == "w:t") inText = false;
      else if (r.Name() == "w:p") text.push_back('\n');
    } else if (inText) {
      text += r.Text();
    }
  }
  return body;
}

// A paragraph may hold a frame with paragraphs of its own, so `depth` counts them and only the
// outermost end adds the line break: depth goes 1, 2, 1, 0 and one newline comes out. A stray end
// tag cannot take it below zero.
bool OdfText(std::string_view xml, std::string& text) {
  XmlReader r(xml);
  bool body = false;
  int depth = 0;  // inside text:p / text:h
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      if (r.Name() == "office:body") body = true;
      if (r.Name() == "text:p" || r.Name() == "text:h") {
        if (r.SelfClosing()) text.push_back('\n');
        else ++depth;
      } else if (depth > 0) {
        OdfTextElement(r, text);
      }
    } else if (t == XmlReader::Token::kEnd) {
      if ((r.Name() == "text:p" || r.Name() == "text:h") && depth > 0) {
        --depth;
        if (depth == 0) text.push_back('\n');
      }
    } else if (depth > 0 && body) {
      text += r.Text();
    }
  }
  return body;
}

// "BC12" -> column 54 (0-based 54), row 11 (0-based); false when the reference is malformed.
bool CellReference(std::string_view ref, std::size_t& row, std::size_t& column) {
  // Letters are digits of base 26 that start at 1: for BC12, B gives 2, then C gives 2 * 26 + 3 =
  // 55, and less one that is column 54.
  std::size_t i = 0;
  std::size_t col = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 4) col = col * 26 + static_cast<std::size_t>(ref[i++] - 'A' + 1);
  if (col == 0 || i == ref.size()) return false;
  std::size_t r = 0;
  const auto [ptr, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  if (ec != std::errc() || ptr != ref.data() + ref.size() || r == 0) return false;
  // Written only now, so after a false result the caller's own values still hold.
  row = r - 1;
  column = col - 1;
  return true;
}

// Cells name these strings by position, so each si adds an entry even when it is empty. The t runs
// of one si are joined, and phonetic readings (rPh) are left out.
std::vector<std::string> SharedStrings(std::string_view xml) {
  std::vector<std::string> strings;
  XmlReader r(xml);
  bool inText = false;
  bool inPhonetic = false;
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      if (r.Name() == "si") strings.emplace_back();
      else if (r.Name() == "rPh") inPhonetic = !r.SelfClosing();
      else if (r.Name() == "t" && !r.SelfClosing()) inText = true;
    } else if (t == XmlReader::Token::kEnd) {
      if (r.Name() == "t") inText = false;
      else if (r.Name() == "rPh") inPhonetic = false;
    } else if (inText && !inPhonetic && !strings.empty()) {
      strings.back() += r.Text();
    }
  }
  return strings;
}

// The first sheet's part: the workbook's first <sheet> through its relationship, else the lowest
// numbered sheet part.
std::string FirstSheetPart(const Members& members) {
  std::string firstId;
  if (auto wb = members.find("xl/workbook.xml"); wb != members.end()) {
    XmlReader r(wb->second);
    for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
      if (t == XmlReader::Token::kStart && r.Name() == "sheet") {
        firstId = r.Attribute("r:id");
        break;
      }
    }
  }
  if (auto rels = members.find("xl/_rels/workbook.xml.rels"); rels != members.end() && !firstId.empty()) {
    XmlReader r(rels->second);
    for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
      if (t == XmlReader::Token::kStart && Local(r.Name()) == "Relationship" && r.Attribute("Id") == firstId) {
        std::string target = r.Attribute("Target");
        // A target with a leading slash counts from the archive's root, others from xl/:
        // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
        if (target.starts_with("/")) target.erase(0, 1);
        else target = "xl/" + target;
        if (members.contains(target)) return target;
      }
    }
  }
  std::string best;
  // The map sorts by text, with sheet10.xml before sheet2.xml, hence the comparison of numbers.
  std::size_t bestNumber = SIZE_MAX;
  for (const auto& [name, bytes] : members) {
    if (!name.starts_with("xl/worksheets/sheet")) continue;
    std::size_t n = 0;
    const std::string_view digits = std::string_view(name).substr(19);
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // `ptr` points into a std::string, whose closing null ends this view. A name with anything but
    // ".xml" after the number is passed over.
    if (ec == std::errc() && std::string_view(ptr) == ".xml" && n < bestNumber) {
      bestNumber = n;
      best = name;
    }
  }
  return best;
}

// False only when there is no sheet part, which lets SpreadsheetCells try ODF; a sheet without
// text is true with an empty grid. Cells are gathered with their positions first, because the used
// range is known only after the last one.
bool OoxmlCells(const Members& members, std::size_t maxRows, std::size_t maxColumns, CellGrid& grid) {
  const std::string part = FirstSheetPart(members);
  if (part.empty()) return false;
  std::vector<std::string> shared;
  if (auto s = members.find("xl/sharedStrings.xml"); s != members.end()) shared = SharedStrings(s->second);

  struct Cell {
    std::size_t row, column;
    std::string text;
  };
  std::vector<Cell> cells;
  XmlReader r(members.at(part));
  std::size_t row = 0, column = 0, nextRow = 0;
  std::string type;
  std::string value;
  std::string inlineText;
  bool inCell = false, inValue = false, inInline = false;
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "row") {
        // A row may lack its number and then follows the one before: after r="5" (row 4, nextRow
        // 5) the fallback is 6, so row becomes 5.
        row = Count(r.Attribute("r"), nextRow + 1, 1u << 20) - 1;
        nextRow = row + 1;
        column = 0;
      } else if (n == "c") {
        // A cell without a valid reference takes the running position, which moves on by one after
        // each cell, with text or without.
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
        std::string text;
        if (type == "s") {
          std::size_t index = 0;
          const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
          if (ec == std::errc() && index < shared.size()) text = shared[index];
        } else if (type == "inlineStr") {
          text = inlineText;
        } else if (type == "b") {
          text = value == "1" ? "TRUE" : "FALSE";
        } else {
          // Shown as stored, without the number format: a date appears as its serial number.
          text = value;
        }
        // Cells without text are dropped, so formatting alone does not widen the used range.
        if (!text.empty()) cells.push_back({row, column, std::move(text)});
        inCell = false;
        ++column;
      }
    } else if (inValue) {
      value += r.Text();
    } else if (inInline) {
      inlineText += r.Text();
    }
    // Bounds the memory a huge sheet can take; the cells gathered so far are still shown.
    if (cells.size() > 100000) break;
  }
  if (cells.empty()) {
    grid.clear();
    return true;
  }
  std::size_t firstRow = SIZE_MAX, firstColumn = SIZE_MAX, lastRow = 0, lastColumn = 0;
  for (const Cell& c : cells) {
    firstRow = std::min(firstRow, c.row);
    firstColumn = std::min(firstColumn, c.column);
    lastRow = std::max(lastRow, c.row);
    lastColumn = std::max(lastColumn, c.column);
  }
  // With text in B3 and D7 only, rows run from 2 to 6 and columns from 1 to 3: a grid of 5 by 3,
  // before the caps, with B3 at [0][0].
  const std::size_t rows = std::min(maxRows, lastRow - firstRow + 1);
  const std::size_t columns = std::min(maxColumns, lastColumn - firstColumn + 1);
  grid.assign(rows, std::vector<std::string>(columns));
  for (Cell& c : cells) {
    const std::size_t rr = c.row - firstRow, cc = c.column - firstColumn;
    if (rr < rows && cc < columns) grid[rr][cc] = std::move(c.text);
  }
  return true;
}

// Reads the first table into rows of differing length, writes out the repeats, then cuts to the
// used range. False means that no office:body was seen.
bool OdfCells(std::string_view xml, std::size_t maxRows, std::size_t maxColumns, CellGrid& grid) {
  XmlReader r(xml);
  bool body = false;
  int tables = 0;
  std::vector<std::vector<std::string>> rows;
  std::size_t rowRepeat = 1, cellRepeat = 1;
  std::string cellText;
  bool inCell = false;
  int paragraphs = 0;
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "office:body") body = true;
      else if (n == "table:table") {
        if (++tables > 1) break;
      } else if (tables == 1 && n == "table:table-row") {
        // Sheets often end in thousands of repeated empty rows. Capping a repeat at maxRows does
        // not change the grid: a gap that long between two texts already pushes the later one out,
        // and a gap before the first text is trimmed.
        rowRepeat = Count(r.Attribute("table:number-rows-repeated"), 1, maxRows);
        rows.emplace_back();
        if (r.SelfClosing()) rows.back().clear();
      } else if (tables == 1 && (n == "table:table-cell" || n == "table:covered-table-cell") && !rows.empty()) {
        cellRepeat = Count(r.Attribute("table:number-columns-repeated"), 1, maxColumns);
        cellText.clear();
        paragraphs = 0;
        inCell = !r.SelfClosing();
        if (!inCell) rows.back().insert(rows.back().end(), cellRepeat, std::string());
      } else if (inCell && n == "text:p") {
        if (paragraphs++ > 0) cellText.push_back('\n');
      } else if (inCell) {
        OdfTextElement(r, cellText);
      }
    } else if (t == XmlReader::Token::kEnd) {
      const std::string_view n = r.Name();
      if (inCell && (n == "table:table-cell" || n == "table:covered-table-cell")) {
        rows.back().insert(rows.back().end(), cellRepeat, cellText);
        inCell = false;
      } else if (n == "table:table-row" && !rows.empty()) {
        // Starts at 1 because the row itself is already there: a repeat of 3 adds two copies.
        for (std::size_t i = 1; i < rowRepeat; ++i) rows.push_back(rows.back());
        // Leaves room for about 1000 rows above the first text, yet bounds the work on a long
        // sheet.
        if (rows.size() >= maxRows + 1000) break;
      } else if (n == "table:table") {
        break;
      }
    } else if (inCell) {
      cellText += r.Text();
    }
  }
  if (!body) return false;
  // The used range: without the empty rows and columns around the cells that hold text.
  std::size_t firstRow = SIZE_MAX, lastRow = 0, firstColumn = SIZE_MAX, lastColumn = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      if (rows[i][j].empty()) continue;
      firstRow = std::min(firstRow, i);
      lastRow = std::max(lastRow, i);
      firstColumn = std::min(firstColumn, j);
      lastColumn = std::max(lastColumn, j);
    }
  }
  grid.clear();
  // firstRow still at SIZE_MAX means no cell holds text, and the sizes below would be computed
  // from it.
  if (firstRow == SIZE_MAX) return true;
  const std::size_t rowCount = std::min(maxRows, lastRow - firstRow + 1);
  const std::size_t columnCount = std::min(maxColumns, lastColumn - firstColumn + 1);
  grid.assign(rowCount, std::vector<std::string>(columnCount));
  for (std::size_t i = 0; i < rowCount; ++i) {
    const auto& row = rows[firstRow + i];
    // Rows differ in length, so the row's own size also ends the copy and the rest stays empty.
    for (std::size_t j = 0; j < columnCount && firstColumn + j < row.size(); ++j) grid[i][j] = row[firstColumn + j];
  }
  return true;
}

// Collects one p:txBody at a time: line breaks go between its paragraphs and one after it, so
// paragraphs A and B give "A\nB\n". Text outside such a body, a table cell's a:txBody for
// instance, is not taken. The result is true even for a slide without text.
bool OoxmlSlideText(std::string_view xml, std::string& text) {
  XmlReader r(xml);
  int frameDepth = 0;  // inside p:txBody
  bool inText = false;
  std::string frame;
  int paragraphs = 0;
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "p:txBody" && !r.SelfClosing()) {
        ++frameDepth;
        frame.clear();
        paragraphs = 0;
      } else if (frameDepth > 0 && n == "a:p") {
        if (paragraphs++ > 0) frame.push_back('\n');
      } else if (frameDepth > 0 && n == "a:t" && !r.SelfClosing()) {
        inText = true;
      } else if (frameDepth > 0 && n == "a:br") {
        frame.push_back('\n');
      }
    } else if (t == XmlReader::Token::kEnd) {
      if (r.Name() == "a:t") inText = false;
      else if (r.Name() == "p:txBody" && frameDepth > 0) {
        --frameDepth;
        text += frame;
        text.push_back('\n');
      }
    } else if (inText) {
      frame += r.Text();
    }
  }
  return true;
}

// Here a draw:text-box is the frame and draw:page counts the slides; text boxes ahead of the first
// page are passed over. The result tells whether office:body was seen.
bool OdfSlidesText(std::string_view xml, std::size_t maxSlides, std::string& text) {
  XmlReader r(xml);
  bool body = false;
  std::size_t pages = 0;
  int boxDepth = 0;
  int paragraphDepth = 0;
  std::string frame;
  int paragraphs = 0;
  for (XmlReader::Token t; (t = r.Next()) != XmlReader::Token::kEndOfInput;) {
    if (t == XmlReader::Token::kStart) {
      const std::string_view n = r.Name();
      if (n == "office:body") body = true;
      else if (n == "draw:page") {
        // The page after the last one allowed ends the scan, so with maxSlides 20 the 21st is not
        // read.
        if (++pages > maxSlides) break;
      } else if (pages > 0 && n == "draw:text-box" && !r.SelfClosing()) {
        ++boxDepth;
        frame.clear();
        paragraphs = 0;
      } else if (boxDepth > 0 && (n == "text:p" || n == "text:h")) {
        if (paragraphs++ > 0) frame.push_back('\n');
        // A self-closed paragraph has no end tag to lower the depth again, so it adds its line but
        // must not raise the depth.
        if (!r.SelfClosing()) ++paragraphDepth;
      } else if (paragraphDepth > 0) {
        OdfTextElement(r, frame);
      }
    } else if (t == XmlReader::Token::kEnd) {
      const std::string_view n = r.Name();
      if ((n == "text:p" || n == "text:h") && paragraphDepth > 0) --paragraphDepth;
      else if (n == "draw:text-box" && boxDepth > 0) {
        --boxDepth;
        text += frame;
        text.push_back('\n');
      } else if (n == "office:presentation") {
        break;
      }
    } else if (paragraphDepth > 0) {
      frame += r.Text();
    }
  }
  return body;
}

// The name must have at least 16 characters, or substr throws, and a null must follow the view,
// which the map's std::string keys provide. "ppt/slides/slide12.xml" gives 12; a name without a
// plain number gives SIZE_MAX, which the caller skips.
std::size_t SlideNumber(std::string_view name) {
  std::size_t n = 0;
  const std::string_view digits = name.substr(16);  // after "ppt/slides/slide"
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || std::string_view(ptr) != ".xml") return SIZE_MAX;
  return n;
}

}  // namespace

bool WordprocessingText(Bytes zip, std::string& text) {
  text.clear();
  const Members members = ReadZipMembers(zip, IsWordPart);
  if (auto d = members.find("word/document.xml"); d != members.end()) return OoxmlWordText(d->second, text);
  if (auto c = members.find("content.xml"); c != members.end()) return OdfText(c->second, text);
  return false;
}

// An OOXML sheet part settles the matter even when its grid is empty; content.xml is looked at
// only when there is no such part.
bool SpreadsheetCells(Bytes zip, std::size_t maxRows, std::size_t maxColumns, CellGrid& cells) {
  cells.clear();
  const Members members = ReadZipMembers(zip, IsSheetPart);
  if (OoxmlCells(members, maxRows, maxColumns, cells)) return true;
  if (auto c = members.find("content.xml"); c != members.end()) return OdfCells(c->second, maxRows, maxColumns, cells);
  return false;
}

bool PresentationText(Bytes zip, std::size_t maxSlides, std::string& text) {
  text.clear();
  const Members members = ReadZipMembers(zip, IsSlidePart);
  std::vector<std::pair<std::size_t, const std::string*>> slides;
  for (const auto& [name, bytes] : members) {
    // content.xml is shorter than the prefix SlideNumber cuts off, so it must not get there.
    if (name == "content.xml") continue;
    const std::size_t n = SlideNumber(name);
    if (n != SIZE_MAX) slides.emplace_back(n, &bytes);
  }
  if (!slides.empty()) {
    // By number, since the map's text order puts slide10 before slide2. Sorting has to come before
    // the cut to maxSlides, or the wrong slides would stay.
    std::sort(slides.begin(), slides.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (slides.size() > maxSlides) slides.resize(maxSlides);
    for (const auto& slide : slides) (void)OoxmlSlideText(*slide.second, text);
    return true;
  }
  if (auto c = members.find("content.xml"); c != members.end()) return OdfSlidesText(c->second, maxSlides, text);
  return false;
}

}  // namespace palisade::document
