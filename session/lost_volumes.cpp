/*
 * Finds lost volumes on a drive or image, and turns a lost volume, a gap or the whole drive into a
 * Source that can be scanned. SearchForLostVolumes and FoundLostVolumes both run Find, which opens
 * the target, takes the kept list or searches, fills in the labels and keeps the result.
 * LostVolumeSource needs the LostSearch that one of them filled, whereas GapSource and
 * WholeDriveSource work from the target alone. Lost volumes and gaps are numbered from 1 by their
 * place in their list. The functions that can fail return an empty string on success and otherwise
 * a message for the user.
 */
#include "session/lost_volumes.h"

#include <algorithm>
#include <vector>

#include "engine/lost/boot_copy_source.h"
#include "engine/lost/volume_candidates.h"
#include "engine/lost/volume_label.h"
#include "engine/lost/volume_search.h"
#include "session/lost_volume_store.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/disk_reader.h"
#include "storage/drive_table.h"
#include "storage/partition_probe.h"
#include "storage/volume_enumerator.h"

namespace palisade::session {

namespace {

std::string Number(std::uint64_t n) { return std::to_string(n); }

// An image path takes precedence; the drive number counts only when that path is empty. The result
// goes to path, and the returned text is the problem, if there was one.
std::string DrivePathOf(const LostSearchTarget& target, std::string& path) {
  if (!target.imagePath.empty()) {
    // The image as a whole, whatever its partition table says.
    FileInfo info;
    const std::string& name = target.imagePath;
    if (const std::int32_t rc = StatFollow(name, info); rc != kErrorSuccess) return name + ": " + SystemMessage(rc);
    if (info.kind == FileKind::kFolder) return name + ": is a folder, not an image file";
    if (info.kind != FileKind::kRegular && info.kind != FileKind::kBlockDevice) {
      return name + ": not a regular file or block device (images must be one or the other)";
    }
    // The resolved path gives one image the same kept list however it was named. If resolving
    // fails, the name as given still serves.
    if (ResolvePath(name, path) != kErrorSuccess) path = name;
    return {};
  }
  if (target.drive < 0 || ResolveDrive(target.drive, path) != kErrorSuccess) {
    // A negative number is shown as 0, since the cast alone would print a huge one.
    return "there is no drive " + Number(static_cast<std::uint64_t>(std::max(target.drive, 0))) +
           " (see palisade-cli list)";
  }
  return {};
}

// A source over sectors [first, first + count) of the target as a drive (an image is drive 0 of
// its own table).
Source RangeSource(const LostSearchTarget& target, const std::string& drivePath, std::uint64_t first,
                   std::uint64_t count, const std::string& what, const std::string& option) {
  Source source;
  source.isImage = false;
  source.diskImage = !target.imagePath.empty();
  source.drive = source.diskImage ? 0 : target.drive;
  source.drivePath = drivePath;
  source.devicePath = drivePath;
  source.firstSector = first;
  source.sectorCount = count;
  // Shown to the user as the image was named, while drivePath above holds the resolved path.
  const std::string name = source.diskImage ? target.imagePath : drivePath;
  source.displayName = name + " " + what;
  // What a later command needs to name the same range again, such as "disk.img --lost 2" or
  // "--drive 1 --gap 3".
  source.arguments =
      (source.diskImage ? target.imagePath : "--drive " + Number(static_cast<std::uint64_t>(target.drive))) + " " + option;
  return source;
}

// The target's items as the volume list shows them (an image's with the image as drive 0).
std::vector<VolumeInfo> ItemsOf(const LostSearchTarget& target, const std::string& drivePath) {
  Source table;
  table.diskImage = !target.imagePath.empty();
  table.drivePath = drivePath;
  // Made before the enumeration and alive until the function returns, so the image stands in as
  // drive 0 while the volumes are listed.
  const DriveTableFor imageAsDrive(table);
  VolumeEnumerator enumerator;
  (void)enumerator.EnumerateVolumes();
  // The result of the enumeration is not looked at: a drive missing from the list simply has no
  // items.
  const auto found = enumerator.Volumes().find(table.diskImage ? 0 : target.drive);
  return found == enumerator.Volumes().end() ? std::vector<VolumeInfo>{} : found->second;
}

// A volume found through its backup boot sector while the one at its start is gone.
bool BackupOnly(const lost::LostVolume& v) {
  return (v.foundBy & lost::kByBootSector) == 0 && (v.foundBy & lost::kByBackupBoot) != 0;
}

// Gives byte positions on the drive, while BackupOf counts in sectors from the volume's start.
// With 512-byte sectors, a volume at sector 2048 and a backup at its sector 6 give 1048576 for the
// volume and 1051648 for the backup.
lost::BootCopy BootCopyOf(const lost::LostVolume& v, std::uint32_t sectorBytes) {
  const lost::BackupPlace backup = lost::BackupOf(v.fileSystem, v.sectorCount);
  const std::uint64_t volumeByte = v.firstSector * sectorBytes;
  return {volumeByte, volumeByte + backup.at * sectorBytes, std::uint64_t{backup.sectors} * sectorBytes};
}

// Reads through the handle of the caller's reader, so that reader must still be open. A failure
// gives an empty label, not an error.
std::string LabelThroughBackup(const DiskReader& reader, std::uint32_t sectorBytes, const lost::LostVolume& v) {
  DiskReader copied;
  if (OpenSource(copied, std::make_unique<lost::BootCopySource>(reader.handle, BootCopyOf(v, sectorBytes)),
                 sectorBytes) != kErrorSuccess) {
    return {};
  }
  std::string label = lost::ReadVolumeLabel(copied, sectorBytes, v);
  CloseReader(copied);
  return label;
}

// The search, or with mayReuse the kept list when it still holds.
std::string Find(const LostSearchTarget& target, const lost::SearchOptions& options, ScanProgressCallback progress,
                 void* user, LostSearch& search, bool mayReuse, bool& kept) {
  // Cleared first, so a search object used before cannot carry old volumes into a failed run.
  search = LostSearch{};
  kept = false;
  if (std::string problem = DrivePathOf(target, search.drivePath); !problem.empty()) return problem;
  DiskReader reader;
  const bool image = !target.imagePath.empty();
  const std::int32_t opened = image ? OpenImageFile(search.drivePath, reader) : OpenPhysicalDrive(reader, target.drive);
  if (opened != kErrorSuccess) return search.drivePath + ": " + SystemMessage(opened);
  search.sectorBytes = image ? kImageSectorBytes : DriveSectorBytes(target.drive);
  // The size is part of what identifies a kept list: the same value is used to look one up and,
  // further down, to keep a new one.
  const std::uint64_t bytes = reader.totalSectors * search.sectorBytes;
  if (mayReuse) {
    // A kept list was stored with its labels filled in, so the search and the label reading below
    // are both skipped.
    if (auto report = KeptLostVolumes(search.drivePath, bytes, options.deep, reader, search.sectorBytes)) {
      search.report = std::move(*report);
      kept = true;
      CloseReader(reader);
      return {};
    }
  }
  const std::int32_t rc = lost::SearchLostVolumes(reader, search.sectorBytes, options, progress, user, search.report);
  // Returns before anything is kept, so a stopped or failed search does not replace an earlier
  // complete list.
  if (rc != kErrorSuccess) {
    CloseReader(reader);
    return rc == ScanCancelled ? "stopped" : search.drivePath + ": " + SystemMessage(rc);
  }
  // The labels as the file systems themselves keep them (an exFAT label lives in its root folder).
  // A volume whose boot sector is gone is read through its backup, as its scans read it.
  const int fd = reader.handle->Descriptor();
  for (lost::LostVolume& v : search.report.volumes) {
    if (BackupOnly(v)) {
      // The ordinary probe starts at the volume's own boot sector, which is the one that is gone
      // here, so this volume must not go on to it.
      v.label = LabelThroughBackup(reader, search.sectorBytes, v);
      continue;
    }
    FileSystemFacts facts;
    // The probe takes bytes, hence the products. When there is no descriptor or the probe fails,
    // the label the search found stays.
    if (fd >= 0 && ProbeFileSystem(fd, v.firstSector * search.sectorBytes, v.sectorCount * search.sectorBytes,
                                   facts) == kErrorSuccess) {
      v.label = facts.label;
    }
  }
  CloseReader(reader);
  // Only after the loop above, so that the labels are kept along with the volumes.
  KeepLostVolumes(search.drivePath, bytes, options.deep, search.report);
  return {};
}

}  // namespace

std::string SearchForLostVolumes(const LostSearchTarget& target, const lost::SearchOptions& options,
                                 ScanProgressCallback progress, void* user, LostSearch& search) {
  // Find reports whether it reused a list; with reuse ruled out the answer is always false and is
  // dropped. The new result still replaces the kept one.
  bool kept = false;
  return Find(target, options, progress, user, search, false, kept);
}

// Sets kept to true when the list came from the store, and to false when the drive was searched
// just now or the call failed early.
std::string FoundLostVolumes(const LostSearchTarget& target, const lost::SearchOptions& options,
                             ScanProgressCallback progress, void* user, LostSearch& search, bool& kept) {
  return Find(target, options, progress, user, search, true, kept);
}

std::string LostVolumeSource(const LostSearchTarget& target, const LostSearch& search, std::uint32_t number,
                             Source& source) {
  const auto& volumes = search.report.volumes;
  // Zero has to be refused here, as number - 1 would wrap round to a huge index.
  if (number == 0 || number > volumes.size()) {
    return "no lost volume " + Number(number) + " (" + Number(volumes.size()) + " found; see palisade-cli list --lost)";
  }
  const lost::LostVolume& v = volumes[number - 1];
  // Such a volume stays in the list and keeps its number, but there is no file system on it to
  // open.
  if (v.fileSystem == lost::LostFileSystem::kUnknown) {
    return "lost volume " + Number(number) + " holds no FAT, exFAT or NTFS file system known here";
  }
  source = RangeSource(target, search.drivePath, v.firstSector, v.sectorCount, "lost volume " + Number(number),
                       "--lost " + Number(number));
  source.volumeId = static_cast<std::uint16_t>(number);
  // These stay in sectors counted from the volume's start, unlike the byte positions of
  // BootCopyOf. A bootCopySectors other than 0 also keeps RememberImageVolume from recording the
  // source.
  if (BackupOnly(v)) {
    const lost::BackupPlace backup = lost::BackupOf(v.fileSystem, v.sectorCount);
    source.bootCopyAt = backup.at;
    source.bootCopySectors = backup.sectors;
  }
  return {};
}

std::string GapsOfTarget(const LostSearchTarget& target, std::vector<VolumeInfo>& gaps) {
  // Emptied before the target is resolved, so a caller sees no old gaps after a failure.
  gaps.clear();
  std::string drivePath;
  if (std::string problem = DrivePathOf(target, drivePath); !problem.empty()) return problem;
  for (const VolumeInfo& info : ItemsOf(target, drivePath)) {
    if (info.kind == VolumeItemKind::kGap) gaps.push_back(info);
  }
  return {};
}

std::string GapSource(const LostSearchTarget& target, std::uint32_t number, Source& source) {
  std::string drivePath;
  if (std::string problem = DrivePathOf(target, drivePath); !problem.empty()) return problem;
  std::vector<VolumeInfo> gaps;
  // The list is built anew on each call, so a number holds only as long as the drive's partitions
  // stay as they were when it was shown.
  if (std::string problem = GapsOfTarget(target, gaps); !problem.empty()) return problem;
  if (number == 0 || number > gaps.size()) {
    return "no gap " + Number(number) + " (" + drivePath + " has " + Number(gaps.size()) + " of unallocated space)";
  }
  const VolumeInfo& gap = gaps[number - 1];
  source = RangeSource(target, drivePath, gap.firstSector, gap.sectorCount, "gap " + Number(number),
                       "--gap " + Number(number));
  return {};
}

std::string WholeDriveSource(const LostSearchTarget& target, Source& source) {
  std::string drivePath;
  if (std::string problem = DrivePathOf(target, drivePath); !problem.empty()) return problem;
  DiskReader reader;
  const bool image = !target.imagePath.empty();
  // Opened just to learn the number of sectors and closed again; the source carries the path and
  // the range, not this reader.
  const std::int32_t opened = image ? OpenImageFile(drivePath, reader) : OpenPhysicalDrive(reader, target.drive);
  if (opened != kErrorSuccess) return drivePath + ": " + SystemMessage(opened);
  const std::uint64_t sectors = reader.totalSectors;
  CloseReader(reader);
  // With no sectors there is no range to scan, so this is reported instead of returning a source
  // of length 0.
  if (sectors == 0) return drivePath + ": empty";
  // Starts at sector 0 and takes in everything, partition tables and gaps included: a drive of
  // 1000 sectors gives first sector 0 and count 1000.
  source = RangeSource(target, drivePath, 0, sectors, "(whole)", "--whole");
  return {};
}

}  // namespace palisade::session
