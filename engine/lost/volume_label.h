#pragma once
// The label a found volume's own file system keeps, read the way the file system's drivers read
// it: FAT's volume-label entry in the root folder (else the boot sector's label field, unless it
// says "NO NAME"), exFAT's Volume Label entry in the root, NTFS's $VOLUME_NAME in record 3
// ($Volume, also kept in $MFTMirr). The reader is the volume's as the engines see it, so a volume
// read through its backup boot sector gives its label too.

#include <cstdint>
#include <string>

#include "engine/lost/lost_volume.h"
#include "storage/disk_reader.h"

namespace palisade::lost {

// "" when there is none or it cannot be read. Reads a few sectors; never writes.
[[nodiscard]] std::string ReadVolumeLabel(DiskReader& reader, std::uint32_t sectorBytes, const LostVolume& volume);

}  // namespace palisade::lost
