/*
 * Decodes a FAT boot sector and derives the volume's geometry from it. The derived values build on
 * each other: the root area goes into the metadata, the metadata into the cluster count, and that
 * count into the choice between 12 and 16 bits.
 */
#include "engine/fat/boot_sector.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace palisade::fat {

namespace {

constexpr std::size_t kBootSectorSize = 512;
constexpr std::uint32_t kRootEntryBytes = 32;

}  // namespace

std::uint32_t FatBootSector::RootAreaSectors() const {
  if (bytesPerSector == 0) return 0;
  // Rounds up: with 512-byte sectors, 512 entries fill 32 sectors and 513 take 33.
  return (rootEntries * kRootEntryBytes + bytesPerSector - 1) / bytesPerSector;
}

std::uint64_t FatBootSector::MetadataSectors() const {
  // Widened before multiplying, as a 32-bit FAT size times the FAT count can exceed 32 bits.
  return static_cast<std::uint64_t>(reservedSectors) + static_cast<std::uint64_t>(fatCount) * SectorsPerFat() +
         RootAreaSectors();
}

std::uint32_t FatBootSector::DataClusters() const {
  // MetadataFits keeps the unsigned subtraction below from wrapping round to a huge count.
  if (sectorsPerCluster == 0 || !MetadataFits()) return 0;
  return static_cast<std::uint32_t>((TotalSectors() - MetadataSectors()) / sectorsPerCluster);
}

int FatBootSector::FatBits() const {
  if (sectorsPerFat16 == 0) return 32;
  // 4084 clusters give 12 bits, 4085 give 16.
  return DataClusters() < kFat12ClusterLimit ? 12 : 16;
}

bool DecodeFatBootSector(std::span<const std::uint8_t> bytes, FatBootSector& boot) {
  // Cleared first and filled only at the end, so a failed decode leaves no half-read fields
  // behind.
  boot = FatBootSector{};
  if (bytes.size() < kBootSectorSize) return false;
  LeReader r(bytes.first(kBootSectorSize));
  FatBootSector b;
  const auto oem = r.Bytes(kBootOemName, b.oemName.size());
  std::copy(oem.begin(), oem.end(), b.oemName.begin());
  b.bytesPerSector = r.U16(kBootBytesPerSector);
  b.sectorsPerCluster = r.U8(kBootSectorsPerCluster);
  b.reservedSectors = r.U16(kBootReservedSectors);
  b.fatCount = r.U8(kBootFatCount);
  b.rootEntries = r.U16(kBootRootEntries);
  b.totalSectors16 = r.U16(kBootTotalSectors16);
  b.sectorsPerFat16 = r.U16(kBootSectorsPerFat16);
  b.totalSectors32 = r.U32(kBootTotalSectors32);
  b.sectorsPerFat32 = r.U32(kBootSectorsPerFat32);
  b.rootCluster = r.U32(kBootRootCluster);
  b.fat32Text = r.Matches(kBootFat32TypeText, "FAT32   ");
  b.signature = r.U8(kBootSignature) == 0x55 && r.U8(kBootSignature + 1) == 0xAA;
  if (!r.ok() || b.bytesPerSector == 0 || b.sectorsPerCluster == 0) return false;
  boot = b;
  return true;
}

}  // namespace palisade::fat
