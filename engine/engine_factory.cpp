/*
 * Picks and opens the engine for a volume. The usual path opens a medium, reads the volume's first
 * bytes, derives the file system kind from them and looks the engine up in MakeEngine. A saved
 * scan skips the detection, because its kind and root key are already known, and gets an engine
 * that opens later. The medium is shared by the detection read and the engine through the window.
 */
#include "engine/engine_factory.h"

#include <initializer_list>

#include "engine/carving/carve_sector_search.h"
#include "engine/carving/carve_sector_test.h"
#include "engine/deferred_engine.h"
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

std::int32_t ReadDetectionBytes(const MediumWindow& window, std::vector<std::uint8_t>& bytes) {
  bytes.assign(kDetectionBytes, 0);
  DiskReader reader;
  if (std::int32_t rc = AttachReader(reader, window); rc != kErrorSuccess) return rc;
  // The reader's total counts the window's sectors; detection reads 512-byte units of the same bytes.
  const std::uint64_t firstByte = window.firstSector * window.sectorBytes;
  // Recounts the total in the units used below: 1000 sectors of 4096 bytes become 8000 units of
  // 512. The start is converted likewise, so first sector 256 of that size lies at byte 1048576,
  // which is unit 2048.
  reader.totalSectors = reader.totalSectors * window.sectorBytes / kDefaultSectorBytes;
  return window.medium->HeadAt(
      firstByte,
      [&](std::vector<std::uint8_t>& head) {
        // Sized before the read, which writes straight into this buffer: 16 KiB make 32 units of
        // 512 bytes.
        head.assign(kDetectionBytes, 0);
        const std::uint32_t count = static_cast<std::uint32_t>(kDetectionBytes / kDefaultSectorBytes);
        std::uint32_t got = 0;
        const std::int32_t rc =
            ReadSectors(reader, firstByte / kDefaultSectorBytes, count, kDefaultSectorBytes, head.data(), got);
        if (rc != kErrorSuccess) return rc;
        // A short read is an error even when the reader reports success. With 31 of 32 units the
        // tail would still be zeros, and detection would judge bytes that never came from the
        // volume.
        return got == count ? kErrorSuccess : kErrorReadFault;
      },
      bytes);
}

std::int32_t ReadDetectionBytesFromDisk(std::int32_t drive, std::uint64_t firstSector, std::vector<std::uint8_t>& bytes) {
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenDriveMedium(drive, medium); rc != kErrorSuccess) return rc;
  return ReadDetectionBytes(DriveWindow(std::move(medium), drive, firstSector, 0), bytes);
}

std::int32_t ReadDetectionBytesFromImage(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenMediumFile(path, medium); rc != kErrorSuccess) return rc;
  return ReadDetectionBytes(ImageWindow(std::move(medium), path), bytes);
}

// Repeats the table of MakeEngine by hand, so a kind added or changed there needs the same change
// here. As there, the professional mode is decided before the kind is looked at.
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

namespace {

// Collects the bits seen so far and fails at the first mark that shares one. Marks 1, 2 and 4
// pass; 1, 2 and 3 fail, because 3 meets the collected value 3.
constexpr bool MarksApart(std::initializer_list<pass::SectorMark> marks) {
  pass::SectorMark seen = pass::kMarkNone;
  for (const pass::SectorMark mark : marks) {
    if ((seen & mark) != 0) return false;
    seen = static_cast<pass::SectorMark>(seen | mark);
  }
  return true;
}
// Checked while compiling, so an overlap stops the build. Only marks named in this list are
// compared; a new one has to be added to it.
static_assert(MarksApart({ntfs::kMarkFileRecord, fat::kMarkDirectoryStart, fat::kMarkDirectoryUnit,
                          carving::kMarkHeader, carving::kMarkStructure}),
              "each search of the pass marks sectors with bits of its own");

}  // namespace

std::vector<std::unique_ptr<pass::ISectorSearch>> MakeSectorSearches(IScanFolders& folders) {
  std::vector<std::unique_ptr<pass::ISectorSearch>> searches;
  searches.push_back(std::make_unique<fat::FatSectorSearch>(folders));
  searches.push_back(std::make_unique<exfat::ExFatSectorSearch>(folders));
  searches.push_back(std::make_unique<ntfs::NtfsSectorSearch>(folders));
  searches.push_back(std::make_unique<carving::CarveSectorSearch>(folders));
  return searches;
}

// The professional engine is made for any kind, an unrecognised one included, so null comes back
// only in the other mode.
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

std::unique_ptr<IFileRecoveryParse> CreateEngineOn(IScanFolders& folders, const MediumWindow& window,
                                                   std::uint16_t volumeId, bool professional) {
  std::vector<std::uint8_t> bytes;
  // The read is required in both modes: although the professional engine ignores the kind, a
  // volume whose first bytes cannot be read gets no engine at all.
  if (ReadDetectionBytes(window, bytes) != kErrorSuccess) return nullptr;
  std::unique_ptr<IFileRecoveryParse> engine = MakeEngine(folders, DetectVolumeKind(bytes), professional);
  if (engine != nullptr) (void)engine->Open(window, volumeId);
  return engine;
}

std::unique_ptr<IFileRecoveryParse> MakeDeferredEngine(IScanFolders& folders, const MediumWindow& window,
                                                       std::uint16_t volumeId, const KnownVolume& known,
                                                       bool professional) {
  // The combined engine has a deferred open of its own and is therefore not wrapped in
  // DeferredEngine.
  if (professional) {
    auto engine = std::make_unique<pass::CProfessionalRecovery>(folders);
    (void)engine->OpenDeferred(window, volumeId, known);
    return engine;
  }
  std::unique_ptr<IFileRecoveryParse> made = MakeEngine(folders, known.kind, false);
  // Tested before wrapping, since DeferredEngine uses its engine without a null test, already in
  // its constructor when a root key is known.
  if (made == nullptr) return nullptr;
  auto engine = std::make_unique<DeferredEngine>(std::move(made), known.rootKey);
  (void)engine->Open(window, volumeId);
  return engine;
}

std::unique_ptr<IFileRecoveryParse> CreateEngineForDisk(IScanFolders& folders, std::int32_t drive,
                                                        std::uint64_t firstSector, std::uint64_t sectorCount,
                                                        std::uint16_t volumeId, bool professional) {
  std::shared_ptr<const Medium> medium;
  // Null stands for a drive that could not be opened as well as for a failed detection or an
  // unsuitable kind; the caller cannot tell these apart.
  if (OpenDriveMedium(drive, medium) != kErrorSuccess) return nullptr;
  return CreateEngineOn(folders, DriveWindow(std::move(medium), drive, firstSector, sectorCount), volumeId,
                        professional);
}

std::unique_ptr<IFileRecoveryParse> CreateEngineForImage(IScanFolders& folders, const std::string& path,
                                                         std::uint16_t volumeId, bool professional) {
  std::shared_ptr<const Medium> medium;
  if (OpenMediumFile(path, medium) != kErrorSuccess) return nullptr;
  return CreateEngineOn(folders, ImageWindow(std::move(medium), path), volumeId, professional);
}

}  // namespace palisade
