#pragma once
// What the file-system engines ask of the carver's header tests: whether a deleted file's first
// unit still holds a file of the type its name claims, and whether a unit holds file-system
// structures (which end any file being carved).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/disk_reader.h"

namespace palisade::carving {

// True when the extension's first row in the carving table recognises the unit as that row's own
// type, and for every extension the table does not know. `reader` (may be null) and `firstUnit`
// serve the recognisers that read further units (OLE2, ZIP packages, transport streams).
[[nodiscard]] bool MatchesExtension(const std::uint8_t* firstUnit, std::size_t byteCount, std::string_view extension,
                                    DiskReader* reader, std::uint32_t unitSize, std::uint64_t firstUnitNumber);

// NTFS file, index and log records, the attribute definition table, FAT, NTFS and exFAT boot
// sectors, FAT directory units and exFAT directory sectors (an entry set whose checksum holds).
// False for units shorter than 32 bytes.
[[nodiscard]] bool IsFileSystemMetadataUnit(const std::uint8_t* unit, std::uint32_t unitSize);

}  // namespace palisade::carving
