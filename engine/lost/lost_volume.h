#pragma once
// What the lost-volume search reports: volumes whose boot sectors (or their backups) or a partition
// table copy still describe them, on a drive or a disk image, whether or not the drive's partition
// table lists them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisade::lost {

enum class LostFileSystem { kFat12, kFat16, kFat32, kExFat, kNtfs, kUnknown };

// How a volume was found; a volume found several ways carries several.
enum FoundBy : std::uint32_t {
  kByBootSector = 1,      // its own boot sector at its first sector
  kByBackupBoot = 2,      // the backup boot sector (FAT32 sector 6, exFAT sector 12, NTFS last sector)
  kByPartitionTable = 4,  // an entry of the MBR or the primary GPT
  kByBackupGpt = 8,       // an entry of the backup GPT at the drive's last sector
};

struct LostVolume {
  LostFileSystem fileSystem = LostFileSystem::kUnknown;
  std::uint64_t firstSector = 0;  // in the drive's sectors
  std::uint64_t sectorCount = 0;
  std::uint32_t foundBy = 0;      // FoundBy bits
  // How well its structures check out: boot sector and backup, the FATs or $MFT and $MFTMirr,
  // a partition-table entry that agrees. Higher is better.
  std::int32_t score = 0;
  // Among the volumes that overlap this one, its place by score (1 = best); 0 when nothing overlaps.
  std::int32_t overlapRank = 0;
  std::string label;       // filled by the session (the file system's own label), "" when none
};

// "FAT12", "FAT16", "FAT32", "exFAT", "NTFS", "unknown".
[[nodiscard]] std::string_view FileSystemName(LostFileSystem fs);
// "boot sector", "backup boot sector", "partition table", "backup GPT", joined by ", ".
[[nodiscard]] std::string FoundByText(std::uint32_t foundBy);

struct SearchOptions {
  // Every sector instead of the 1 MiB and track (63-sector) boundaries and the backups' places.
  bool deep = false;
};

struct SearchReport {
  std::vector<LostVolume> volumes;  // by first sector; overlapping ones ranked best first
  std::uint64_t sectorsRead = 0;
  std::uint64_t unreadableSectors = 0;  // sectors that could not be read, skipped
};

}  // namespace palisade::lost
