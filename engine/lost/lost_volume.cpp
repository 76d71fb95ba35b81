/*
 * Turns the lost-volume search's file system values and FoundBy bits into text.
 */
#include "engine/lost/lost_volume.h"

namespace palisade::lost {

std::string_view FileSystemName(LostFileSystem fs) {
  switch (fs) {
    case LostFileSystem::kFat12: return "FAT12";
    case LostFileSystem::kFat16: return "FAT16";
    case LostFileSystem::kFat32: return "FAT32";
    case LostFileSystem::kExFat: return "exFAT";
    case LostFileSystem::kNtfs: return "NTFS";
    case LostFileSystem::kUnknown: break;
  }
  return "unknown";
}

// Words follow the order of the add calls below, whatever way found the volume first: 5 (1 + 4)
// gives "boot sector, partition table", and 0 gives an empty string.
std::string FoundByText(std::uint32_t foundBy) {
  std::string text;
  const auto add = [&](std::uint32_t bit, const char* words) {
    if ((foundBy & bit) == 0) return;
    if (!text.empty()) text += ", ";
    text += words;
  };
  add(kByBootSector, "boot sector");
  add(kByBackupBoot, "backup boot sector");
  add(kByPartitionTable, "partition table");
  add(kByBackupGpt, "backup GPT");
  return text;
}

}  // namespace palisade::lost
