#include "storage/partition_reader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/fs_detection.h"
#include "engine/lost/partition_copies.h"
#include "platform/byte_order.h"
#include "platform/error_codes.h"

namespace palisade {

namespace {

constexpr std::size_t kMbrEntries = 446;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::size_t kMbrEntryFirst = 8;
constexpr std::uint8_t kTypeGptProtective = 0xEE;
constexpr std::size_t kGptEntryFirst = 32;
constexpr std::uint32_t kBlkidUnit = 512;
// FAT's 11-byte boot-sector label: at 43 on FAT12/16, at 71 on FAT32.
constexpr std::size_t kFat16Label = 43;
constexpr std::size_t kFat32Label = 71;
constexpr std::size_t kFatLabelBytes = 11;

std::int32_t ReadBytes(NativeHandle drive, std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out) {
  out.assign(count, 0);
  std::size_t got = 0;
  if (std::int32_t rc = ReadFullyAt(drive, out.data(), count, offset, got); rc != kErrorSuccess) return rc;
  out.resize(got);
  return kErrorSuccess;
}

// The 1-based slot of the primary entry that starts at firstSector (libblkid's partition number).
std::int32_t MbrSlotOf(std::span<const std::uint8_t> sector0, std::uint64_t firstSector) {
  LeReader r(sector0);
  for (std::size_t i = 0; i < 4; ++i) {
    if (r.U32(kMbrEntries + i * kMbrEntrySize + kMbrEntryFirst) == firstSector) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

bool HasProtectiveEntry(std::span<const std::uint8_t> sector0) {
  LeReader r(sector0);
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (r.U8(kMbrEntries + i * kMbrEntrySize + 4) == kTypeGptProtective) return true;
  }
  return false;
}

// The GPT from its primary header, else from the backup at the drive's last sector.
std::int32_t ReadGpt(NativeHandle drive, std::uint64_t driveSectors, std::uint32_t sectorBytes, PartitionTable& table) {
  std::vector<std::uint8_t> sector;
  lost::GptHeader header;
  bool found = false;
  for (const std::uint64_t lba : {std::uint64_t{1}, driveSectors - 1}) {
    if (std::int32_t rc = ReadBytes(drive, lba * sectorBytes, sectorBytes, sector); rc != kErrorSuccess) return rc;
    if (lost::DecodeGptHeader(sector, driveSectors, sectorBytes, header)) {
      found = true;
      break;
    }
  }
  if (!found) return kErrorSuccess;
  std::vector<std::uint8_t> entries;
  if (std::int32_t rc = ReadBytes(drive, header.entriesLba * sectorBytes, header.EntryBytes(), entries);
      rc != kErrorSuccess) {
    return rc;
  }
  // A drive cut short before its entry array ends holds no table we can trust.
  if (entries.size() < header.EntryBytes()) return kErrorSuccess;
  std::vector<lost::TableEntry> used;
  if (!lost::ReadGptEntries(header, entries, driveSectors, used)) return kErrorSuccess;
  table.type = "gpt";
  const std::uint64_t scale = sectorBytes / kBlkidUnit;
  for (const lost::TableEntry& entry : used) {
    ProbedPartition partition;
    // The number is the entry's place in the array, as libblkid counts it.
    for (std::uint32_t i = 0; i < header.entryCount; ++i) {
      LeReader r(std::span<const std::uint8_t>(entries).subspan(static_cast<std::size_t>(i) * header.entrySize,
                                                                 header.entrySize));
      if (r.U64(kGptEntryFirst) == entry.firstSector) {
        partition.number = static_cast<std::int32_t>(i + 1);
        break;
      }
    }
    partition.start = entry.firstSector * scale;
    partition.size = entry.sectorCount * scale;
    table.partitions.push_back(partition);
  }
  return kErrorSuccess;
}

std::string TrimmedLabel(std::span<const std::uint8_t> bytes) {
  std::string label(bytes.begin(), bytes.end());
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  return label == "NO NAME" ? std::string() : label;
}

}  // namespace

std::int32_t ReadPartitionTable(NativeHandle drive, std::uint64_t driveBytes, std::uint32_t sectorBytes,
                                PartitionTable& table) {
  table = PartitionTable{};
  if (sectorBytes < kBlkidUnit || sectorBytes % kBlkidUnit != 0) return kErrorInvalidParameter;
  const std::uint64_t driveSectors = driveBytes / sectorBytes;
  if (driveSectors < 2) return kErrorSuccess;
  std::vector<std::uint8_t> head;
  if (std::int32_t rc = ReadBytes(drive, 0, kDetectionBytes, head); rc != kErrorSuccess) return rc;
  if (head.size() < kBlkidUnit) return kErrorSuccess;
  // A boot sector at sector 0 is a volume on the whole drive, even where its bytes would also
  // read as a partition table (an exFAT or FAT boot sector ends in 55 AA too).
  if (DetectVolumeKind(head) != VolumeKind::kUnrecognised) return kErrorSuccess;
  const std::span<const std::uint8_t> sector0(head.data(), kBlkidUnit);
  if (HasProtectiveEntry(sector0)) return ReadGpt(drive, driveSectors, sectorBytes, table);
  // Partitions past the end are kept: the disk list cuts them at the drive's end, as the kernel does.
  const std::vector<lost::TableEntry> entries =
      lost::ReadMbrEntries(sector0, std::numeric_limits<std::uint32_t>::max() * std::uint64_t{2});
  LeReader r(sector0);
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return kErrorSuccess;
  table.type = "dos";
  const std::uint64_t scale = sectorBytes / kBlkidUnit;
  for (const lost::TableEntry& entry : entries) {
    ProbedPartition partition;
    partition.number = MbrSlotOf(sector0, entry.firstSector);
    partition.start = entry.firstSector * scale;
    partition.size = entry.sectorCount * scale;
    partition.typeByte = entry.mbrType;
    table.partitions.push_back(partition);
  }
  return kErrorSuccess;  // 55 AA without an entry in use is an empty table, as libblkid reports it
}

std::int32_t ReadFileSystemFacts(NativeHandle drive, std::uint64_t offset, FileSystemFacts& facts) {
  facts = FileSystemFacts{};
  std::vector<std::uint8_t> head;
  if (std::int32_t rc = ReadBytes(drive, offset, kDetectionBytes, head); rc != kErrorSuccess) return rc;
  switch (DetectVolumeKind(head)) {
    case VolumeKind::kNtfs: facts.name = "NTFS"; return kErrorSuccess;
    case VolumeKind::kExFat: facts.name = "EXFAT"; return kErrorSuccess;
    case VolumeKind::kExt: facts.name = "EXT"; return kErrorSuccess;
    case VolumeKind::kFat: {
      const int bits = FatBitsOf(head);
      if (bits == 0) return kErrorInvalidParameter;
      facts.name = "FAT" + std::to_string(bits);
      const std::size_t at = bits == 32 ? kFat32Label : kFat16Label;
      if (head.size() >= at + kFatLabelBytes) {
        facts.label = TrimmedLabel(std::span<const std::uint8_t>(head).subspan(at, kFatLabelBytes));
      }
      return kErrorSuccess;
    }
    case VolumeKind::kUnrecognised: break;
  }
  return kErrorInvalidParameter;
}

}  // namespace palisade
