/*
 * Turns a document into preview text, or a PDF's first page into a picture, with a converter
 * chosen by file extension. The Word, spreadsheet and presentation converters look at the file's
 * leading bytes, then try one reader after another until one succeeds; a direct reader that finds
 * the document too large ends the attempt at once. Converters hold their own copy of the context
 * and meet only on disk, in the page pictures and the LibreOffice work folder. Both are cleared
 * before use, so two conversions must not run on the same folders at once.
 */
#include "document/document_view.h"

#include <cstdio>
#include <vector>

#include "document/archive_reader.h"
#include "document/office_text.h"
#include "document/process_runner.h"
#include "document/ppt_text.h"
#include "document/raw_text.h"
#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade::document {

namespace {

// Documents read whole into memory for the direct readers; larger ones go to the outside tools.
constexpr std::size_t kDirectReadLimit = 64u << 20;
// Text kept of an outside converter's output.
constexpr std::size_t kConverterOutputCap = 4u << 20;
// The address space of catdoc, xls2csv, catppt and pdftoppm (LibreOffice maps far more to start).
constexpr std::uint64_t kConverterAddressSpace = 1ull << 30;

// Decides which readers are worth trying: kZip goes to the direct OOXML and ODF readers, kCompound
// and kRtf to the catdoc tools, and kOther mostly straight to LibreOffice.
enum class Container { kZip, kCompound, kRtf, kOther };

// Goes by content, so an RTF file named "letter.doc" is still kRtf. Eight bytes are enough for the
// longest signature, the compound file's; a shorter file fails starts_with and ends as kOther.
Container ContainerOf(const std::string& path) {
  const std::string head = ReadFilePrefix(path, 8);
  if (head.starts_with("PK\x03\x04")) return Container::kZip;
  if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return Container::kCompound;
  if (head.starts_with("{\\rtf")) return Container::kRtf;
  return Container::kOther;
}

// A view, not a copy: `data` must outlive the span and stay unchanged while a reader uses it.
std::span<const std::uint8_t> AsBytes(const std::string& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// Text read straight from an OOXML or ODF file by `reader`: kRead only when it holds some.
template <typename Reader>
OfficeRead ReadZipText(const std::string& path, std::string& text, Reader reader) {
  std::string data;
  // A file that cannot be read or exceeds kDirectReadLimit is reported as kNotThisFormat, not
  // kTooLarge, so the caller still goes on to LibreOffice.
  if (!ReadWholeFile(path, kDirectReadLimit, data)) return OfficeRead::kNotThisFormat;
  const OfficeRead read = reader(AsBytes(data), text);
  // Blank text is turned into a miss so that the next reader gets its chance; kTooLarge passes
  // through unchanged.
  if (read == OfficeRead::kRead && text.find_first_not_of(" \t\r\n") == std::string::npos) return OfficeRead::kNotThisFormat;
  return read;
}

// Output of a converter that ran to its end; empty output counts as failure (a tool that cannot
// read a damaged file often says nothing and exits 0).
bool RunConverter(const std::vector<std::string>& argv, const DocumentContext& context, std::string& output) {
  ProcessLimits limits;
  limits.timeoutMs = context.timeoutMs;
  limits.outputCap = kConverterOutputCap;
  limits.addressSpaceBytes = kConverterAddressSpace;
  ProcessResult result = RunProcess(argv, limits);
  if (!result.Succeeded()) return false;
  // The form feed counts as blank because it may be all that is printed for empty sheets or pages.
  if (result.output.find_first_not_of(" \t\r\n\f") == std::string::npos) return false;
  // `output` is written only on success, so a failed converter leaves the caller's string as it
  // was.
  output = std::move(result.output);
  return true;
}

// Without a workFolder, "/log/" as scanLogFolder gives "/log/office". OfficeConvert deletes this
// folder with all it holds, before and after each run, so it must never be one that keeps anything
// else.
std::string WorkFolder(const DocumentContext& context) {
  std::string folder = context.workFolder.empty() ? context.scanLogFolder + "office" : context.workFolder;
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return folder;
}

// The file name without folder and last extension: "/tmp/report.final.doc" gives "report.final". A
// leading dot does not start an extension, so ".doc" stays whole. OfficeConvert relies on this
// matching how LibreOffice names its output.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// LibreOffice headless, converting into a fresh work folder with a profile of its own (so a
// running office of the user's is neither used nor disturbed). The file it wrote, or false.
bool OfficeConvert(const std::string& path, const std::string& filter, const std::string& outExtension,
                   const DocumentContext& context, std::string& output) {
  if (context.officeProgram.empty() || FindProgram(context.officeProgram).empty()) return false;
  const std::string work = WorkFolder(context);
  // A file left by an interrupted run could carry the name expected below and be taken for this
  // run's result.
  RemoveTree(work);
  if (MakeFolder(work, 0700) != kErrorSuccess) return false;
  const std::vector<std::string> argv = {context.officeProgram,
                                         "-env:UserInstallation=file://" + work + "/profile",
                                         "--headless",
                                         "--norestore",
                                         "--convert-to",
                                         filter,
                                         "--outdir",
                                         work,
                                         path};
  // No address space cap is set, since LibreOffice would not start under kConverterAddressSpace.
  ProcessLimits limits;
  limits.timeoutMs = context.timeoutMs;
  const ProcessResult result = RunProcess(argv, limits);
  bool ok = false;
  // The result comes from the written file, not from the process's output. One larger than
  // kConverterOutputCap counts as a failure, for a pptx copy as much as for text.
  if (result.Succeeded()) ok = ReadWholeFile(work + "/" + BaseName(path) + "." + outExtension, kConverterOutputCap, output);
  RemoveTree(work);
  return ok && output.find_first_not_of(" \t\r\n\f") != std::string::npos;
}

// Splits CSV text (as xls2csv and LibreOffice write it) into rows of fields, at most maxRows x
// maxColumns; a form feed ends the first sheet.
CellGrid ParseCsv(std::string_view text, std::size_t maxRows, std::size_t maxColumns, char separator = ',') {
  // A single pass with one state, `quoted`. The line a,"b ""c""",d becomes the fields a, b "c" and
  // d.
  CellGrid rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  const auto endField = [&] {
    // Fields past maxColumns are dropped but still parsed, so the end of the row is found
    // correctly even when a quoted field beyond the limit holds a line break.
    if (row.size() < maxColumns) row.push_back(field);
    field.clear();
  };
  const auto endRow = [&] {
    endField();
    rows.push_back(std::move(row));
    // Brings the moved-from vector back to a known empty state before the next row uses it.
    row.clear();
    // Without this reset, text ending in a line break would gain an empty last row.
    any = false;
  };
  for (std::size_t i = 0; i < text.size() && rows.size() < maxRows; ++i) {
    const char c = text[i];
    // Inside quotes, separators, line breaks and form feeds are plain text. A doubled quote stands
    // for one quote, and `i` skips its second half; an unclosed quote runs to the end of the text.
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
      continue;
    }
    // Comes after the quoted case, so only a form feed outside quotes ends the sheet.
    if (c == '\f') break;
    // Marks the row as begun even if nothing is stored yet: a last line of just "" still gives a
    // row with one empty field.
    any = true;
    if (c == '"') quoted = true;
    else if (c == separator) endField();
    else if (c == '\n') endRow();
    else if (c != '\r') field.push_back(c);
  }
  // Keeps a last line that has no line break: "a,b" gives one row of two fields. The row limit is
  // checked again because the loop may have ended by reaching it.
  if ((any || !field.empty() || !row.empty()) && rows.size() < maxRows) endRow();
  return rows;
}

// The cells of a grid appended one after the other, with no separator.
// A sheet as its rows, one a line, its cells apart by a tab: "month\tincome", not "monthincome".
std::string CellsText(const CellGrid& grid) {
  std::string text;
  for (const auto& row : grid) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) text += '\t';
      text += row[i];
    }
    text += '\n';
  }
  return text;
}

// Tries the direct reader for a ZIP, catdoc for a compound or RTF file, then LibreOffice for
// whatever is still unread.
class CWord final : public IDocumentView {
 public:
  explicit CWord(DocumentContext context) : m_context(std::move(context)) {}
  std::int32_t Convert(const std::string& path, std::string& text) override {
    std::string result;
    const Container container = ContainerOf(path);
    const OfficeRead direct =
        container != Container::kZip ? OfficeRead::kNotThisFormat : ReadZipText(path, result, [](Bytes zip, std::string& out) {
          return WordprocessingText(zip, kWordCharacters, out);
        });
    // Stops before LibreOffice is started, with the code on which the preview says the file is too
    // large.
    if (direct == OfficeRead::kTooLarge) return kErrorNotEnoughMemory;
    bool ok = direct == OfficeRead::kRead;
    // "-w" turns off catdoc's line wrapping, so each paragraph stays on one line.
    if (!ok && (container == Container::kCompound || container == Container::kRtf))
      ok = RunConverter({"catdoc", "-d", "utf-8", "-w", path}, m_context, result);
    if (!ok) ok = OfficeConvert(path, "txt:Text (encoded):UTF8", "txt", m_context, result);
    if (!ok) return kErrorInvalidParameter;
    // The outside converters may return megabytes, so the cut to the preview's length is made here
    // for every path.
    text = FirstCharacters(result, kWordCharacters);
    return kErrorSuccess;
  }

 private:
  DocumentContext m_context;
};

// Brings each source to one CellGrid of at most kExcelRows by kExcelColumns: a ZIP's cells
// directly, the others as CSV through ParseCsv. The extension is kept because plain CSV has no
// signature to be known by.
class CExcel final : public IDocumentView {
 public:
  CExcel(DocumentContext context, std::string extension) : m_context(std::move(context)), m_extension(std::move(extension)) {}
  std::int32_t Convert(const std::string& path, std::string& text) override {
    CellGrid cells;
    const Container container = ContainerOf(path);
    bool ok = false;
    if (container == Container::kZip) {
      std::string data;
      const OfficeRead read = ReadWholeFile(path, kDirectReadLimit, data)
                                  ? SpreadsheetCells(AsBytes(data), kExcelRows, kExcelColumns, cells)
                                  : OfficeRead::kNotThisFormat;
      if (read == OfficeRead::kTooLarge) return kErrorNotEnoughMemory;
      // Unlike ReadZipText, this accepts kRead as it is, even if the cells hold only blanks.
      ok = read == OfficeRead::kRead;
    }
    std::string csv;
    if (!ok && container == Container::kCompound && RunConverter({"xls2csv", "-d", "utf-8", path}, m_context, csv)) {
      cells = ParseCsv(csv, kExcelRows, kExcelColumns);
      ok = true;
    }
    // Only a file named csv is parsed as it stands; other unrecognised content goes to
    // LibreOffice.
    if (!ok && m_extension == "csv" && container == Container::kOther) {
      // The first MiB is read rather than the whole file, as only a few rows are shown.
      csv = ReadFilePrefix(path, 1u << 20);
      const std::string_view firstLine = std::string_view(csv).substr(0, csv.find('\n'));
      // A semicolon is chosen only when the first line has one and no comma: "a;b;c" splits at
      // semicolons, "a;b,c" at the comma. Without a line break, find gives npos and the whole text
      // is the first line.
      const char separator = firstLine.find(';') != std::string_view::npos && firstLine.find(',') == std::string_view::npos ? ';' : ',';
      cells = ParseCsv(csv, kExcelRows, kExcelColumns, separator);
      // An empty file yields no rows and falls through to LibreOffice.
      ok = !cells.empty();
    }
    if (!ok && OfficeConvert(path, "csv", "csv", m_context, csv)) {
      cells = ParseCsv(csv, kExcelRows, kExcelColumns);
      ok = true;
    }
    if (!ok) return kErrorInvalidParameter;
    text += CellsText(cells);
    return kErrorSuccess;
  }

 private:
  DocumentContext m_context;
  std::string m_extension;
};

// Has one step more than the Word converter: after the direct reader, catppt and LibreOffice, it
// searches the raw file for text records.
class CPPT final : public IDocumentView {
 public:
  explicit CPPT(DocumentContext context) : m_context(std::move(context)) {}
  std::int32_t Convert(const std::string& path, std::string& text) override {
    std::string result;
    const Container container = ContainerOf(path);
    const OfficeRead direct =
        container != Container::kZip ? OfficeRead::kNotThisFormat : ReadZipText(path, result, [](Bytes zip, std::string& out) {
          return PresentationText(zip, kPowerPointSlides, kPowerPointCharacters, out);
        });
    if (direct == OfficeRead::kTooLarge) return kErrorNotEnoughMemory;
    bool ok = direct == OfficeRead::kRead;
    if (!ok && container == Container::kCompound) ok = RunConverter({"catppt", "-d", "utf-8", path}, m_context, result);
    if (!ok) {
      // Through an OOXML copy, so that the slide count can be kept to.
      std::string pptx;
      // `pptx` holds the bytes of the converted file, not text, and goes through the same reader
      // and limits as an original OOXML presentation.
      if (OfficeConvert(path, "pptx", "pptx", m_context, pptx)) {
        const OfficeRead read = PresentationText(AsBytes(pptx), kPowerPointSlides, kPowerPointCharacters, result);
        if (read == OfficeRead::kTooLarge) return kErrorNotEnoughMemory;
        ok = read == OfficeRead::kRead;
      }
    }
    if (!ok) {
      // Neither converter read it (a damaged compound file): its slides' text records.
      std::string data;
      if (ReadWholeFile(path, kDirectReadLimit, data)) ok = PowerPointRecordsText(AsBytes(data), kPowerPointCharacters, result);
    }
    if (!ok) return kErrorInvalidParameter;
    text += result;
    return kErrorSuccess;
  }

 private:
  DocumentContext m_context;
};

// Removes the page pictures an earlier run left ("pdf-1.png", "pdf-01.png" ...) and gives the
// name of the one there is now, if any.
std::string PagePictures(const std::string& folder, bool remove) {
  std::string found;
  std::vector<std::string> names;
  if (ListFolder(folder, names) != kErrorSuccess) return found;
  // pdftoppm pads the page number to the width of the page count, so the name cannot be known
  // beforehand and the folder is searched. Names are joined without a slash, so `folder` must end
  // in one. With `remove` set the result is always empty.
  for (const std::string& name : names) {
    if (!name.starts_with("pdf-") || !name.ends_with(".png")) continue;
    const std::string full = folder + name;
    if (remove) (void)RemoveFile(full);
    else if (found.empty()) found = full;
  }
  return found;
}

// Has pdftoppm draw page 1 under the "pdf" prefix, finds the picture and renames it to
// PdfPicturePath. A failed run leaves an earlier picture there, so the return code, not the file's
// presence, tells whether it belongs to this document.
class CPDF final : public IDocumentView {
 public:
  explicit CPDF(DocumentContext context) : m_context(std::move(context)) {}
  std::int32_t Convert(const std::string& path, std::string& text) override {
    text.clear();
    // Old page pictures must go before pdftoppm starts, or the search afterwards could pick up a
    // page of another document.
    const std::string& folder = m_context.scanLogFolder;
    (void)PagePictures(folder, true);
    // -scale-to keeps the picture panel-sized whatever size the page claims.
    const std::vector<std::string> argv = {"pdftoppm", "-png", "-f", "1", "-l", "1", "-scale-to", "1600", path,
                                           folder + "pdf"};
    ProcessLimits limits;
    limits.timeoutMs = m_context.timeoutMs;
    limits.addressSpaceBytes = kConverterAddressSpace;
    const ProcessResult result = RunProcess(argv, limits);
    const std::string page = PagePictures(folder, false);
    if (page.empty()) return kErrorInvalidParameter;
    // Checked after the search, so that a partial picture from a failed or timed-out run is found
    // and deleted.
    if (!result.Succeeded()) {
      (void)RemoveFile(page);
      return kErrorInvalidParameter;
    }
    if (const std::int32_t rc = RenameReplacing(page, PdfPicturePath(m_context)); rc != kErrorSuccess) {
      (void)RemoveFile(page);
      return rc;
    }
    return kErrorSuccess;
  }

 private:
  DocumentContext m_context;
};

// Lists the archive in process, so context.timeoutMs plays no part; the entry, size and time caps
// are the defaults of ListingLimits.
class CZIP final : public IDocumentView {
 public:
  explicit CZIP(DocumentContext context) : m_context(std::move(context)) {}
  std::int32_t Convert(const std::string& path, std::string& text) override {
    std::string listing;
    ListingLimits limits;
    limits.cancelled = m_context.cancelled;
    const std::int32_t rc = ListArchiveFile(path, listing, limits);
    // Passes the code on unchanged, so a cancelled listing stays distinct from an unreadable
    // archive.
    if (rc != kErrorSuccess) return rc;
    // The table from the rule on, as a listing tool's output is kept.
    const std::size_t rule = listing.find(kListingRule);
    if (rule == std::string::npos) return kErrorInvalidParameter;
    // Starts at the beginning of the rule's line, dropping the heading. In
    // "Listing\n-------------------\n..." the rule is at 8 and the line break before it at 7, so
    // the text starts at 8; with no line break before the rule it starts at 0.
    text = listing.substr(listing.rfind('\n', rule) == std::string::npos ? 0 : listing.rfind('\n', rule) + 1);
    return kErrorSuccess;
  }

 private:
  DocumentContext m_context;
};

}  // namespace

// The match is case-sensitive, so "DOC" gives kNone. "xls" is in neither the Word nor the
// PowerPoint list and is decided by the third.
DocumentKind DocumentKindOf(std::string_view extension) {
  // An empty string is found in any list, so without this check it would count as a Word
  // extension.
  if (extension.empty()) return DocumentKind::kNone;
  const auto has = [extension](std::string_view list) { return list.find(extension) != std::string_view::npos; };
  if (has(kWordTypes)) return DocumentKind::kWord;
  if (has(kPowerPointTypes)) return DocumentKind::kPowerPoint;
  if (has(kExcelTypes)) return DocumentKind::kExcel;
  if (has(kPdfTypes)) return DocumentKind::kPdf;
  if (has(kArchiveListTypes)) return DocumentKind::kArchive;
  return DocumentKind::kNone;
}

// The converter copies `context`, so later changes to the caller's object do not reach it. An
// extension in no list gives nullptr, which the caller must check for.
std::unique_ptr<IDocumentView> CreateDocumentView(std::string_view extension, const DocumentContext& context) {
  switch (DocumentKindOf(extension)) {
    case DocumentKind::kWord: return std::make_unique<CWord>(context);
    case DocumentKind::kPowerPoint: return std::make_unique<CPPT>(context);
    case DocumentKind::kExcel: return std::make_unique<CExcel>(context, std::string(extension));
    case DocumentKind::kPdf: return std::make_unique<CPDF>(context);
    case DocumentKind::kArchive: return std::make_unique<CZIP>(context);
    case DocumentKind::kNone: break;
  }
  return nullptr;
}

// The file holds the PNG data pdftoppm wrote, since it is only renamed; whoever loads it has to go
// by the content, not the extension.
std::string PdfPicturePath(const DocumentContext& context) { return context.scanLogFolder + "tmp.jpg"; }

}  // namespace palisade::document
