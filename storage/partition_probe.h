#pragma once
// libblkid over an open drive or image: its partition table, and the file system at an offset.
// Works the same on block devices and on image files. On Windows the core's own decoders answer
// (storage/partition_reader.h).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace palisade {

struct ProbedPartition {
  std::int32_t number = 0;
  std::uint64_t start = 0;  // 512-byte units from the start of the drive
  std::uint64_t size = 0;   // 512-byte units
  std::uint8_t typeByte = 0;  // the MBR partition type; 0 on GPT, which has none
  bool extended = false;      // an MBR extended container (its logical partitions are listed apart)
};

struct PartitionTable {
  std::string type;  // "dos", "gpt" ...; "" when the drive carries no partition table
  std::vector<ProbedPartition> partitions;
};

// 0 (table.type empty when there is none) or a code when the drive cannot be read.
[[nodiscard]] std::int32_t ProbePartitionTable(NativeHandle fd, PartitionTable& table);

struct FileSystemFacts {
  std::string name;   // upper case: NTFS, FAT32, FAT16, FAT12, EXFAT, EXT4 ...
  std::string label;  // "" when the volume has none
};

// The file system of the bytes [offset, offset + size) of fd (size 0: to the end). 0 when one was
// recognised, 87 when none was, or the code of a failed read.
[[nodiscard]] std::int32_t ProbeFileSystem(NativeHandle fd, std::uint64_t offset, std::uint64_t size, FileSystemFacts& facts);

}  // namespace palisade
