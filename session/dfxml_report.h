#pragma once
// The recovery report: report.xml in DFXML beside the recovered files, one fileobject per file
// tried, with its original path, size, times, where its data lay on the source (when the engine
// knows), the SHA-256 of the copy and the outcome.

#include <cstdint>
#include <string>
#include <vector>

#include "session/recovery_job.h"

namespace palisade::session {

struct ReportHeader {
  std::string sourceName;   // the image or device that was read
  std::string destination;
  std::string startedAt;    // ISO 8601 UTC
};

// The document's text.
[[nodiscard]] std::string DfxmlText(const ReportHeader& header, const std::vector<FileOutcome>& outcomes);
// FILETIME (100 ns since 1601) as ISO 8601 UTC ("2024-05-01T10:20:30Z"); "" for 0.
[[nodiscard]] std::string IsoTime(std::uint64_t fileTime);

}  // namespace palisade::session
