#pragma once
// The fields of a FAT boot sector and what follows from them, decoded in one place for the
// detection, the engines' geometry and the command line's probe, so that all of them count the
// same root area and the same clusters.

#include <array>
#include <cstdint>
#include <span>

namespace palisade::fat {

// Offsets of the boot-sector fields (little-endian).
inline constexpr std::size_t kBootOemName = 3;            // 8 bytes of text
inline constexpr std::size_t kBootBytesPerSector = 11;    // u16
inline constexpr std::size_t kBootSectorsPerCluster = 13; // u8
inline constexpr std::size_t kBootReservedSectors = 14;   // u16
inline constexpr std::size_t kBootFatCount = 16;          // u8
inline constexpr std::size_t kBootRootEntries = 17;       // u16, FAT12/16
inline constexpr std::size_t kBootTotalSectors16 = 19;    // u16
inline constexpr std::size_t kBootSectorsPerFat16 = 22;   // u16
inline constexpr std::size_t kBootTotalSectors32 = 32;    // u32
inline constexpr std::size_t kBootSectorsPerFat32 = 36;   // u32
inline constexpr std::size_t kBootRootCluster = 44;       // u32, FAT32
inline constexpr std::size_t kBootFat32TypeText = 82;     // "FAT32   "
inline constexpr std::size_t kBootSignature = 510;        // 0x55 0xAA

// Below this many data clusters a FAT has 12-bit entries, below the second 16-bit ones.
inline constexpr std::uint32_t kFat12ClusterLimit = 4085;
inline constexpr std::uint32_t kFat16ClusterLimit = 65525;
inline constexpr std::uint32_t kFat32ClusterLimit = 0x0FFFFFF0;

struct FatBootSector {
  std::array<std::uint8_t, 8> oemName{};
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t reservedSectors = 0;
  std::uint32_t fatCount = 0;
  std::uint32_t rootEntries = 0;
  std::uint32_t totalSectors16 = 0;
  std::uint32_t sectorsPerFat16 = 0;
  std::uint32_t totalSectors32 = 0;
  std::uint32_t sectorsPerFat32 = 0;
  std::uint32_t rootCluster = 0;
  bool fat32Text = false;  // "FAT32" and three spaces at 82
  bool signature = false;  // 0x55 0xAA at 510

  // The 32-bit field, the 16-bit one when that is 0.
  [[nodiscard]] std::uint32_t TotalSectors() const { return totalSectors32 != 0 ? totalSectors32 : totalSectors16; }
  // The 16-bit field, the 32-bit one when that is 0.
  [[nodiscard]] std::uint32_t SectorsPerFat() const { return sectorsPerFat16 != 0 ? sectorsPerFat16 : sectorsPerFat32; }
  // Sectors of the fixed root area: whole sectors, so a partly filled last one counts.
  [[nodiscard]] std::uint32_t RootAreaSectors() const;
  // Sectors in front of cluster 2: reserved, FATs and the root area.
  [[nodiscard]] std::uint64_t MetadataSectors() const;
  // Whole clusters the data area holds; 0 when the metadata claim more than the total.
  [[nodiscard]] std::uint32_t DataClusters() const;
  // Whether the metadata fit in the total sector count (false for nonsense such as a FAT larger
  // than the volume).
  [[nodiscard]] bool MetadataFits() const { return MetadataSectors() <= TotalSectors(); }
  // The width of the FAT's entries, by the one rule every reader of the volume follows: 32 when
  // the 16-bit sectors-per-FAT field is 0 (FAT32 keeps its FAT's size in the 32-bit field, and
  // a FAT12/16 volume cannot do without the 16-bit one), else 12 or 16 by the data-cluster count.
  [[nodiscard]] int FatBits() const;
};

// Decodes the first 512 bytes; false when fewer are given or the bytes per sector or sectors per
// cluster are 0 (nothing can be derived then).
[[nodiscard]] bool DecodeFatBootSector(std::span<const std::uint8_t> bytes, FatBootSector& boot);

}  // namespace palisade::fat
