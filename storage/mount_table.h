#pragma once
// Where volumes are mounted, from /proc/self/mountinfo.

#include <string>
#include <string_view>
#include <vector>

namespace palisade {

inline constexpr const char* kMountInfoPath = "/proc/self/mountinfo";

struct MountEntry {
  std::string devNumber;   // "8:17"
  std::string mountPoint;  // octal escapes (\040 for a space) undone
  std::string fileSystem;  // vfat, ntfs3, fuseblk ...
  std::string source;      // /dev/sdb1
};

// Parses mountinfo text; lines it does not understand are skipped.
[[nodiscard]] std::vector<MountEntry> ParseMountInfo(std::string_view text);
// Reads and parses a mountinfo file; empty when it cannot be read.
[[nodiscard]] std::vector<MountEntry> ReadMountTable(const std::string& path = kMountInfoPath);

// The first mount point of the device ("major:minor"), found by the mount's device number or, for
// mounts that carry an anonymous one (FUSE, btrfs), by the block device its source names; "" when
// it is not mounted. A device mounted more than once gives the first mount in the table.
[[nodiscard]] std::string MountPointOf(const std::vector<MountEntry>& table, const std::string& devNumber);

}  // namespace palisade
