#pragma once
// The recovery report: report.xml in DFXML beside the recovered files, one fileobject per file
// tried, with its original path, size, times, where its data lay on the source (when the engine
// knows), the SHA-256 of the copy and the outcome.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "session/recovery_job.h"

namespace palisade::session {

struct ReportHeader {
  std::string sourceName;   // the image or device that was read
  std::string destination;
  std::string startedAt;    // ISO 8601 UTC
};

// Text as XML character data that every XML reader accepts, with nothing of it dropped: markup
// escaped, a CR written "&#13;" (so that it does not read back as a line feed), and what XML 1.0
// cannot hold written in a marked form: "\u{FFFE}" for a code point (C0 controls other than tab
// and line feed, DEL, U+FFFE, U+FFFF, a surrogate, which UTF-8 cannot hold either), "\x{FF}" for
// each byte that is not part of well-formed UTF-8. A backslash that would begin such a mark is written "\x{5C}";
// every other backslash stays as it is.
[[nodiscard]] std::string DfxmlText(std::string_view text);

// The document's parts: its head, one fileobject per file, its tail.
[[nodiscard]] std::string DfxmlHead(const ReportHeader& header);
[[nodiscard]] std::string DfxmlFileObject(const FileOutcome& outcome);
[[nodiscard]] std::string_view DfxmlTail();

// Writes the report as the files are copied, so that it never waits in memory: into a hidden
// file in the destination, which becomes report.xml (or report(1).xml ... when a recovered file
// took that name) only when the document is whole. A report that cannot be finished leaves
// nothing behind.
class DfxmlWriter {
 public:
  DfxmlWriter() = default;
  ~DfxmlWriter();
  DfxmlWriter(const DfxmlWriter&) = delete;
  DfxmlWriter& operator=(const DfxmlWriter&) = delete;

  // 0 or the code of the failure to create the file.
  [[nodiscard]] std::int32_t Begin(const std::string& destination, const ReportHeader& header);
  // Adds one file; a failure to write is kept for Finish.
  void Add(const FileOutcome& outcome);
  // Ends the document and gives it its name (path). 0 or the first failure's code.
  [[nodiscard]] std::int32_t Finish(std::string& path);

 private:
  void Flush();

  std::string m_destination;
  std::string m_tempPath;
  FileHandle m_file;
  std::string m_buffer;
  std::int32_t m_error = 0;
};
// FILETIME (100 ns since 1601) as ISO 8601 UTC ("2024-05-01T10:20:30Z"); "" for 0.
[[nodiscard]] std::string IsoTime(std::uint64_t fileTime);

}  // namespace palisade::session
