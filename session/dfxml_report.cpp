#include "session/dfxml_report.h"

#include <unistd.h>

#include <ctime>

#include "session/recovery_destination.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"

namespace palisade::session {

namespace {

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;

// Text as XML character data: markup escaped, and what XML 1.0 cannot hold (control characters,
// bytes that are not UTF-8) written "?" so that every reader accepts the file.
std::string Xml(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    if (length == 1) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F ? '?' : static_cast<char>(c);
      }
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

void Element(std::string& out, const char* indent, const char* name, const std::string& text) {
  if (text.empty()) return;
  out += indent;
  out += "<";
  out += name;
  out += ">" + Xml(text) + "</";
  out += name;
  out += ">\n";
}

}  // namespace

std::string IsoTime(std::uint64_t fileTime) {
  if (fileTime == 0) return {};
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
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

DfxmlWriter::~DfxmlWriter() {
  if (m_fd >= 0) {
    ::close(m_fd);
    ::unlink(m_tempPath.c_str());
  }
}

std::int32_t DfxmlWriter::Begin(const std::string& destination, const ReportHeader& header) {
  RecoveredFile file;
  if (std::int32_t rc = file.Create(Join(destination, kPartialName)); rc != kErrorSuccess) return rc;
  m_fd = ::dup(file.Fd());
  if (m_fd < 0) {
    const std::int32_t rc = LastErrorCode();
    file.Remove();
    return rc;
  }
  m_destination = destination;
  m_tempPath = file.Path();
  (void)file.Close();
  m_buffer = DfxmlHead(header);
  return kErrorSuccess;
}

void DfxmlWriter::Add(const FileOutcome& outcome) {
  if (m_fd < 0) return;
  m_buffer += DfxmlFileObject(outcome);
  if (m_buffer.size() >= kFlushBytes) Flush();
}

void DfxmlWriter::Flush() {
  if (m_error == kErrorSuccess && !m_buffer.empty()) m_error = WriteAll(m_fd, m_buffer.data(), m_buffer.size());
  m_buffer.clear();
}

std::int32_t DfxmlWriter::Finish(std::string& path) {
  if (m_fd < 0) return kErrorInvalidHandle;
  m_buffer += DfxmlTail();
  Flush();
  if (::close(m_fd) != 0 && m_error == kErrorSuccess) m_error = LastErrorCode();
  m_fd = -1;
  // The name is taken as a new file first (report(1).xml ... when it is in use), then the
  // finished document replaces that empty placeholder.
  RecoveredFile name;
  if (m_error == kErrorSuccess) m_error = name.Create(Join(m_destination, kReportName));
  if (m_error == kErrorSuccess) {
    (void)name.Close();
    if (::rename(m_tempPath.c_str(), name.Path().c_str()) != 0) {
      m_error = LastErrorCode();
      ::unlink(name.Path().c_str());
    }
  }
  if (m_error != kErrorSuccess) {
    ::unlink(m_tempPath.c_str());
    return m_error;
  }
  path = name.Path();
  return kErrorSuccess;
}

}  // namespace palisade::session
