#include "engine/ntfs/ntfs_geometry.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "platform/error_codes.h"

namespace palisade::ntfs {

std::int32_t ReadNtfsBootFields(std::span<const std::uint8_t> bootSector, NtfsBootFields& fields) {
  fields = NtfsBootFields{};
  LeReader r(bootSector);
  fields.bytesPerSector = r.U16(boot_layout::kBytesPerSector);
  const std::uint32_t clusterByte = r.U8(boot_layout::kSectorsPerCluster);
  fields.mftCluster = r.U64(boot_layout::kMftCluster);
  if (!r.ok()) return kErrorInvalidParameter;
  // Clusters above 64 KiB store a negative shift count (0xF4 = 2^12 sectors).
  fields.sectorsPerCluster = clusterByte >= 0xF4 ? (1u << (256 - clusterByte)) : clusterByte;
  if (bootSector.size() >= boot_layout::kMftMirrorCluster + 8) {
    const auto oem = r.Bytes(boot_layout::kOemName, fields.oemName.size());
    std::copy(oem.begin(), oem.end(), fields.oemName.begin());
    fields.totalSectors = r.U64(boot_layout::kTotalSectors);
    fields.mftMirrorCluster = r.U64(boot_layout::kMftMirrorCluster);
  }
  if (bootSector.size() >= boot_layout::kSignature + 2) {
    fields.signature = r.U8(boot_layout::kSignature) == 0x55 && r.U8(boot_layout::kSignature + 1) == 0xAA;
  }
  return kErrorSuccess;
}

std::int32_t MakeNtfsGeometry(std::uint32_t bytesPerSector, std::uint32_t sectorsPerCluster, NtfsGeometry& geometry) {
  if (bytesPerSector == 0) bytesPerSector = 512;
  const bool powerOfTwo = (bytesPerSector & (bytesPerSector - 1)) == 0;
  if (!powerOfTwo || bytesPerSector < 512 || bytesPerSector > 4096 || sectorsPerCluster == 0 ||
      sectorsPerCluster > 65536) {
    return kErrorInvalidParameter;
  }
  NtfsGeometry g;
  g.bytesPerSector = static_cast<std::int32_t>(bytesPerSector);
  g.sectorsPerRecord = bytesPerSector == 512 ? 2 : 1;
  g.recordBytes = g.bytesPerSector * g.sectorsPerRecord;
  g.sectorsPerCluster = static_cast<std::int32_t>(sectorsPerCluster);
  // One fixup word per 512-byte block of the record, whatever the sector size: that is how NTFS
  // writes records on 4096-byte-sector media too (nine-word array, eight blocks).
  g.fixupStride = kFixupBlockBytes;
  g.fixupCount = g.recordBytes >= kFixupBlockBytes ? g.recordBytes / kFixupBlockBytes : 1;
  g.scanChunkBytes = g.recordBytes * kRecordsPerChunk;
  geometry = g;
  return kErrorSuccess;
}

}  // namespace palisade::ntfs
