#pragma once
// The partition table and file systems of a drive or image read by the core's own decoders (the
// MBR, EBR chain and GPT reader and the label reader of the lost-volume search, the engines'
// boot-sector tests): what libblkid
// tells on Linux, for systems without libblkid. The results are partition_probe.h's.

#include <cstdint>

#include "platform/file.h"
#include "storage/partition_probe.h"

namespace palisade {

// sectorBytes: the drive's logical sector size (GPT counts in it); starts and sizes come out in
// 512-byte units as libblkid gives them. 0 (table.type "" when the drive carries no table) or the
// code of a failed read.
[[nodiscard]] std::int32_t ReadPartitionTable(NativeHandle drive, std::uint64_t driveBytes, std::uint32_t sectorBytes,
                                              PartitionTable& table);

// The file system of [offset, offset + size) (size 0: to the end): NTFS, EXFAT, FAT12, FAT16, FAT32
// or EXT, with its label as the file system keeps it. 0, 87 when none is recognised, or a read's
// code.
[[nodiscard]] std::int32_t ReadFileSystemFacts(NativeHandle drive, std::uint64_t offset, std::uint64_t size,
                                               FileSystemFacts& facts);

}  // namespace palisade
