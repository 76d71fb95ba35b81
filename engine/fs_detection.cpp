/*
 * Decides which file system a volume carries by holding fixed fields of its boot sector or ext
 * superblock against the values each format allows. DetectVolumeKind runs the tests in turn and
 * the first to pass names the kind. IsFatBootSector checks that the metadata fits and how many
 * clusters there are, then leaves the field tests to the FAT16 and FAT32 checks; FatBitsOf asks it
 * before reporting a width. No state is kept between calls.
 */
#include "engine/fs_detection.h"

#include <algorithm>
#include <array>

#include "platform/byte_order.h"
#include "engine/exfat/boot_region.h"
#include "engine/fat/boot_sector.h"

namespace palisade {

namespace {

constexpr std::size_t kSectorBytes = 512;

bool HasSignature(LeReader& r) { return r.U8(510) == 0x55 && r.U8(511) == 0xAA; }

// A power of two has one bit set, so the mask gives 0: 8 & 7 is 0, while 6 & 5 is 4. Zero needs
// its own test because it would pass the mask.
bool IsClusterSize(std::uint8_t sectorsPerCluster) {
  return sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
}

// A longer buffer is cut to its first 512 bytes; a shorter one gives an empty reader, which
// callers recognise by size() == 0.
LeReader BootSector(std::span<const std::uint8_t> sector) {
  return sector.size() >= kSectorBytes ? LeReader(sector.first(kSectorBytes)) : LeReader();
}

// Volumes with clusters above 64 KiB (Windows formats up to 2 MiB) store the cluster size as a
// negative shift: 0xF4 means 2^12 sectors.
bool IsNtfsClusterByte(std::uint8_t value) { return IsClusterSize(value) || value >= 0xF4; }

}  // namespace

bool IsNtfsBootSector(std::span<const std::uint8_t> sector) {
  LeReader r = BootSector(sector);
  if (r.size() == 0 || !r.Matches(3, "NTFS    ")) return false;
  if (r.U16(11) % 512 != 0) return false;  // 0 passes
  if (r.U16(14) != 0) return false;
  if (!IsNtfsClusterByte(r.U8(13))) return false;
  if (r.U64(40) == 0) return false;
  // FAT keeps its FAT count, root entry count, sector totals and FAT size in these bytes; NTFS
  // leaves them zero. Byte 21 is left out because it holds the media descriptor, which is not
  // zero.
  for (std::size_t offset : {16, 17, 18, 19, 20, 22, 23, 32, 33, 34, 35}) {
    if (r.U8(offset) != 0) return false;
  }
  return HasSignature(r) && r.ok();
}

bool IsBitLockerBootSector(std::span<const std::uint8_t> sector) {
  LeReader r = BootSector(sector);
  if (r.size() == 0) return false;
  if (r.Matches(3, "-FVE-FS-")) return true;
  static constexpr std::array<std::uint8_t, 30> kTail = [] {
    std::array<std::uint8_t, 30> bytes{};
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = 0x78;
    for (std::size_t i = 8; i < 27; ++i) bytes[i] = 0xFF;
    bytes[27] = 0x00;
    bytes[28] = 0x1F;
    bytes[29] = 0x2C;
    return bytes;
  }();
  // These 30 bytes end at 510, right before the 0x55 0xAA signature.
  const auto tail = r.Bytes(480, kTail.size());
  return std::equal(tail.begin(), tail.end(), kTail.begin(), kTail.end());
}

bool IsFat16BootSector(std::span<const std::uint8_t> sector) {
  fat::FatBootSector b;
  if (!fat::DecodeFatBootSector(sector, b)) return false;
  return b.fatCount != 0 && b.TotalSectors() != 0 && IsClusterSize(static_cast<std::uint8_t>(b.sectorsPerCluster)) &&
         b.sectorsPerFat16 >= 1 && b.signature;
}

bool IsFat32BootSector(std::span<const std::uint8_t> sector) {
  fat::FatBootSector b;
  if (!fat::DecodeFatBootSector(sector, b)) return false;
  return b.fat32Text && b.fatCount != 0 && b.totalSectors32 != 0 &&
         IsClusterSize(static_cast<std::uint8_t>(b.sectorsPerCluster)) && b.sectorsPerFat32 != 0 && b.signature;
}

std::uint32_t FatDataClusters(std::span<const std::uint8_t> sector) {
  fat::FatBootSector b;
  return fat::DecodeFatBootSector(sector, b) ? b.DataClusters() : 0;
}

bool IsFatBootSector(std::span<const std::uint8_t> sector) {
  if (IsBitLockerBootSector(sector)) return false;
  fat::FatBootSector b;
  if (!fat::DecodeFatBootSector(sector, b) || b.bytesPerSector % 512 != 0) return false;
  // Reserved sectors, FATs and root area that claim more than the volume holds describe no FAT.
  if (!b.MetadataFits()) return false;
  const std::uint32_t clusters = b.DataClusters();
  // Both branches accept either layout, so the count settles which is tried first. From
  // kFat32ClusterLimit up, neither is tried.
  if (clusters < fat::kFat16ClusterLimit) return IsFat16BootSector(sector) || IsFat32BootSector(sector);
  if (clusters < fat::kFat32ClusterLimit) return IsFat32BootSector(sector) || IsFat16BootSector(sector);
  return false;
}

int FatBitsOf(std::span<const std::uint8_t> sector) {
  if (!IsFatBootSector(sector)) return 0;
  // IsFatBootSector has decoded these same bytes, so decoding them again cannot fail.
  fat::FatBootSector b;
  (void)fat::DecodeFatBootSector(sector, b);
  return b.FatBits();
}

bool IsExtSuperblock(std::span<const std::uint8_t> superblock) {
  LeReader r(superblock);
  const std::uint32_t inodes = r.U32(0);
  const std::uint32_t blocks = r.U32(4);
  const std::uint32_t firstDataBlock = r.U32(20);
  const std::uint32_t logBlockSize = r.U32(24);
  const std::uint32_t blocksPerGroup = r.U32(32);
  const std::uint32_t inodesPerGroup = r.U32(40);
  const std::uint16_t magic = r.U16(56);
  const std::uint32_t firstInode = r.U32(84);
  if (!r.ok() || magic != 0xEF53) return false;
  if (blocks == 0 || inodes == 0 || blocksPerGroup == 0 || inodesPerGroup == 0) return false;
  // Inode 2 is the ext root directory, so the first inode free for ordinary files must lie beyond
  // it.
  if (firstInode <= 2) return false;
  // Blocks and inodes must give the same number of groups, both rounded up. 100000 blocks at 32768
  // a group (first data block 0) and 25600 inodes at 6400 a group both give 3 + 1 = 4.
  if ((blocks - firstDataBlock - 1) / blocksPerGroup + 1 != (inodes - 1) / inodesPerGroup + 1) return false;
  // 1 KiB blocks put the superblock in block 1; every larger size in block 0.
  const std::uint64_t blockSize = logBlockSize < 32 ? (1024ull << logBlockSize) : 0;
  if (firstDataBlock != (blockSize == 1024 ? 1u : 0u)) return false;
  return inodes > firstInode;
}

bool IsExFatVolume(std::span<const std::uint8_t> first16KiB) {
  exfat::Geometry geometry{};
  if (exfat::ReadGeometry(first16KiB, geometry)) return true;
  if (!exfat::IsExFatBootSector(first16KiB)) return false;
  const std::uint64_t regionBytes = static_cast<std::uint64_t>(exfat::DecodeBootSector(first16KiB).BytesPerSector()) *
                                    exfat::kRegionSectors;
  // If the buffer could hold the whole region, the refusal by ReadGeometry stands; a region cut
  // off by the buffer's end is no evidence against the volume.
  return regionBytes > first16KiB.size();
}

VolumeKind DetectVolumeKind(std::span<const std::uint8_t> first16KiB) {
  if (IsNtfsBootSector(first16KiB)) return VolumeKind::kNtfs;
  if (IsFatBootSector(first16KiB)) return VolumeKind::kFat;
  // The size is tested first because subspan with an offset past the end is undefined.
  if (first16KiB.size() > kExtSuperblockOffset && IsExtSuperblock(first16KiB.subspan(kExtSuperblockOffset))) {
    return VolumeKind::kExt;
  }
  if (IsExFatVolume(first16KiB)) return VolumeKind::kExFat;
  return VolumeKind::kUnrecognised;
}

std::string_view VolumeKindName(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::kNtfs: return "NTFS";
    case VolumeKind::kFat: return "FAT";
    case VolumeKind::kExt: return "ext";
    case VolumeKind::kExFat: return "exFAT";
    case VolumeKind::kUnrecognised: break;
  }
  return "unrecognised";
}

}  // namespace palisade
