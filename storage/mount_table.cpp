/*
 * Turns mountinfo text into entries and finds where a device is mounted. ReadMountTable loads the
 * file, ParseMountInfo splits it into lines and fields, and MountPointOf searches the result,
 * first by device number and then by the source's device node. The table is a snapshot: later
 * mounts appear only after another read.
 */
#include "storage/mount_table.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

#include "platform/file_io.h"

namespace palisade {

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view field) {
  // One pass, so a decoded backslash is not read again as the start of an escape. \040 becomes (0
  // << 6) | (4 << 3) | 0 = 32, a space. A backslash without three octal digits after it is copied
  // unchanged.
  std::string text;
  text.reserve(field.size());
  const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
        isOctal(field[i + 3])) {
      text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    text += field[i];
  }
  return text;
}

// Runs of spaces yield no empty fields. The views point into the caller's text and must not
// outlive it.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t end = line.find(' ', pos);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > pos) fields.push_back(line.substr(pos, stop - pos));
    pos = stop + 1;
  }
  return fields;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  // id parent major:minor root mount-point options [optional fields...] - fstype source super-options
  std::vector<MountEntry> table;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    const std::vector<std::string_view> fields = SplitFields(line);
    // Six fixed fields come first, so the search for "-" starts at index 6. In "36 35 8:17 / /mnt
    // rw shared:1 - vfat /dev/sdb1 rw" it stops at 7, giving vfat at 8 and the source at 9.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // Guards the indexes used below: a line that is too short, or has no separator followed by two
    // fields, is dropped.
    if (fields.size() < 6 || separator + 2 >= fields.size()) continue;
    MountEntry entry;
    entry.devNumber = std::string(fields[2]);
    entry.mountPoint = Unescape(fields[4]);
    entry.fileSystem = std::string(fields[separator + 1]);
    entry.source = Unescape(fields[separator + 2]);
    table.push_back(std::move(entry));
  }
  return table;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
  constexpr std::size_t kLongestMountTable = 64u << 20;
  std::string text;
  // A failed read looks the same to the caller as a table without mounts.
  if (ReadWholeFile(path, text, kLongestMountTable) != 0) return {};
  return ParseMountInfo(text);
}

std::string MountPointOf(const std::vector<MountEntry>& table, const std::string& devNumber) {
  if (devNumber.empty()) return {};
  for (const MountEntry& entry : table) {
    if (entry.devNumber == devNumber) return entry.mountPoint;
  }
  // FUSE (ntfs-3g's fuseblk) and btrfs mounts carry an anonymous device number; their source
  // names the block device.
  for (const MountEntry& entry : table) {
    struct stat st {};
    // Sources such as tmpfs or proc are no paths; without the slash test, stat would look them up
    // in the current directory.
    if (entry.source.empty() || entry.source[0] != '/' || ::stat(entry.source.c_str(), &st) != 0) continue;
    if (S_ISBLK(st.st_mode) &&
        std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) == devNumber) {
      return entry.mountPoint;
    }
  }
  return {};
}

}  // namespace palisade
