#pragma once
// The disk list: every drive of the drive table with its volumes, the large unallocated gaps
// between them, and drives without any volume as one whole-drive record. Partitions come from the
// kernel (sysfs) for block devices and from libblkid's partition probing for image files; file
// system and label from libblkid; mount points from /proc/self/mountinfo.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace palisade {

// While enumerating, an item without a drive letter carries "*". Linux has no drive letters, so
// after enumeration every item carries its number in the overall list (1, 2, 3 ...).
inline constexpr std::uint16_t kNoLetter = u'*';

// FsCode of a volume whose file system says more than its partition type byte.
inline constexpr std::uint8_t kFsCodeNtfs = 7;
inline constexpr std::uint8_t kFsCodeFat32 = 11;
inline constexpr std::uint8_t kFsCodeFat = 6;
// A GPT partition has no type byte; it gets the protective-MBR type so that it is still listed.
inline constexpr std::uint8_t kFsCodeGpt = 0xEE;

enum class VolumeItemKind : std::uint8_t {
  kVolume,      // a partition, or a file system on the whole drive ("superfloppy")
  kGap,         // unallocated space between, before or after volumes
  kWholeDrive,  // a drive that carries no volume at all
};

struct VolumeInfo {
  // Always the item's number after enumeration: show it as a number (item 65 is not "A:"). The
  // scan's volume id; users name a volume by numberOnDrive.
  std::uint16_t letter = kNoLetter;
  // 1, 2 ... for the volumes of each drive in the order of the list, as `--drive N --volume K`
  // takes them; 0 for gaps and whole drives.
  std::uint16_t numberOnDrive = 0;
  std::uint8_t FsCode = 0;  // partition type byte; 7 NTFS, 11 FAT32, 6 FAT12/16; 0 gaps, whole drives
  std::int32_t driveNumber = -1;
  std::int32_t partitionNumber = -1;  // 0 for a file system on the whole drive, -1 for gaps
  std::uint64_t totalBytes = 0;
  std::uint64_t usedBytes = 0;
  std::uint64_t freeBytes = 0;
  std::uint64_t firstSector = 0;  // in sectors of the drive's sector size, absolute on the drive
  std::uint64_t sectorCount = 0;
  std::string fileSystemName;  // NTFS, FAT32, FAT16, FAT12, EXFAT ...; "" when none is recognised
  // The partition's device node (/dev/sdb1); "<drive path>:<byte offset>" for a partition the
  // kernel has no node for (one inside an image file); the drive's path for a whole-drive item;
  // "" for gaps.
  std::string volumePath;
  std::string label;

  VolumeItemKind kind = VolumeItemKind::kVolume;
  std::string deviceName;  // what the user sees: sdb1, card.img:p1; the drive's name for gaps
  std::string mountPoint;  // "" when not mounted
  std::string drivePath;   // /dev/sdb, or the image file standing in for a drive
  std::uint32_t bytesPerSector = 512;
  bool removable = false;  // the drive is a USB or SD/MMC device
};

// One drive of the table as the enumeration found it.
struct DriveSummary {
  std::int32_t driveNumber = -1;
  std::string path;
  std::string name;
  std::uint64_t lengthBytes = 0;
  std::uint32_t bytesPerSector = 512;
  bool removable = false;
  bool fromEnvironment = false;  // named in PALISADE_DRIVES
  // 0, or why the drive is not listed: 5 no permission to read it, 21 no medium in the reader ...
  std::int32_t error = 0;
};

// Where the enumeration looks; tests point these at fake trees.
struct EnumerationSources {
  std::string sysRoot = "/sys";
  std::string mountInfoPath = "/proc/self/mountinfo";
  // Only this drive is opened and listed (its items keep no overall numbers then); -1: every drive.
  std::int32_t onlyDrive = -1;
  // False: partitions are not probed for their file system's name and label (a whole drive still
  // is, as that alone tells a file system on it). For a volume's mount point, which needs neither.
  bool fileSystems = true;
};

class VolumeEnumerator {
 public:
  VolumeEnumerator() = default;
  explicit VolumeEnumerator(EnumerationSources sources) : m_sources(std::move(sources)) {}

  // Rebuilds the map from scratch; 1 when the drives could be listed, else 0 (empty map).
  std::int32_t EnumerateVolumes();
  // A copy of the next record, drive by drive in drive-number order, each drive's records by
  // first sector; false at the end. EnumerateVolumes starts the walk again.
  bool NextVolume(VolumeInfo& info);
  // Replaces list's content by copies of all records in the same order.
  void ListAllVolumes(std::vector<VolumeInfo>& list) const;
  // Enumerate again; append to out every new record that matches no record of previous.
  std::int32_t FindNewVolumes(const std::vector<VolumeInfo>& previous, std::vector<VolumeInfo>& out);
  // Enumerate again; append to out every record of previous that matches no new record.
  std::int32_t FindRemovedVolumes(const std::vector<VolumeInfo>& previous, std::vector<VolumeInfo>& out);

  [[nodiscard]] const std::map<std::int32_t, std::vector<VolumeInfo>>& Volumes() const { return m_volumes; }
  // Every drive of the table, listed or not, in drive-number order.
  [[nodiscard]] const std::vector<DriveSummary>& Drives() const { return m_drives; }

 private:
  EnumerationSources m_sources;
  std::map<std::int32_t, std::vector<VolumeInfo>> m_volumes;
  std::vector<DriveSummary> m_drives;
  std::size_t m_cursor = 0;  // records NextVolume has handed out
};

// Two records stand for the same item when drive number and first sector match, and the drive
// number still names the same device (Linux numbers drives by their place in a sorted table, so a
// number moves to another disk when one before it goes).
[[nodiscard]] bool SameVolume(const VolumeInfo& a, const VolumeInfo& b);

// FsCode of a volume from its file-system name and its partition type byte.
[[nodiscard]] std::uint8_t FsCodeFor(const std::string& fileSystemName, std::uint8_t typeByte);

}  // namespace palisade
