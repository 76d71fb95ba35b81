/*
 * Turns what the user named, an image or a drive with an optional volume number, into a Source,
 * and opens a window on its sectors. An image is first tried as one bare volume; otherwise it is
 * put in the drive table as drive 0 and goes through the same lookup as a real drive. That swap is
 * an environment variable, which DriveTableFor sets and puts back, so it affects the whole process
 * while it lasts. The resolvers return "" for success or a message, and store the opened medium in
 * the Source for SourceWindow to reuse.
 */
#include "session/source.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/exfat/boot_region.h"
#include "engine/fat/boot_sector.h"
#include "engine/fs_detection.h"
#include "engine/lost/boot_copy_source.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "platform/environment.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/disk_reader.h"
#include "storage/drive_table.h"
#include "storage/volume_enumerator.h"

namespace palisade::session {

namespace {

std::string Number(std::uint64_t n) { return std::to_string(n); }

// Fills source from drive `drive` of the present drive table.
std::string ResolveInDriveTable(std::int32_t drive, const std::optional<std::uint32_t>& volume, Source& source) {
  const std::string driveText = Number(static_cast<std::uint64_t>(drive));
  source.isImage = false;
  source.drive = drive;
  std::string drivePath;
  if (drive < 0 || ResolveDrive(drive, drivePath) != kErrorSuccess) {
    return "there is no drive " + driveText + " (see palisade-cli list)";
  }
  // Set only once the drive is known to exist. ResolveImageSource reads an empty drivePath as a
  // sign that the lookup failed at the drive itself, not at its volumes.
  source.drivePath = drivePath;
  source.arguments = "--drive " + driveText;
  const std::vector<VolumeInfo> volumes = VolumesOfDrive(drive);
  const VolumeInfo* chosen = nullptr;
  if (volume) {
    for (const VolumeInfo& info : volumes) {
      if (info.numberOnDrive == *volume) chosen = &info;
    }
    if (chosen == nullptr) {
      return "drive " + driveText + " has no volume " + Number(*volume) + " (see palisade-cli list)";
    }
  } else if (volumes.size() == 1) {
    chosen = &volumes.front();
  } else if (volumes.empty()) {
    // No volume recognised: the whole drive, which may still hold a file system.
    std::uint64_t bytes = 0;
    (void)QueryDiskLength(drive, bytes);
    source.firstSector = 0;
    source.sectorCount = bytes / kDefaultSectorBytes;
    source.devicePath = drivePath;
    source.displayName = drivePath;
    return {};
  } else {
    std::string choices;
    for (const VolumeInfo& info : volumes) choices += " " + Number(info.numberOnDrive) + " (" + info.deviceName + ")";
    return "drive " + driveText + " holds several volumes; choose one with --volume:" + choices;
  }
  source.firstSector = chosen->firstSector;
  source.sectorCount = chosen->sectorCount;
  source.volumeId = chosen->letter;
  // The volume is named only if the caller named it; a drive's sole volume is found again without
  // it.
  if (volume) source.arguments += " --volume " + Number(*volume);
  // A volumePath with a colon in it is not used as a device path; the drive's path stands in, and
  // firstSector tells where the volume begins.
  source.devicePath = chosen->volumePath.find(':') == std::string::npos ? chosen->volumePath : drivePath;
  source.displayName = chosen->deviceName.empty() ? drivePath : chosen->deviceName;
  return {};
}

// Sectors the volume's boot sector claims, and sectors the image file holds from the volume's
// start; both 0 when they cannot be told. Less than a cluster missing at the end holds no file's
// data, so it is not counted as missing.
std::pair<std::uint64_t, std::uint64_t> ClaimedAndHeldSectors(const Source& source) {
  std::vector<std::uint8_t> bytes;
  MediumWindow window;
  std::int32_t rc = SourceWindow(source, window);
  if (rc == kErrorSuccess) rc = ReadDetectionBytes(window, bytes);
  FileInfo info;
  const std::string& file = source.isImage ? source.imagePath : source.drivePath;
  // Only a regular file can be cut short in this sense, so a block device gives 0 and 0, which
  // CutShortWarning takes as nothing to report.
  if (rc != kErrorSuccess || bytes.size() < 512 || StatFollow(file, info) != kErrorSuccess ||
      info.kind != FileKind::kRegular) {
    return {};
  }
  // In 512-byte sectors, as the image is counted, from the volumes' own boot sectors.
  std::uint64_t claimed = 0;
  std::uint64_t cluster = 1;
  switch (DetectVolumeKind(bytes)) {
    case VolumeKind::kNtfs: {
      ntfs::NtfsBootFields boot;
      if (ntfs::ReadNtfsBootFields(bytes, boot) != kErrorSuccess) return {};
      claimed = boot.totalSectors;
      cluster = std::max<std::uint64_t>(1, boot.sectorsPerCluster);
      break;
    }
    case VolumeKind::kFat: {
      fat::FatBootSector boot;
      if (!fat::DecodeFatBootSector(bytes, boot)) return {};
      claimed = boot.TotalSectors();
      cluster = std::max<std::uint64_t>(1, boot.sectorsPerCluster);
      break;
    }
    case VolumeKind::kExFat: {
      // exFAT counts its own sectors (512 bytes to 4 KiB).
      const exfat::Geometry boot = exfat::DecodeBootSector(bytes);
      // Bounds the shifts below: the first cannot go negative, and the cluster shift is at most 12
      // + 25 - 9 = 28.
      if (boot.bytesPerSectorShift < 9 || boot.bytesPerSectorShift > 12 || boot.sectorsPerClusterShift > 25) return {};
      // With 4 KiB sectors (shift 12), a volume length of 1000 becomes 8000 sectors of 512 bytes;
      // a cluster shift of 3 makes a cluster 64 of them.
      claimed = boot.volumeLength << (boot.bytesPerSectorShift - 9);
      cluster = std::uint64_t{1} << (boot.bytesPerSectorShift + boot.sectorsPerClusterShift - 9);
      break;
    }
    // The claim stays 0 for these kinds, so they never lead to a warning.
    case VolumeKind::kExt:
    case VolumeKind::kUnrecognised: break;
  }
  const std::uint64_t sectors = info.size / 512;
  // An image source is the volume from its first byte; a volume on a drive begins at firstSector
  // of the file.
  const std::uint64_t first = source.isImage ? 0 : source.firstSector;
  const std::uint64_t held = sectors > first ? sectors - first : 0;
  // With a claim of 1000 and clusters of 8, a file holding 996 sectors is reported as holding
  // 1000, while one holding 992 lacks a full cluster and stays at 992. The first comparison keeps
  // the unsigned subtraction from wrapping.
  return {claimed, claimed > held && claimed - held < cluster ? claimed : held};
}

}  // namespace

// A volume inside a disk image has isImage false, so it takes the drive form with its sector
// range, and two volumes of one image get different keys.
std::string Source::Key() const {
  if (isImage) return "image:" + imagePath;
  return "drive:" + drivePath + ":" + Number(firstSector) + ":" + Number(sectorCount);
}

std::string ResolveImageSource(const std::string& path, const std::optional<std::uint32_t>& volume, Source& source) {
  source = Source{};
  if (path.empty()) return "name an image file or --drive N";
  FileInfo info;
  if (const std::int32_t rc = StatFollow(path, info); rc != kErrorSuccess) return path + ": " + SystemMessage(rc);
  if (info.kind == FileKind::kFolder) return path + ": is a folder, not an image file";
  // A FIFO or socket would block every read; a character device holds no volume.
  if (info.kind != FileKind::kRegular && info.kind != FileKind::kBlockDevice) {
    return path + ": not a regular file or block device (images must be one or the other)";
  }
  source.isImage = true;
  if (ResolvePath(path, source.imagePath) != kErrorSuccess) source.imagePath = path;
  source.devicePath = source.imagePath;
  source.displayName = path;
  source.arguments = path;
  source.namedImage = true;
  source.volumeNumber = volume.value_or(0);
  // Opened here once: the volume list and the engines read the image through this medium.
  (void)OpenMediumFile(source.imagePath, source.medium, UdisksPrompt::kAllowed, MediumOpen::kFresh);
  std::vector<std::uint8_t> bytes;
  const bool bareVolume = source.medium != nullptr &&
                          ReadDetectionBytes(ImageWindow(source.medium, source.imagePath), bytes) == kErrorSuccess &&
                          DetectVolumeKind(bytes) != VolumeKind::kUnrecognised;
  // With no volume named, a bare volume or a block device is taken whole. A named volume always
  // goes on to the drive table, even if the image looks like a bare volume.
  if (!volume && (bareVolume || info.kind != FileKind::kRegular)) return {};
  // A whole disk's image: its volumes are found as a drive's are, with the image as drive 0.
  Source table;
  table.diskImage = true;
  table.drivePath = source.imagePath;
  Source asDrive;
  std::string problem;
  {
    // Lives for this lookup only, so the former drive table is back before anything else runs.
    const DriveTableFor imageAsDrive(table);
    problem = ResolveInDriveTable(0, volume, asDrive);
  }
  asDrive.diskImage = true;
  // asDrive began as a fresh Source, so the medium and the image's marks must be carried over
  // before it replaces source.
  asDrive.medium = source.medium;
  asDrive.namedImage = true;
  asDrive.volumeNumber = source.volumeNumber;
  if (!problem.empty()) {
    // No usable drive and no volume asked for: the image stays the plain source filled in above,
    // without an error.
    if (!volume && asDrive.drivePath.empty()) return {};
    std::string text = problem;
    // The user named a file, not a drive, so "drive 0 has no volume 3" becomes "disk.img has no
    // volume 3". Messages that begin otherwise pass unchanged.
    const std::string prefix = "drive 0";
    if (text.rfind(prefix, 0) == 0) text = path + text.substr(prefix.size());
    return text;
  }
  if (!volume && asDrive.firstSector == 0) return {};  // nothing but the whole file: read it as it is
  asDrive.displayName = path + (volume ? " volume " + Number(*volume) : std::string(" (its volume)"));
  asDrive.arguments = path + (volume ? " --volume " + Number(*volume) : std::string());
  source = asDrive;
  return {};
}

std::vector<VolumeInfo> VolumesOfDrive(std::int32_t drive) {
  VolumeEnumerator enumerator;
  (void)enumerator.EnumerateVolumes();
  std::vector<VolumeInfo> volumes;
  // A drive the enumerator does not list gives an empty vector, and items of other kinds are left
  // out.
  if (const auto found = enumerator.Volumes().find(drive); found != enumerator.Volumes().end()) {
    for (const VolumeInfo& info : found->second) {
      if (info.kind == VolumeItemKind::kVolume) volumes.push_back(info);
    }
  }
  return volumes;
}

std::string ResolveDriveSource(std::int32_t drive, const std::optional<std::uint32_t>& volume, Source& source) {
  source = Source{};
  // Without a question: a drive the user may not read is asked of udisks2 when it is read.
  std::shared_ptr<const Medium> medium;
  std::string path;
  if (drive >= 0 && ResolveDrive(drive, path) == kErrorSuccess) {
    (void)OpenMediumFile(path, medium, UdisksPrompt::kNever, MediumOpen::kFresh);
  }
  std::string problem = ResolveInDriveTable(drive, volume, source);
  // The medium is handed over only on success. If the early open gave none, SourceWindow opens one
  // later.
  if (problem.empty()) source.medium = std::move(medium);
  return problem;
}

std::int32_t SourceWindow(const Source& source, MediumWindow& window) {
  window = MediumWindow{};
  // A copy of the pointer, so the moves below leave the source's own medium in place.
  std::shared_ptr<const Medium> medium = source.medium;
  if (medium == nullptr) {
    // Needed for a volume of a disk image, whose drive number means something only in the image's
    // own table. It ends with this block, once the medium is open.
    const DriveTableFor table(source);
    const std::int32_t rc =
        source.isImage ? OpenMediumFile(source.imagePath, medium) : OpenDriveMedium(source.drive, medium);
    if (rc != kErrorSuccess) return rc;
  }
  if (source.bootCopySectors != 0) {
    const std::uint64_t sectorBytes = source.isImage ? kImageSectorBytes : medium->SectorBytes();
    const std::uint64_t volumeByte = source.firstSector * sectorBytes;
    // Offsets are bytes on the medium, not in the volume. With 512-byte sectors, a volume at
    // sector 2048 starts at byte 1048576; a backup 6 sectors in lies at 1051648, and 3 sectors of
    // it make 1536 bytes.
    medium = lost::WithBootCopy(std::move(medium), {volumeByte, volumeByte + source.bootCopyAt * sectorBytes,
                                                    source.bootCopySectors * sectorBytes});
  }
  window = source.isImage ? ImageWindow(std::move(medium), source.imagePath)
                          : DriveWindow(std::move(medium), source.drive, source.firstSector, source.sectorCount);
  return kErrorSuccess;
}

DriveTableFor::DriveTableFor(const Source& source) {
  if (!source.diskImage || source.drivePath.empty()) return;
  // Copied into a string before the variable is changed, as getenv's pointer may not outlive that.
  // An unset variable leaves m_previous empty, and the destructor then unsets it again.
  if (const char* value = std::getenv(kDrivesVariable)) m_previous = value;
  SetEnvironment(kDrivesVariable, source.drivePath);
  m_set = true;
}

DriveTableFor::~DriveTableFor() {
  // Nothing was changed, so nothing is put back. Nested objects, as when CutShortWarning leads to
  // SourceWindow, restore in reverse order, each to the value it found.
  if (!m_set) return;
  if (m_previous) SetEnvironment(kDrivesVariable, *m_previous);
  else UnsetEnvironment(kDrivesVariable);
}

std::string CutShortWarning(const Source& source) {
  const DriveTableFor table(source);
  const auto [claimed, held] = ClaimedAndHeldSectors(source);
  // Covers a complete image, a file longer than its volume, and the 0 and 0 of a volume that could
  // not be judged.
  if (claimed <= held) return {};
  return source.displayName + " holds " + Number(held) + " sectors of the volume's " + Number(claimed) +
         ": the image looks cut short, and what lay in the missing part cannot be found or recovered";
}

}  // namespace palisade::session
