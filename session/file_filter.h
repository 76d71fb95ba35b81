#pragma once
// What narrows a list of found files beyond its name search: where they were found (the file
// system's deleted entries or carved by content), no damaged ones, a size range and a range of
// days the file was last written on. Folders always pass: they lead to the files.

#include <cstdint>
#include <optional>

#include "engine/found_file_record.h"

namespace palisade::session {

// A calendar day, as the file times are taken (as they stand: FAT times are the camera's local
// time).
struct Day {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  friend bool operator==(const Day&, const Day&) = default;
};

// The FILETIME (100 ns units since 1601-01-01) of a day's first instant.
[[nodiscard]] std::uint64_t FileTimeOfDay(const Day& day);
// The day a FILETIME falls on; nullopt for 0 (no time recorded).
[[nodiscard]] std::optional<Day> DayOfFileTime(std::uint64_t fileTime);

// Where a found file came from.
enum class FileOrigin {
  kAny,
  kNamed,   // a deleted entry of the volume's file system, with its name and folder
  kCarved,  // found by its content in free space, named by where it starts
};

struct FileFilter {
  FileOrigin origin = FileOrigin::kAny;
  bool hideDamaged = false;
  std::optional<std::uint64_t> minBytes;  // at least this many bytes
  std::optional<std::uint64_t> maxBytes;  // at most this many
  // Last written on one of these days, both included; a file with no time is left out while
  // either is set.
  std::optional<Day> fromDay;
  std::optional<Day> toDay;

  [[nodiscard]] bool Narrows() const {
    return origin != FileOrigin::kAny || hideDamaged || minBytes || maxBytes || fromDay || toDay;
  }
  [[nodiscard]] bool Keeps(const FoundFileRecord& record) const;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

}  // namespace palisade::session
