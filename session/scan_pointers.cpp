/*
 * Turns the pointer file's text into ScanPointer values and back, one line per pointer and in the
 * same order. Parsing cuts a line into five fields with NextField, converts the last two with
 * ParseWhole and drops the line if a step fails. Writable guards both directions, so parsing and
 * encoding accept the same text fields.
 */
#include "session/scan_pointers.h"

#include <charconv>

namespace palisade::session {

namespace {

bool ParseWhole(std::string_view text, std::uint64_t& value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. A longer text is refused even
  // if it is only padded with zeros.
  if (text.empty() || text.size() > 20) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The next tab-separated field of line from `at`; false when there is none.
bool NextField(std::string_view line, std::size_t& at, std::string_view& field, bool last) {
  if (at > line.size()) return false;
  const std::size_t tab = line.find('\t', at);
  // The last field must have no tab after it, so a line with a sixth column is refused.
  if (last ? tab != std::string_view::npos : tab == std::string_view::npos) return false;
  const std::size_t end = last ? line.size() : tab;
  field = line.substr(at, end - at);
  at = end + 1;
  return true;
}

}  // namespace

std::vector<ScanPointer> ParseScanPointers(std::string_view text) {
  std::vector<ScanPointer> pointers;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::size_t at = 0;
    std::string_view key, folder, logName, size, time;
    ScanPointer p;
    if (!NextField(line, at, key, false) || !NextField(line, at, folder, false) ||
        !NextField(line, at, logName, false) || !NextField(line, at, size, false) || !NextField(line, at, time, true) ||
        !ParseWhole(size, p.imageSize) || !ParseWhole(time, p.imageTime)) {
      continue;
    }
    p.key = key;
    p.folder = folder;
    p.logName = logName;
    // Splitting has already removed tabs and newlines, so this catches a carriage return inside a
    // text field.
    if (Writable(p)) pointers.push_back(std::move(p));
  }
  return pointers;
}

bool Writable(const ScanPointer& p) {
  for (const std::string* field : {&p.key, &p.folder, &p.logName}) {
    if (field->find_first_of("\t\n\r") != std::string::npos) return false;
  }
  return true;
}

std::string EncodeScanPointers(const std::vector<ScanPointer>& pointers) {
  std::string text;
  for (const ScanPointer& p : pointers) {
    if (!Writable(p)) continue;
    text += p.key + '\t' + p.folder + '\t' + p.logName + '\t' + std::to_string(p.imageSize) + '\t' +
            std::to_string(p.imageTime) + '\n';
  }
  return text;
}

}  // namespace palisade::session
