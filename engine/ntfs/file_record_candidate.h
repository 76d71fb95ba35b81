#pragma once
// The cheap test the professional pass runs on every sector: does an NTFS file record start here?
// It reads four header fields before any fixup, so a sector of random data almost always fails on
// the first compare.

#include <cstdint>
#include <span>

#include "platform/byte_order.h"
#include "engine/ntfs/file_record.h"

namespace palisade::ntfs {

// Bytes of one file record on a volume with this sector size: two sectors of 512 bytes, or one
// larger sector.
[[nodiscard]] constexpr std::uint32_t FileRecordBytesFor(std::uint32_t bytesPerSector) {
  return bytesPerSector > 512 ? bytesPerSector : 2 * bytesPerSector;
}

// True when the sector starts with "FILE", its bytes in use fit in one record, its bytes allocated
// are exactly one record and its update sequence number is the last word of its first 512 bytes
// (a record not yet fixed up carries the number there).
[[nodiscard]] inline bool IsFileRecordCandidate(std::span<const std::uint8_t> sector, std::uint32_t bytesPerSector) {
  if (sector.size() < 512) return false;
  const std::uint8_t* p = sector.data();
  if (LoadLe32(p) != record_header::kSignature) return false;
  const std::uint32_t recordBytes = FileRecordBytesFor(bytesPerSector);
  return LoadLe32(p + 0x18) <= recordBytes && LoadLe32(p + 0x1C) == recordBytes &&
         LoadLe16(p + 0x30) == LoadLe16(p + 0x1FE);
}

// Flags bit 1 of a file record: the record describes a directory.
[[nodiscard]] inline bool IsDirectoryRecord(std::span<const std::uint8_t> record) {
  return record.size() >= 0x18 &&
         (LoadLe16(record.data() + record_header::kFlags) & record_header::kFlagDirectory) != 0;
}

}  // namespace palisade::ntfs
