#pragma once
// FAT volumes whose boot sectors the professional pass meets inside the range it scans (a gap, a
// whole drive, a volume that holds an older one): their layouts, so that the pass reads their root
// folders (which have no "." and ".." entries to place them by) and places their clusters as their
// own boot sectors say.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/fat/pro_fat_layout.h"
#include "storage/disk_reader.h"

namespace palisade::fat {

struct BootLayout {
  FatLayout layout;
  std::uint32_t rootCluster = 0;  // 0: the FAT12/16 root area
  std::uint64_t endSector = 0;    // absolute, one past the volume's last sector
  std::uint64_t bootSector = 0;   // the boot sector that describes it: the volume's first, or its FAT32 backup
};

// The volumes a sector at `position` is the boot sector of, or the FAT32 backup boot sector of (6
// sectors in), that check out on the medium (the FATs where the boot sector puts them, the volume
// within the medium's sectors) and whose boot sector, FATs, root folder and first data sector lie
// in [rangeStart, rangeEnd). Reads the medium only for sectors that pass the boot-sector test.
// Never writes.
[[nodiscard]] std::vector<BootLayout> BootLayoutsAt(DiskReader& medium, std::uint32_t sectorBytes,
                                                    std::span<const std::uint8_t> sector, std::uint64_t position,
                                                    std::uint64_t rangeStart, std::uint64_t rangeEnd);

// Whether the sector ends in the boot-sector signature (0x55 0xAA at byte 510): the test the pass
// runs on every sector before anything else is decoded.
[[nodiscard]] bool MayBeBootSector(std::span<const std::uint8_t> sector);

}  // namespace palisade::fat
