#pragma once
// The exFAT boot region: the boot sector's geometry fields and the checksum sector that guards the
// region's first eleven sectors. A volume keeps a main region at sector 0 and a backup at sector
// 12; either one whose checksum holds describes the volume.
//
//   3 "EXFAT   "   11..63 zero   64 u64 partition offset   72 u64 volume length (sectors)
//  80 u32 FAT offset   84 u32 FAT length   88 u32 cluster heap offset   92 u32 cluster count
//  96 u32 root cluster   100 u32 serial   104 u16 revision   106 u16 flags
// 108 u8 bytes-per-sector shift   109 u8 sectors-per-cluster shift   110 u8 FATs   112 u8 % in use
// 510 0x55 0xAA

#include <cstdint>
#include <span>

namespace palisade::exfat {

inline constexpr std::uint32_t kRegionSectors = 12;
inline constexpr std::uint32_t kBackupRegionSector = 12;
inline constexpr std::uint32_t kFirstCluster = 2;

struct Geometry {
  std::uint64_t partitionOffset = 0;
  std::uint64_t volumeLength = 0;  // in volume sectors
  std::uint32_t fatOffset = 0;
  std::uint32_t fatLength = 0;
  std::uint32_t clusterHeapOffset = 0;
  std::uint32_t clusterCount = 0;
  std::uint32_t rootCluster = 0;
  std::uint32_t serial = 0;
  std::uint16_t revision = 0;
  std::uint16_t flags = 0;
  std::uint8_t bytesPerSectorShift = 0;
  std::uint8_t sectorsPerClusterShift = 0;
  std::uint8_t fats = 0;
  std::uint8_t percentInUse = 0;
  bool fromBackup = false;  // the main region failed its checksum

  [[nodiscard]] std::uint32_t BytesPerSector() const { return 1u << bytesPerSectorShift; }
  [[nodiscard]] std::uint64_t BytesPerCluster() const {
    return static_cast<std::uint64_t>(1) << (bytesPerSectorShift + sectorsPerClusterShift);
  }
  // One past the highest cluster number of the heap.
  [[nodiscard]] std::uint64_t ClusterEnd() const { return static_cast<std::uint64_t>(clusterCount) + kFirstCluster; }
  [[nodiscard]] bool IsHeapCluster(std::uint64_t cluster) const {
    return cluster >= kFirstCluster && cluster < ClusterEnd();
  }
  // Byte offset of a cluster from the volume's start.
  [[nodiscard]] std::uint64_t ClusterByte(std::uint64_t cluster) const {
    return (static_cast<std::uint64_t>(clusterHeapOffset) << bytesPerSectorShift) +
           (cluster - kFirstCluster) * BytesPerCluster();
  }
  // The active FAT: the second one when the volume has two and its flags say so (bit 0).
  [[nodiscard]] std::uint32_t ActiveFat() const { return fats == 2 && (flags & 1) != 0 ? 1 : 0; }
  [[nodiscard]] std::uint64_t FatByte() const {
    return (static_cast<std::uint64_t>(fatOffset) + static_cast<std::uint64_t>(ActiveFat()) * fatLength)
           << bytesPerSectorShift;
  }
  // The cluster holding byte `offset` of the volume, or 0 outside the heap.
  [[nodiscard]] std::uint64_t ClusterAt(std::uint64_t offset) const;
};

// The boot sector's own tests: the name, the zeroed legacy fields, shifts and offsets that can
// hold, the signature. Short buffers answer false.
[[nodiscard]] bool IsExFatBootSector(std::span<const std::uint8_t> sector);

// The region checksum over sectors 0..10 of a region of `bytesPerSector` sectors; the volume flags
// and percent-in-use bytes are left out, as they change while the volume is in use.
[[nodiscard]] std::uint32_t RegionChecksum(std::span<const std::uint8_t> region, std::uint32_t bytesPerSector);

// True when `region` (a whole boot region) holds a boot sector and a checksum sector that agrees.
[[nodiscard]] bool IsValidRegion(std::span<const std::uint8_t> region);

// Reads the geometry from the first valid region among the bytes from the volume's start (main,
// then backup). False when neither region is whole in `bytes` and valid.
[[nodiscard]] bool ReadGeometry(std::span<const std::uint8_t> bytes, Geometry& geometry);

// The boot sector's fields, without the checksum (probing shows what is there).
[[nodiscard]] Geometry DecodeBootSector(std::span<const std::uint8_t> sector);

}  // namespace palisade::exfat
