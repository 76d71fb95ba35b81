/*
 * Finds the name a volume carries by reading its file system's own structures through the given
 * reader. ReadVolumeLabel picks a reader by file system; the FAT and NTFS ones start from the
 * volume's first sector and derive every later position from it, while exFAT is left to its volume
 * class. Each has to work out the geometry first, since it receives only the volume's place and
 * length. Failures are not reported separately: an unreadable or implausible structure leads to
 * the next source, and finally to an empty string.
 */
#include "engine/lost/volume_label.h"

#include <vector>

#include "engine/exfat/exfat_volume.h"
#include "engine/fat/boot_sector.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/fat_geometry.h"
#include "engine/fat/fat_window.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/utf16_text.h"

namespace palisade::lost {

namespace {

// A label is found in the first entries of the root; a root longer than this is not searched on.
constexpr std::uint32_t kMostRootBytes = 1u << 20;
constexpr std::uint32_t kFatLookupBytes = 64u * 1024u;
// The FAT32 boot sector has 28 more bytes of fields ahead of its label, so the label stands at
// 0x47 instead of 0x2B.
constexpr std::size_t kFat16BootLabel = 0x2B;
constexpr std::size_t kFat32BootLabel = 0x47;
constexpr std::size_t kBootLabelBytes = 11;
constexpr std::uint32_t kVolumeRecord = 3;
constexpr std::uint32_t kVolumeNameAttribute = 0x60;

// A count of zero is a failure here, so callers never go on to parse an empty buffer.
bool ReadAt(DiskReader& reader, std::uint64_t sector, std::uint32_t count, std::uint32_t sectorBytes,
            std::vector<std::uint8_t>& buffer) {
  buffer.assign(static_cast<std::size_t>(count) * sectorBytes, 0);
  std::uint32_t got = 0;
  return count != 0 && ReadSectors(reader, sector, count, sectorBytes, buffer.data(), got) == kErrorSuccess &&
         got == count;
}

// Eleven label bytes as a vfat mount shows them: code page 437, trailing spaces dropped.
std::string FatLabelText(std::span<const std::uint8_t> bytes) {
  // Trailing zero bytes go as well as spaces. A name made of nothing else becomes empty, which
  // FatLabel treats as no label.
  std::size_t length = bytes.size();
  while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0)) --length;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) fat::AppendCp437(text, bytes[i]);
  return text;
}

// The root folder's volume-label entry within one block; true when the block ends the folder.
bool LabelInBlock(std::span<const std::uint8_t> block, std::string& label) {
  for (std::size_t at = 0; at + fat::kDirEntryBytes <= block.size(); at += fat::kDirEntryBytes) {
    fat::DirEntry entry;
    if (!fat::DecodeDirEntry(block.subspan(at, fat::kDirEntryBytes), entry) || entry.IsEnd()) return true;
    // Long-name entries carry the volume-label attribute bit too, so they have to be ruled out or
    // a piece of a file name could be taken for the label.
    if (entry.IsDeleted() || entry.IsLongName() || !entry.IsVolumeLabel()) continue;
    label = FatLabelText(entry.name);
    // Also true once a label is found, so the caller stops reading further clusters.
    return true;
  }
  return false;
}

// Looks in the root folder first and falls back to the boot sector's field. FAT12 and FAT16 keep
// the root in one fixed area, read in a single go; a FAT32 root is a cluster chain that has to be
// followed through the FAT.
std::string FatLabel(DiskReader& reader, std::uint32_t sectorBytes, const LostVolume& v) {
  std::vector<std::uint8_t> boot;
  fat::FatGeometry g;
  if (!ReadAt(reader, v.firstSector, 1, sectorBytes, boot) || fat::ReadFatGeometry(boot, v.firstSector, g) != 0 ||
      g.bytesPerSector != sectorBytes) {
    return {};
  }
  std::string label;
  std::vector<std::uint8_t> block;
  if (!g.IsFat32()) {
    // At 512 bytes per sector the limit is 2048 sectors, so a usual root of 32 sectors is read
    // whole.
    const std::uint32_t sectors = std::min(g.rootAreaSectors, kMostRootBytes / sectorBytes);
    if (ReadAt(reader, g.ClusterSector(fat::kRootAreaCluster), sectors, sectorBytes, block)) LabelInBlock(block, label);
  } else {
    fat::FatWindow fat;
    std::uint32_t cluster = g.rootCluster;
    const std::uint64_t end = g.UsableClusterEnd(v.sectorCount);
    // If the FAT cannot be opened the walk is skipped, and the boot sector's label is still tried.
    bool ended = fat.Open(reader, g, kFatLookupBytes) != kErrorSuccess;
    // Data clusters start at 2, so lower numbers end the chain, as do those beyond the volume. The
    // byte limit also stops a chain that loops: with 4096-byte clusters at most 256 are read.
    for (std::uint32_t read = 0; !ended && cluster >= 2 && cluster < end && read * g.BytesPerCluster() < kMostRootBytes;
         ++read) {
      if (!ReadAt(reader, g.ClusterSector(cluster), g.sectorsPerCluster, sectorBytes, block)) break;
      ended = LabelInBlock(block, label);
      std::uint32_t next = 0;
      if (fat.Lookup(cluster, next) != kErrorSuccess || fat.IsEndMark(next) || next == cluster) break;
      // A FAT32 entry uses only 28 bits for the cluster number; the top four are reserved and must
      // be cleared before it is used as one.
      cluster = next & 0x0FFFFFFFu;
    }
  }
  if (!label.empty()) return label;
  // The boot sector's own copy of the label, which formatting tools fill with "NO NAME" for none.
  const std::size_t at = g.IsFat32() ? kFat32BootLabel : kFat16BootLabel;
  label = FatLabelText(std::span<const std::uint8_t>(boot).subspan(at, kBootLabelBytes));
  return label == "NO NAME" ? std::string() : label;
}

std::string ExFatLabel(DiskReader& reader, std::uint32_t sectorBytes, const LostVolume& v) {
  exfat::Volume volume;
  if (volume.Open(reader, v.firstSector, v.sectorCount, sectorBytes) != kErrorSuccess) return {};
  return volume.Label();
}

// $VOLUME_NAME of record 3 at the start of the $MFT, else of its mirror.
std::string NtfsLabel(DiskReader& reader, std::uint32_t sectorBytes, const LostVolume& v) {
  std::vector<std::uint8_t> boot;
  ntfs::NtfsBootFields fields;
  ntfs::NtfsGeometry g;
  if (!ReadAt(reader, v.firstSector, 1, sectorBytes, boot) || ntfs::ReadNtfsBootFields(boot, fields) != 0 ||
      ntfs::MakeNtfsGeometry(fields.bytesPerSector, fields.sectorsPerCluster, g) != 0 ||
      static_cast<std::uint32_t>(g.bytesPerSector) != sectorBytes) {
    return {};
  }
  const std::uint64_t clusterSectors = static_cast<std::uint64_t>(g.sectorsPerCluster);
  const auto recordSectors = static_cast<std::uint32_t>(g.recordBytes / g.bytesPerSector);
  for (const std::uint64_t cluster : {fields.mftCluster, fields.mftMirrorCluster}) {
    if (cluster == 0 || cluster >= v.sectorCount / clusterSectors) continue;
    // Records lie one after another from the table's first cluster. With the table at cluster 4, 8
    // sectors per cluster and 1024-byte records on 512-byte sectors, record 3 begins 4 × 8 + 3 × 2
    // = 38 sectors into the volume. The same offset works in the mirror, which repeats the first
    // records in order.
    const std::uint64_t sector = v.firstSector + cluster * clusterSectors + std::uint64_t{kVolumeRecord} * recordSectors;
    std::vector<std::uint8_t> record;
    if (sector + recordSectors > v.firstSector + v.sectorCount || !ReadAt(reader, sector, recordSectors, sectorBytes, record) ||
        !ntfs::HasFileSignature(record)) {
      continue;
    }
    // NTFS replaces the last two bytes of each 512-byte stretch of a stored record with a check
    // value. The real bytes must be put back before attributes are read, as a name could run
    // across them.
    ntfs::ApplyFixup(record, g);
    const std::span<const std::uint8_t> bytes(record);
    std::string label;
    bool found = false;
    // The walk is bounded by the record's used length. The callback returns true to go on to the
    // next attribute and false to stop at the first resident volume name.
    ntfs::WalkAttributesTo(bytes, ntfs::ReadRecordHeader(bytes).bytesInUse, true,
                           [&](const ntfs::AttributeHeader& a) {
                             if (a.type != kVolumeNameAttribute || a.nonResident) return true;
                             const auto attribute = ntfs::AttributeBytes(bytes, a);
                             LeReader r(attribute);
                             const std::uint32_t length = r.U32(ntfs::attribute_layout::kValueLength);
                             const std::uint16_t offset = r.U16(ntfs::attribute_layout::kValueOffset);
                             // Length and offset come from the disk, so the text is used only if
                             // the reader is still ok after fetching it. Otherwise `found` stays
                             // false and the mirror gets its turn.
                             const auto value = r.Bytes(offset, length);
                             if (r.ok()) label = Utf16ToUtf8(Utf16LeUnits(value));
                             found = r.ok();
                             return false;
                           });
    // A name that is present but empty is a valid answer and is returned without asking the
    // mirror.
    if (found) return label;
  }
  return {};
}

}  // namespace

std::string ReadVolumeLabel(DiskReader& reader, std::uint32_t sectorBytes, const LostVolume& volume) {
  switch (volume.fileSystem) {
    case LostFileSystem::kFat12:
    case LostFileSystem::kFat16:
    case LostFileSystem::kFat32: return FatLabel(reader, sectorBytes, volume);
    case LostFileSystem::kExFat: return ExFatLabel(reader, sectorBytes, volume);
    case LostFileSystem::kNtfs: return NtfsLabel(reader, sectorBytes, volume);
    case LostFileSystem::kUnknown: break;
  }
  return {};
}

}  // namespace palisade::lost
