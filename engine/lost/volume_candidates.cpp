/*
 * Turns one sector that looks like a boot sector into possible volumes, then tests each against
 * the drive. CandidatesOf works on bytes alone: it recognises the file system, takes its sector
 * count and proposes one start for a main boot sector and, where there is a backup, another for
 * that. CheckCandidate then reads the drive and hands over to the check for the file system, which
 * needs at least one agreeing boot sector plus a further structure at the place it names. The same
 * shape tests serve both steps, so a candidate is confirmed by the rules that proposed it. Points
 * gathered on the way land in the volume's score.
 */
#include "engine/lost/volume_candidates.h"

#include <vector>

#include "engine/exfat/boot_region.h"
#include "engine/fat/boot_sector.h"
#include "engine/fs_detection.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "platform/byte_order.h"
#include "platform/error_codes.h"

namespace palisade::lost {

namespace {

constexpr std::uint64_t kFat32BackupSector = 6;

// Points a check earns; the order of overlapping volumes follows their sum.
constexpr std::int32_t kScoreBoot = 4;
// A backup earns less than the main boot sector, and both can count. An NTFS volume with
// everything in place gains 4 + 2 + 3 + 2 = 11, and one known only by its backup and $MFT gains 2
// + 3 = 5.
constexpr std::int32_t kScoreBackup = 2;
constexpr std::int32_t kScoreFirstStructure = 3;  // first FAT, $MFT
constexpr std::int32_t kScoreSecondStructure = 2;  // second FAT, $MFTMirr
constexpr std::int32_t kScoreCopiesAgree = 1;      // the two FATs begin alike

LostFileSystem FatKind(int bits) {
  if (bits == 12) return LostFileSystem::kFat12;
  if (bits == 16) return LostFileSystem::kFat16;
  return LostFileSystem::kFat32;
}

// Succeeds only when every requested sector arrived, so a short read counts as a failure. The
// buffer is resized and zeroed on each call, which lets callers reuse one vector for reads of
// different lengths.
bool ReadAt(DiskReader& reader, std::uint64_t sector, std::uint32_t count, std::uint32_t sectorBytes,
            std::vector<std::uint8_t>& buffer) {
  buffer.assign(static_cast<std::size_t>(count) * sectorBytes, 0);
  std::uint32_t got = 0;
  return ReadSectors(reader, sector, count, sectorBytes, buffer.data(), got) == kErrorSuccess && got == count;
}

// A boot sector at `position` as the one of a FAT volume: its kind and total, or false.
bool FatShape(std::span<const std::uint8_t> sector, std::uint32_t sectorBytes, LostFileSystem& fs,
              std::uint64_t& total) {
  if (!IsFatBootSector(sector)) return false;
  fat::FatBootSector boot;
  // A volume formatted for another sector size is refused, because its sector numbers would point
  // to the wrong places on this drive.
  if (!fat::DecodeFatBootSector(sector, boot) || boot.bytesPerSector != sectorBytes) return false;
  fs = FatKind(FatBitsOf(sector));
  total = boot.TotalSectors();
  return total != 0;
}

bool ExFatShape(std::span<const std::uint8_t> sector, std::uint32_t sectorBytes, std::uint64_t& total) {
  if (!exfat::IsExFatBootSector(sector)) return false;
  const exfat::Geometry g = exfat::DecodeBootSector(sector);
  total = g.volumeLength;
  return g.BytesPerSector() == sectorBytes && total != 0;
}

bool NtfsShape(std::span<const std::uint8_t> sector, std::uint32_t sectorBytes, ntfs::NtfsBootFields& fields) {
  if (!IsNtfsBootSector(sector) || ntfs::ReadNtfsBootFields(sector, fields) != kErrorSuccess) return false;
  // A zero sector size in the boot fields is taken as 512, so such a volume matches only when the
  // drive is read in 512-byte sectors.
  const std::uint32_t bytes = fields.bytesPerSector == 0 ? 512 : fields.bytesPerSector;
  return bytes == sectorBytes && fields.totalSectors != 0 && fields.sectorsPerCluster != 0;
}

// The first bytes of a FAT: the media byte (0xF0 or above) in entry 0, then all ones.
bool LooksLikeFatStart(std::span<const std::uint8_t> bytes) {
  // Three bytes suit every FAT width: they cover both reserved entries of FAT12, and in FAT16 and
  // FAT32 they stop short of the bytes where the widths differ.
  return bytes.size() >= 3 && bytes[0] >= 0xF0 && bytes[1] == 0xFF && bytes[2] == 0xFF;
}

bool IsFileRecord(std::span<const std::uint8_t> bytes) {
  LeReader r(bytes);
  return r.U32(0) == ntfs::record_header::kSignature && r.ok();
}

// Needs a matching boot sector and a plausible first FAT; the second FAT only adds points. Points
// may already be in `v` when this returns false, which is harmless since CheckCandidate passes a
// local volume and drops it on failure.
bool CheckFat(DiskReader& reader, std::uint32_t sectorBytes, const Candidate& c, LostVolume& v) {
  std::vector<std::uint8_t> sector;
  // The boot sector that describes the volume: its own, else the FAT32 backup.
  std::vector<std::uint8_t> described;
  for (const std::uint64_t at : {std::uint64_t{0}, kFat32BackupSector}) {
    // FAT12 and FAT16 have no backup boot sector, so sector 6 is not consulted for them.
    if (at == kFat32BackupSector && c.fileSystem != LostFileSystem::kFat32) break;
    LostFileSystem fs{};
    std::uint64_t total = 0;
    if (!ReadAt(reader, c.firstSector + at, 1, sectorBytes, sector)) continue;
    // Kind and size must equal the candidate's; a boot sector found here may belong to another
    // volume that once covered the same place.
    if (!FatShape(sector, sectorBytes, fs, total) || fs != c.fileSystem || total != c.sectorCount) continue;
    v.foundBy |= at == 0 ? kByBootSector : kByBackupBoot;
    v.score += at == 0 ? kScoreBoot : kScoreBackup;
    // The main sector is read first, so it wins over the backup as the source of the layout. A
    // copy is kept because `sector` is overwritten by later reads.
    if (described.empty()) described = sector;
  }
  if (described.empty()) return false;
  fat::FatBootSector boot;
  (void)fat::DecodeFatBootSector(described, boot);
  std::vector<std::uint8_t> first;
  // The first FAT follows the reserved sectors. With 32 reserved sectors and 1000 sectors per FAT,
  // the first is read at 32 and the second at 1032, both counted from the volume's start.
  if (!ReadAt(reader, c.firstSector + boot.reservedSectors, 1, sectorBytes, first) || !LooksLikeFatStart(first)) {
    return false;
  }
  v.score += kScoreFirstStructure;
  if (boot.fatCount >= 2 &&
      ReadAt(reader, c.firstSector + boot.reservedSectors + boot.SectorsPerFat(), 1, sectorBytes, sector) &&
      LooksLikeFatStart(sector)) {
    v.score += kScoreSecondStructure;
    // Only the first sector of each FAT is compared, so this point says nothing about the rest of
    // the tables.
    if (sector == first) v.score += kScoreCopiesAgree;
  }
  return true;
}

// Works on whole boot regions rather than single sectors: each of the two must pass the region
// check as well as match the candidate's length, and one good region is enough. The start of the
// FAT must then confirm it.
bool CheckExFat(DiskReader& reader, std::uint32_t sectorBytes, const Candidate& c, LostVolume& v) {
  std::vector<std::uint8_t> region;
  exfat::Geometry g;
  bool described = false;
  for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{exfat::kBackupRegionSector}}) {
    if (!ReadAt(reader, c.firstSector + at, exfat::kRegionSectors, sectorBytes, region)) continue;
    std::uint64_t total = 0;
    if (!ExFatShape(region, sectorBytes, total) || total != c.sectorCount || !exfat::IsValidRegion(region)) continue;
    v.foundBy |= at == 0 ? kByBootSector : kByBackupBoot;
    v.score += at == 0 ? kScoreBoot : kScoreBackup;
    // Geometry comes from the first region that passed, so the backup supplies it only when the
    // main one did not.
    if (!described) g = exfat::DecodeBootSector(region);
    described = true;
  }
  if (!described) return false;
  std::vector<std::uint8_t> fat;
  if (!ReadAt(reader, c.firstSector + g.fatOffset, 1, sectorBytes, fat)) return false;
  LeReader r(fat);
  // Entry 0 holds the media byte 0xF8 and ones, entry 1 is all ones.
  if (r.U32(0) != 0xFFFFFFF8u || r.U32(4) != 0xFFFFFFFFu || !r.ok()) return false;
  v.score += kScoreFirstStructure;
  return true;
}

// Accepts the volume when the main boot sector or its copy agrees, and a file record stands at the
// start of $MFT or of $MFTMirr. Either table will do, so a volume with a damaged $MFT can still be
// found through its mirror.
bool CheckNtfs(DiskReader& reader, std::uint32_t sectorBytes, const Candidate& c, LostVolume& v) {
  std::vector<std::uint8_t> sector;
  ntfs::NtfsBootFields fields;
  bool described = false;
  // The copy sits in the last sector, one past the sectors the boot sector counts.
  for (const std::uint64_t at : {std::uint64_t{0}, c.sectorCount - 1}) {
    ntfs::NtfsBootFields f;
    if (!ReadAt(reader, c.firstSector + at, 1, sectorBytes, sector) || !NtfsShape(sector, sectorBytes, f) ||
        f.totalSectors + 1 != c.sectorCount) {
      continue;
    }
    v.foundBy |= at == 0 ? kByBootSector : kByBackupBoot;
    v.score += at == 0 ? kScoreBoot : kScoreBackup;
    if (!described) fields = f;
    described = true;
  }
  if (!described) return false;
  bool found = false;
  const std::uint64_t clusterSectors = fields.sectorsPerCluster;
  for (const std::uint64_t cluster : {fields.mftCluster, fields.mftMirrorCluster}) {
    // Cluster 0 holds the boot sector and cannot hold either table. Comparing by division keeps a
    // huge cluster number from overflowing the multiplication below.
    if (cluster == 0 || cluster > c.sectorCount / clusterSectors) continue;
    if (!ReadAt(reader, c.firstSector + cluster * clusterSectors, 1, sectorBytes, sector) || !IsFileRecord(sector)) {
      continue;
    }
    v.score += cluster == fields.mftCluster ? kScoreFirstStructure : kScoreSecondStructure;
    found = true;
  }
  return found;
}

}  // namespace

BackupPlace BackupOf(LostFileSystem fs, std::uint64_t sectorCount) {
  switch (fs) {
    case LostFileSystem::kFat32: return {kFat32BackupSector, 3};
    case LostFileSystem::kExFat: return {exfat::kBackupRegionSector, exfat::kRegionSectors};
    // A volume of 1000 sectors has its copy at sector 999. With one sector or none there is no
    // room for a separate copy, and the subtraction would wrap at zero.
    case LostFileSystem::kNtfs: return sectorCount > 1 ? BackupPlace{sectorCount - 1, 1} : BackupPlace{};
    case LostFileSystem::kFat12:
    case LostFileSystem::kFat16:
    case LostFileSystem::kUnknown: break;
  }
  return {};
}

bool HasBootSignature(std::span<const std::uint8_t> sector) {
  return sector.size() >= 512 && sector[510] == 0x55 && sector[511] == 0xAA;
}

void CandidatesOf(std::span<const std::uint8_t> sector, std::uint64_t position, std::uint32_t sectorBytes,
                  std::vector<Candidate>& out) {
  // Besides filtering, this ensures that the decoders below get at least 512 bytes.
  if (!HasBootSignature(sector)) return;
  ntfs::NtfsBootFields fields;
  if (NtfsShape(sector, sectorBytes, fields)) {
    // The boot sector leaves its own copy out of the count, hence the extra sector. If it counts
    // 999 and was found at 5999, the volume is 1000 sectors long and starts at 5999, or at 5000 if
    // this is the copy.
    const std::uint64_t count = fields.totalSectors + 1;
    out.push_back({LostFileSystem::kNtfs, position, count});
    if (position >= fields.totalSectors) out.push_back({LostFileSystem::kNtfs, position - fields.totalSectors, count});
    // The first file system that fits ends the search, so one sector never yields candidates of
    // two kinds.
    return;
  }
  std::uint64_t total = 0;
  if (ExFatShape(sector, sectorBytes, total)) {
    out.push_back({LostFileSystem::kExFat, position, total});
    // Too near the start of the drive the sector cannot be a backup, and the unsigned subtraction
    // would wrap.
    if (position >= exfat::kBackupRegionSector) {
      out.push_back({LostFileSystem::kExFat, position - exfat::kBackupRegionSector, total});
    }
    return;
  }
  LostFileSystem fs{};
  if (FatShape(sector, sectorBytes, fs, total)) {
    out.push_back({fs, position, total});
    if (fs == LostFileSystem::kFat32 && position >= kFat32BackupSector) {
      out.push_back({fs, position - kFat32BackupSector, total});
    }
  }
}

bool CheckCandidate(DiskReader& reader, std::uint32_t sectorBytes, const Candidate& candidate, LostVolume& volume) {
  // The start is tested first so that the subtraction cannot wrap, and no sum is formed that could
  // overflow. On a drive of 1000 sectors, a start of 900 allows at most 100 sectors. Refusing a
  // zero count also protects the last-sector calculation in CheckNtfs.
  if (candidate.sectorCount == 0 || candidate.firstSector >= reader.totalSectors ||
      candidate.sectorCount > reader.totalSectors - candidate.firstSector) {
    return false;
  }
  LostVolume v;
  v.fileSystem = candidate.fileSystem;
  v.firstSector = candidate.firstSector;
  v.sectorCount = candidate.sectorCount;
  bool ok = false;
  switch (candidate.fileSystem) {
    case LostFileSystem::kFat12:
    case LostFileSystem::kFat16:
    case LostFileSystem::kFat32: ok = CheckFat(reader, sectorBytes, candidate, v); break;
    case LostFileSystem::kExFat: ok = CheckExFat(reader, sectorBytes, candidate, v); break;
    case LostFileSystem::kNtfs: ok = CheckNtfs(reader, sectorBytes, candidate, v); break;
    case LostFileSystem::kUnknown: break;
  }
  // The caller's volume is written only on success; after a false return it still holds what it
  // held before.
  if (ok) volume = v;
  return ok;
}

}  // namespace palisade::lost
