#include "engine/engine_factory.h"

#include "engine/carving/carve_sector_search.h"
#include "engine/exfat/exfat_sector_search.h"
#include "engine/exfat/fast_exfat_recovery.h"
#include "engine/fast_ext_recovery.h"
#include "engine/fat/fast_fat_recovery.h"
#include "engine/fat/fat_sector_search.h"
#include "engine/ntfs/fast_ntfs_recovery.h"
#include "engine/ntfs/ntfs_sector_search.h"
#include "engine/pass/professional_recovery.h"
#include "storage/disk_reader.h"

namespace palisade {

namespace {

std::int32_t ReadDetectionBytes(DiskReader& reader, std::uint64_t firstByte, std::vector<std::uint8_t>& bytes) {
  bytes.assign(kDetectionBytes, 0);
  // A drive's sector size comes from the drive itself; images count 512-byte sectors.
  const std::uint32_t sectorBytes = kDefaultSectorBytes;
  const std::uint32_t count = static_cast<std::uint32_t>(kDetectionBytes / sectorBytes);
  std::uint32_t got = 0;
  const std::int32_t rc = ReadSectors(reader, firstByte / sectorBytes, count, sectorBytes, bytes.data(), got);
  if (rc != kErrorSuccess) return rc;
  return got == count ? kErrorSuccess : kErrorReadFault;
}

}  // namespace

std::int32_t ReadDetectionBytesFromDisk(std::int32_t drive, std::uint64_t firstSector, std::vector<std::uint8_t>& bytes) {
  DiskReader reader;
  if (std::int32_t rc = OpenPhysicalDrive(reader, drive); rc != kErrorSuccess) return rc;
  const std::uint32_t sectorBytes = DriveSectorBytes(drive);
  // The reader's total counts drive sectors; detection reads 512-byte units from the same bytes.
  const std::uint64_t firstByte = firstSector * sectorBytes;
  reader.totalSectors = reader.totalSectors * sectorBytes / kDefaultSectorBytes;
  return ReadDetectionBytes(reader, firstByte, bytes);
}

std::int32_t ReadDetectionBytesFromImage(const std::string& path, std::vector<std::uint8_t>& bytes) {
  DiskReader reader;
  if (std::int32_t rc = OpenImageFile(path, reader); rc != kErrorSuccess) return rc;
  return ReadDetectionBytes(reader, 0, bytes);
}

const char* EngineNameFor(VolumeKind kind, bool professional) {
  if (professional) return "CProfessionalRecovery";
  switch (kind) {
    case VolumeKind::kNtfs: return "CFastNtfsRecovery";
    case VolumeKind::kFat: return "CFastFatRecovery";
    case VolumeKind::kExt: return "CFastExtRecovery";
    case VolumeKind::kExFat: return "CFastExFatRecovery";
    case VolumeKind::kUnrecognised: break;
  }
  return "none";
}

std::vector<std::unique_ptr<pass::ISectorSearch>> MakeSectorSearches(IScanFolders& folders) {
  std::vector<std::unique_ptr<pass::ISectorSearch>> searches;
  searches.push_back(std::make_unique<fat::FatSectorSearch>(folders));
  searches.push_back(std::make_unique<exfat::ExFatSectorSearch>(folders));
  searches.push_back(std::make_unique<ntfs::NtfsSectorSearch>(folders));
  searches.push_back(std::make_unique<carving::CarveSectorSearch>(folders));
  return searches;
}

std::unique_ptr<IFileRecoveryParse> MakeEngine(IScanFolders& folders, VolumeKind kind, bool professional) {
  if (professional) return std::make_unique<pass::CProfessionalRecovery>(folders);
  switch (kind) {
    case VolumeKind::kNtfs: return std::make_unique<ntfs::CFastNtfsRecovery>(folders);
    case VolumeKind::kFat: return std::make_unique<CFastFatRecovery>(folders);
    case VolumeKind::kExt: return std::make_unique<CFastExtRecovery>();
    case VolumeKind::kExFat: return std::make_unique<CFastExFatRecovery>(folders);
    case VolumeKind::kUnrecognised: break;
  }
  return nullptr;
}

std::unique_ptr<IFileRecoveryParse> CreateEngineForDisk(IScanFolders& folders, std::int32_t drive,
                                                        std::uint64_t firstSector, std::uint64_t sectorCount,
                                                        std::uint16_t volumeId, bool professional) {
  std::vector<std::uint8_t> bytes;
  if (ReadDetectionBytesFromDisk(drive, firstSector, bytes) != kErrorSuccess) return nullptr;
  std::unique_ptr<IFileRecoveryParse> engine = MakeEngine(folders, DetectVolumeKind(bytes), professional);
  if (engine != nullptr) (void)engine->OpenDisk(drive, firstSector, sectorCount, volumeId);
  return engine;
}

std::unique_ptr<IFileRecoveryParse> CreateEngineForImage(IScanFolders& folders, const std::string& path,
                                                         std::uint16_t volumeId, bool professional) {
  std::vector<std::uint8_t> bytes;
  if (ReadDetectionBytesFromImage(path, bytes) != kErrorSuccess) return nullptr;
  std::unique_ptr<IFileRecoveryParse> engine = MakeEngine(folders, DetectVolumeKind(bytes), professional);
  if (engine != nullptr) (void)engine->OpenImage(path, volumeId);
  return engine;
}

}  // namespace palisade
