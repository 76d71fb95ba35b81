#include "session/dfxml_report.h"

#include <cstdio>
#include <ctime>

#include "session/recovery_destination.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"

namespace palisade::session {

namespace {

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;

void Mark(std::string& out, const char* form, unsigned value) {
  char mark[16];
  std::snprintf(mark, sizeof mark, form, value);
  out += mark;
}

// The length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when the bytes
// there are not one (a stray or missing continuation byte, an overlong form, a value past
// U+10FFFF). Surrogates are decoded as code points, so that a lone one can be marked.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = byte(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (c < 0x80) {
    code = c;
    return 1;
  }
  if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07, min = 0x10000;
  else return 0;
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  return code < min || code > 0x10FFFF ? 0 : length;
}

bool XmlCanHold(char32_t c) {
  return c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F) || (c > 0x7F && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD) ||
         c >= 0x10000;
}

}  // namespace

std::string DfxmlText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, i, code);
    if (length == 0) {
      Mark(out, "\\x{%02X}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;  // a reader would take a CR as written for a line feed
      case '\\':
        // A backslash that would read as the start of a mark is marked itself.
        if (text.substr(i + 1).starts_with("u{") || text.substr(i + 1).starts_with("x{")) out += "\\x{5C}";
        else out += '\\';
        break;
      default:
        if (XmlCanHold(code)) out.append(text.substr(i, length));
        else Mark(out, "\\u{%04X}", static_cast<unsigned>(code));
    }
    i += length;
  }
  return out;
}

namespace {

void Element(std::string& out, const char* indent, const char* name, const std::string& text) {
  if (text.empty()) return;
  out += indent;
  out += "<";
  out += name;
  out += ">" + DfxmlText(text) + "</";
  out += name;
  out += ">\n";
}

}  // namespace

std::string IsoTime(std::uint64_t fileTime) {
  if (fileTime == 0) return {};
  // Whole seconds; the fraction is dropped. A value of 116444736000000000 gives 11644473600, which
  // is 0 after the shift and so 1970-01-01T00:00:00Z. Zero and times before 1970 return an empty
  // string.
  const std::uint64_t seconds = fileTime / kFileTimeUnitsPerSecond;
  if (seconds < kSecondsFrom1601To1970) return {};
  const auto unix = static_cast<std::time_t>(seconds - kSecondsFrom1601To1970);
  std::tm parts{};
  if (::gmtime_r(&unix, &parts) == nullptr) return {};
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return {};
  return text;
}

std::string DfxmlHead(const ReportHeader& header) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<dfxml xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\"\n"
      "       xmlns:dc=\"http://purl.org/dc/elements/1.1/\" version=\"1.0\">\n"
      "  <metadata>\n    <dc:type>Recovery report</dc:type>\n  </metadata>\n"
      "  <creator version=\"1.0\">\n    <program>palisade</program>\n    <version>0.1</version>\n"
      "    <execution_environment>\n";
  Element(out, "      ", "start_time", header.startedAt);
  out += "    </execution_environment>\n  </creator>\n  <source>\n";
  Element(out, "    ", "image_filename", header.sourceName);
  out += "  </source>\n";
  return out;
}

std::string DfxmlFileObject(const FileOutcome& o) {
  const FoundFileRecord& r = o.record;
  std::string out = "  <fileobject>\n";
    Element(out, "    ", "filename", o.sourcePath);
    Element(out, "    ", "filesize", std::to_string(o.size));
    // No "alloc": the records do not say whether a file's clusters are allocated now (most
    // engines set no deleted flag on files), and a report must not call a deleted file allocated.
    Element(out, "    ", "mtime", IsoTime(r.writeTime));
    Element(out, "    ", "atime", IsoTime(r.accessTime));
    Element(out, "    ", "crtime", IsoTime(r.creationTime));
    // Where the data lay on the source read (the image, or the whole drive), in bytes.
    if (o.runsKnown && !o.byteRuns.empty()) {
      out += "    <byte_runs>\n";
      for (const ByteRun& run : o.byteRuns) {
        out += "      <byte_run file_offset=\"" + std::to_string(run.fileOffset) + "\" img_offset=\"" +
               std::to_string(run.imageOffset) + "\" len=\"" + std::to_string(run.length) + "\"/>\n";
      }
      out += "    </byte_runs>\n";
    }
    if (!o.sha256.empty()) out += "    <hashdigest type=\"sha256\">" + o.sha256 + "</hashdigest>\n";
    Element(out, "    ", "outcome", std::string(StatusWord(o.status)));
    Element(out, "    ", "outcome_reason", o.reason);
    Element(out, "    ", "recovered_to", o.destinationPath);
    // Tied to the path, so an empty file that has a destination still reports 0, while an outcome
    // without one gets no size.
    Element(out, "    ", "recovered_size", o.destinationPath.empty() ? std::string() : std::to_string(o.bytesWritten));
    out += "  </fileobject>\n";
  return out;
}

std::string_view DfxmlTail() { return "</dfxml>\n"; }

namespace {

constexpr const char* kReportName = "report.xml";
constexpr const char* kPartialName = ".report.xml.partial";
constexpr std::size_t kFlushBytes = 64 * 1024;

std::string Join(const std::string& folder, const std::string& name) {
  // Keeps the root folder from giving a double slash.
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

DfxmlWriter::~DfxmlWriter() {
  if (m_file.Valid()) {
    m_file.Reset();
    (void)RemoveFile(m_tempPath);
  }
}

std::int32_t DfxmlWriter::Begin(const std::string& destination, const ReportHeader& header) {
  RecoveredFile file;
  if (std::int32_t rc = file.Create(Join(destination, kPartialName)); rc != kErrorSuccess) return rc;
  m_file = file.TakeFile();
  m_destination = destination;
  m_tempPath = file.Path();
  m_buffer = DfxmlHead(header);
  return kErrorSuccess;
}

void DfxmlWriter::Add(const FileOutcome& outcome) {
  if (!m_file.Valid()) return;
  m_buffer += DfxmlFileObject(outcome);
  if (m_buffer.size() >= kFlushBytes) Flush();
}

void DfxmlWriter::Flush() {
  if (m_error == kErrorSuccess && !m_buffer.empty()) m_error = WriteAll(m_file.Get(), m_buffer.data(), m_buffer.size());
  m_buffer.clear();
}

std::int32_t DfxmlWriter::Finish(std::string& path) {
  if (!m_file.Valid()) return kErrorInvalidHandle;
  m_buffer += DfxmlTail();
  Flush();
  if (const std::int32_t closed = m_file.Close(); closed != kErrorSuccess && m_error == kErrorSuccess) m_error = closed;
  // The name is taken as a new file first (report(1).xml ... when it is in use), then the
  // finished document replaces that empty placeholder.
  RecoveredFile name;
  if (m_error == kErrorSuccess) m_error = name.Create(Join(m_destination, kReportName));
  if (m_error == kErrorSuccess) {
    (void)name.Close();
    if (const std::int32_t rc = RenameReplacing(m_tempPath, name.Path()); rc != kErrorSuccess) {
      m_error = rc;
      (void)RemoveFile(name.Path());
    }
  }
  if (m_error != kErrorSuccess) {
    (void)RemoveFile(m_tempPath);
    return m_error;
  }
  path = name.Path();
  return kErrorSuccess;
}

}  // namespace palisade::session
