#include "storage/volume_enumerator.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/udisks_open.h"
#include "storage/block_sysfs.h"
#include "storage/disk_reader.h"
#include "storage/drive_table.h"
#include "storage/medium.h"
#include "storage/mount_table.h"
#include "storage/partition_probe.h"
#if defined(_WIN32)
#include "storage/windows_devices.h"
#endif

namespace palisade {

namespace {

// A file system on a whole drive has no partition entry and so no type byte: it gets the one an
// MBR entry would carry for it (7 for exFAT and NTFS, 0x83 for everything else).
constexpr std::uint8_t kTypeByteInstallable = 0x07;
constexpr std::uint8_t kTypeByteOther = 0x83;

std::string RealPath(const std::string& path) {
  std::string resolved;
  return ResolvePath(path, resolved) == kErrorSuccess ? resolved : path;
}

// What one drive's records are built from.
struct DriveContext {
  bool fileSystems = true;
  DriveSummary summary;
  DriveGeometry geometry;
  NativeHandle fd = kNoHandle;
  bool blockDevice = false;
  std::string sysName;    // sysfs name of a block device
  std::string devNumber;  // "major:minor" of a block device
  std::vector<LoopDevice> loops;  // loop devices over this image file (for mount points)
  const std::vector<MountEntry>* mounts = nullptr;
#if defined(_WIN32)
  const std::vector<WindowsVolume>* letters = nullptr;  // the lettered volumes, for mount points
#endif
};

// Total and free bytes of the file system mounted at mountPoint; false when it does not tell.
bool SpaceOf(const std::string& mountPoint, std::uint64_t& total, std::uint64_t& free) {
#if defined(_WIN32)
  (void)mountPoint;
  (void)total;
  (void)free;
  return false;  // the lettered volume's own figures are taken in VolumeRecord
#else
  struct statvfs vfs {};
  if (mountPoint.empty() || ::statvfs(mountPoint.c_str(), &vfs) != 0) return false;
  total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  free = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return true;
#endif
}

// Device number of the bytes at `offset` of the drive, when the kernel has a device for them:
// the drive itself, or a loop device (or a loop partition) over the image file at that offset.
std::string DevNumberAt(const DriveContext& drive, std::uint64_t offset) {
  if (drive.blockDevice) return offset == 0 ? drive.devNumber : std::string();
  for (const LoopDevice& loop : drive.loops) {
    if (loop.offset == offset) return loop.devNumber;
    for (const SysfsPartition& partition : loop.partitions) {
      if (loop.offset + partition.start * kSysfsSectorBytes == offset) return partition.devNumber;
    }
  }
  return {};
}

VolumeInfo BaseRecord(const DriveContext& drive, VolumeItemKind kind) {
  VolumeInfo info;
  info.kind = kind;
  info.driveNumber = drive.summary.driveNumber;
  info.drivePath = drive.summary.path;
  info.deviceName = drive.summary.name;
  info.bytesPerSector = drive.geometry.bytesPerSector;
  info.removable = drive.summary.removable;
  return info;
}

// A record for unallocated space or a whole drive: total = free = its length, used 0.
VolumeInfo SpaceRecord(const DriveContext& drive, VolumeItemKind kind, std::uint64_t first, std::uint64_t count) {
  VolumeInfo info = BaseRecord(drive, kind);
  info.firstSector = first;
  info.sectorCount = count;
  info.totalBytes = info.freeBytes = count * drive.geometry.bytesPerSector;
  if (kind == VolumeItemKind::kWholeDrive) {
    info.partitionNumber = 0;
    info.volumePath = drive.summary.path;
  }
  return info;
}

struct Piece {
  std::uint64_t offset = 0;  // bytes from the start of the drive
  std::uint64_t length = 0;
  std::int32_t number = 0;
  std::uint8_t typeByte = 0;
  std::string volumePath;
  std::string deviceName;
  std::string devNumber;
};

VolumeInfo VolumeRecord(const DriveContext& drive, const Piece& piece) {
  VolumeInfo info = BaseRecord(drive, VolumeItemKind::kVolume);
  const std::uint32_t bytesPerSector = drive.geometry.bytesPerSector;
  info.partitionNumber = piece.number;
  info.firstSector = piece.offset / bytesPerSector;
  info.sectorCount = piece.length / bytesPerSector;
  info.volumePath = piece.volumePath;
  info.deviceName = piece.deviceName;
  FileSystemFacts facts;
  if (drive.fileSystems && ProbeFileSystem(drive.fd, piece.offset, piece.length, facts) == kErrorSuccess) {
    info.fileSystemName = facts.name;
    info.label = facts.label;
  }
  info.FsCode = FsCodeFor(info.fileSystemName, piece.typeByte);
#if defined(_WIN32)
  // A volume Windows gave a letter: the letter's root is where it is mounted.
  for (const WindowsVolume& lettered : *drive.letters) {
    if (drive.blockDevice && lettered.driveNumber == DriveNumberOfPath(drive.summary.path) &&
        lettered.offsetBytes == piece.offset) {
      info.mountPoint = std::string(1, lettered.letter) + ":\\";
      if (!lettered.label.empty()) info.label = lettered.label;
      if (lettered.totalBytes != 0) {
        info.totalBytes = lettered.totalBytes;
        info.freeBytes = lettered.freeBytes;
        info.usedBytes = info.totalBytes - std::min(info.totalBytes, info.freeBytes);
        return info;
      }
    }
  }
#else
  info.mountPoint = MountPointOf(*drive.mounts, piece.devNumber);
#endif
  if (!SpaceOf(info.mountPoint, info.totalBytes, info.freeBytes)) {
    info.totalBytes = piece.length;
    info.freeBytes = 0;
  }
  info.usedBytes = info.totalBytes >= info.freeBytes ? info.totalBytes - info.freeBytes : 0;
  return info;
}

// The partitions of a drive: the kernel's for a block device that has them, else libblkid's.
std::vector<Piece> Partitions(const DriveContext& drive, const PartitionTable& table, std::uint64_t length,
                              const std::string& sysRoot) {
  const bool gpt = table.type == "gpt";
  const auto typeByteAt = [&](std::uint64_t start) -> std::uint8_t {
    for (const ProbedPartition& p : table.partitions) {
      if (p.start == start) return gpt ? kFsCodeGpt : p.typeByte;
    }
    return gpt ? kFsCodeGpt : 0;
  };
  const auto isContainer = [&](std::uint64_t start) {
    return std::any_of(table.partitions.begin(), table.partitions.end(),
                       [&](const ProbedPartition& p) { return p.start == start && p.extended; });
  };
  std::vector<Piece> pieces;
#if defined(_WIN32)
  (void)sysRoot;  // Windows has no sysfs: a drive's partitions come from its table, as for images
#else
  if (drive.blockDevice) {
    for (const SysfsPartition& partition : ReadSysfsPartitions(sysRoot, drive.sysName)) {
      if (isContainer(partition.start)) continue;
      Piece piece;
      piece.offset = partition.start * kSysfsSectorBytes;
      piece.length = partition.size * kSysfsSectorBytes;
      piece.number = partition.number;
      piece.typeByte = typeByteAt(partition.start);
      piece.volumePath = "/dev/" + partition.name;
      piece.deviceName = partition.name;
      piece.devNumber = partition.devNumber;
      pieces.push_back(std::move(piece));
    }
    if (!pieces.empty()) return pieces;
  }
#endif
  // An image file, or a block device the kernel did not partition (a loop device without partscan).
  // As the kernel does, a partition that starts past the drive's end is left out and one that runs
  // past it is cut at the end (a truncated image, a card that claims more than it holds).
  for (const ProbedPartition& partition : table.partitions) {
    if (partition.extended || partition.start >= length / kSysfsSectorBytes) continue;
    Piece piece;
    piece.offset = partition.start * kSysfsSectorBytes;
    piece.length = std::min(partition.size * kSysfsSectorBytes, length - piece.offset);
    piece.number = partition.number;
    piece.typeByte = gpt ? kFsCodeGpt : partition.typeByte;
    piece.volumePath = drive.summary.path + ":" + std::to_string(piece.offset);
    piece.deviceName = drive.summary.name + ":p" + std::to_string(partition.number);
    piece.devNumber = DevNumberAt(drive, piece.offset);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// The volumes of one open drive, sorted by first sector, with the gaps of the cylinder rule; or one
// whole-drive record when it carries none.
std::vector<VolumeInfo> DriveRecords(DriveContext& drive, std::uint64_t length, const std::string& sysRoot) {
  const std::uint32_t bytesPerSector = drive.geometry.bytesPerSector;
  const std::uint64_t driveEnd = length / bytesPerSector;
  std::vector<VolumeInfo> records;
  PartitionTable table;
  if (ProbePartitionTable(drive.fd, table) != kErrorSuccess) table = PartitionTable{};
  for (const Piece& piece : Partitions(drive, table, length, sysRoot)) {
    VolumeInfo info = VolumeRecord(drive, piece);
    if (info.FsCode != 0 && info.sectorCount != 0) records.push_back(std::move(info));
  }
  FileSystemFacts facts;
  // An exFAT boot sector also reads as an empty DOS partition table (it ends in 55 AA and its
  // partition slots are zero), so a table without partitions does not rule out a whole-drive exFAT.
  const bool mayBeWhole = table.type.empty() || table.partitions.empty();
  if (mayBeWhole && records.empty() && ProbeFileSystem(drive.fd, 0, length, facts) == kErrorSuccess &&
      (table.type.empty() || facts.name == "EXFAT")) {
    // A "superfloppy": a file system on the whole drive, no partition table.
    Piece piece;
    piece.length = length;
    piece.typeByte = facts.name == "EXFAT" ? kTypeByteInstallable : kTypeByteOther;
    piece.volumePath = drive.summary.path;
    piece.deviceName = drive.summary.name;
    piece.devNumber = DevNumberAt(drive, 0);
    records.push_back(VolumeRecord(drive, piece));
  }
  if (records.empty()) {
    records.push_back(SpaceRecord(drive, VolumeItemKind::kWholeDrive, 0, driveEnd));
    return records;
  }
  std::sort(records.begin(), records.end(),
            [](const VolumeInfo& a, const VolumeInfo& b) { return a.firstSector < b.firstSector; });
  // Unallocated space counts as a gap only when it is larger than one cylinder.
  const std::uint64_t cylinder =
      static_cast<std::uint64_t>(drive.geometry.tracksPerCylinder) * drive.geometry.sectorsPerTrack;
  std::uint64_t previousEnd = drive.geometry.sectorsPerTrack;
  std::vector<VolumeInfo> gaps;
  for (const VolumeInfo& info : records) {
    if (info.firstSector > previousEnd && info.firstSector - previousEnd > cylinder) {
      gaps.push_back(SpaceRecord(drive, VolumeItemKind::kGap, previousEnd, info.firstSector - previousEnd));
    }
    previousEnd = std::max(previousEnd, info.firstSector + info.sectorCount);
  }
  if (driveEnd > previousEnd && driveEnd - previousEnd > cylinder) {
    gaps.push_back(SpaceRecord(drive, VolumeItemKind::kGap, previousEnd, driveEnd - previousEnd));
  }
  records.insert(records.end(), gaps.begin(), gaps.end());
  std::stable_sort(records.begin(), records.end(),
                   [](const VolumeInfo& a, const VolumeInfo& b) { return a.firstSector < b.firstSector; });
  return records;
}

std::vector<VolumeInfo> Flatten(const std::map<std::int32_t, std::vector<VolumeInfo>>& volumes) {
  std::vector<VolumeInfo> list;
  for (const auto& [drive, records] : volumes) list.insert(list.end(), records.begin(), records.end());
  return list;
}

bool Contains(const std::vector<VolumeInfo>& list, const VolumeInfo& info) {
  return std::any_of(list.begin(), list.end(), [&](const VolumeInfo& other) { return SameVolume(other, info); });
}

}  // namespace

std::uint8_t FsCodeFor(const std::string& fileSystemName, std::uint8_t typeByte) {
  std::string name = fileSystemName;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (name == "NTFS") return kFsCodeNtfs;
  if (name == "FAT32") return kFsCodeFat32;
  if (name == "FAT" || name == "FAT12" || name == "FAT16") return kFsCodeFat;
  return typeByte;
}

bool SameVolume(const VolumeInfo& a, const VolumeInfo& b) {
  return a.driveNumber == b.driveNumber && a.firstSector == b.firstSector && a.drivePath == b.drivePath;
}

std::int32_t VolumeEnumerator::EnumerateVolumes() {
  m_volumes.clear();
  m_drives.clear();
  m_cursor = 0;
  const std::vector<DriveTableEntry> table = DriveTable();
  const bool fromEnvironment = !table.empty() && table.front().fromEnvironment;
#if defined(_WIN32)
  (void)fromEnvironment;
  const std::vector<MountEntry> mounts;
  const std::vector<LoopDevice> loops;
  const std::vector<WindowsVolume> letters = WindowsVolumes();
#else
  if (!fromEnvironment && ::access((m_sources.sysRoot + "/block").c_str(), R_OK) != 0) return 0;
  const std::vector<MountEntry> mounts = ReadMountTable(m_sources.mountInfoPath);
  const std::vector<LoopDevice> loops = ReadLoopDevices(m_sources.sysRoot);
#endif

  for (std::size_t i = 0; i < table.size(); ++i) {
    if (m_sources.onlyDrive >= 0 && static_cast<std::int32_t>(i) != m_sources.onlyDrive) continue;
    DriveContext drive;
    drive.fileSystems = m_sources.fileSystems;
    drive.mounts = &mounts;
#if defined(_WIN32)
    drive.letters = &letters;
#endif
    DriveSummary& summary = drive.summary;
    summary.driveNumber = static_cast<std::int32_t>(i);
    summary.path = table[i].path;
    summary.name = table[i].name;
    summary.fromEnvironment = table[i].fromEnvironment;
    summary.removable = IsRemovableDisk(summary.driveNumber);

    // A drive the user may not read is listed when udisks2 opens it without asking; a password
    // box at every refresh of the list would be worse than the drive's error.
    // The medium a session holds already is listed through its descriptor, not opened again.
    std::shared_ptr<const Medium> medium;
    const std::int32_t openRc = OpenMediumFile(summary.path, medium, UdisksPrompt::kNever);
    std::uint64_t length = 0;
    if (medium == nullptr) {
      summary.error = openRc;
    } else {
      drive.geometry = medium->Geometry();
      length = medium->LengthBytes();
      if (length < drive.geometry.bytesPerSector) summary.error = kErrorNotReady;  // a card reader without a card
    }
    summary.lengthBytes = length;
    summary.bytesPerSector = drive.geometry.bytesPerSector != 0 ? drive.geometry.bytesPerSector : kDefaultSectorBytes;
    if (summary.error != kErrorSuccess) {
      m_drives.push_back(summary);
      continue;
    }
    drive.fd = medium->Descriptor();
    drive.blockDevice = medium->IsBlockDevice();
#if !defined(_WIN32)
    struct stat st {};
    if (drive.blockDevice && ::fstat(drive.fd, &st) != 0) {
      summary.error = LastErrorCode();
      m_drives.push_back(summary);
      continue;
    }
    if (drive.blockDevice) {
      drive.sysName = WholeDiskNameOf(m_sources.sysRoot, major(st.st_rdev), minor(st.st_rdev));
      drive.devNumber = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    } else {
      const std::string real = RealPath(summary.path);
      for (const LoopDevice& loop : loops) {
        if (RealPath(loop.backingFile) == real) drive.loops.push_back(loop);
      }
    }
#endif
    m_volumes[summary.driveNumber] = DriveRecords(drive, length, m_sources.sysRoot);
    m_drives.push_back(summary);
  }

  // Linux volumes have no letters: every item is numbered in the order of the whole list.
  std::uint16_t counter = 1;
  for (auto& [driveNumber, records] : m_volumes) {
    std::uint16_t onDrive = 0;
    for (VolumeInfo& info : records) {
      if (info.letter == kNoLetter) info.letter = counter;
      ++counter;
      if (info.kind == VolumeItemKind::kVolume) info.numberOnDrive = ++onDrive;
    }
  }
  return 1;
}

bool VolumeEnumerator::NextVolume(VolumeInfo& info) {
  std::size_t index = m_cursor;
  for (const auto& [driveNumber, records] : m_volumes) {
    if (index < records.size()) {
      info = records[index];
      ++m_cursor;
      return true;
    }
    index -= records.size();
  }
  return false;
}

void VolumeEnumerator::ListAllVolumes(std::vector<VolumeInfo>& list) const { list = Flatten(m_volumes); }

std::int32_t VolumeEnumerator::FindNewVolumes(const std::vector<VolumeInfo>& previous, std::vector<VolumeInfo>& out) {
  const std::int32_t result = EnumerateVolumes();
  for (const VolumeInfo& info : Flatten(m_volumes)) {
    if (!Contains(previous, info)) out.push_back(info);
  }
  return result;
}

std::int32_t VolumeEnumerator::FindRemovedVolumes(const std::vector<VolumeInfo>& previous,
                                                  std::vector<VolumeInfo>& out) {
  const std::int32_t result = EnumerateVolumes();
  const std::vector<VolumeInfo> now = Flatten(m_volumes);
  for (const VolumeInfo& info : previous) {
    if (!Contains(now, info)) out.push_back(info);
  }
  return result;
}

}  // namespace palisade
