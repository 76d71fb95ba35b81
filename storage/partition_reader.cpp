#include "storage/partition_reader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/fs_detection.h"
#include "engine/lost/lost_volume.h"
#include "engine/lost/partition_copies.h"
#include "engine/lost/volume_label.h"
#include "platform/byte_order.h"
#include "platform/error_codes.h"

namespace palisade {

namespace {

constexpr std::size_t kMbrEntries = 446;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::uint8_t kTypeGptProtective = 0xEE;
constexpr std::uint32_t kBlkidUnit = 512;

std::int32_t ReadBytes(NativeHandle drive, std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out) {
  out.assign(count, 0);
  std::size_t got = 0;
  if (std::int32_t rc = ReadFullyAt(drive, out.data(), count, offset, got); rc != kErrorSuccess) return rc;
  out.resize(got);
  return kErrorSuccess;
}

bool HasProtectiveEntry(std::span<const std::uint8_t> sector0) {
  LeReader r(sector0);
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (r.U8(kMbrEntries + i * kMbrEntrySize + 4) == kTypeGptProtective) return true;
  }
  return false;
}

// The table's entries in libblkid's units (GPT entries carry no type byte: theirs is 0).
void AddPartitions(const std::vector<lost::TableEntry>& entries, std::uint32_t sectorBytes, PartitionTable& table) {
  const std::uint64_t scale = sectorBytes / kBlkidUnit;
  for (const lost::TableEntry& entry : entries) {
    ProbedPartition partition;
    partition.number = static_cast<std::int32_t>(entry.number);
    partition.start = entry.firstSector * scale;
    partition.size = entry.sectorCount * scale;
    partition.typeByte = entry.mbrType;
    table.partitions.push_back(partition);
  }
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
  AddPartitions(used, sectorBytes, table);
  return kErrorSuccess;
}

// The drive through a handle its caller keeps open, for the label reader.
class BorrowedHandleSource final : public ByteSource {
 public:
  explicit BorrowedHandleSource(NativeHandle handle) : m_handle(handle) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    return palisade::ReadAt(m_handle, buffer, count, offset, got);
  }
  std::int32_t Size(std::uint64_t& bytes) override { return FileSize(m_handle, bytes); }

 private:
  NativeHandle m_handle;
};

// The label as the file system keeps it (FAT's root entry or boot sector, exFAT's label entry,
// NTFS's $VOLUME_NAME), as the lost-volume search reads it.
std::string LabelAt(NativeHandle drive, std::uint64_t offset, std::uint64_t size, lost::LostFileSystem fileSystem) {
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<BorrowedHandleSource>(drive), kBlkidUnit) != kErrorSuccess) return {};
  lost::LostVolume volume;
  volume.fileSystem = fileSystem;
  volume.firstSector = offset / kBlkidUnit;
  volume.sectorCount = size != 0 ? size / kBlkidUnit
                                 : (reader.totalSectors > volume.firstSector ? reader.totalSectors - volume.firstSector : 0);
  return lost::ReadVolumeLabel(reader, kBlkidUnit, volume);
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
  LeReader r(sector0);
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return kErrorSuccess;
  const lost::SectorRead read = [&](std::uint64_t sector, std::vector<std::uint8_t>& bytes) {
    return ReadBytes(drive, sector * sectorBytes, sectorBytes, bytes) == kErrorSuccess && bytes.size() == sectorBytes;
  };
  const std::vector<lost::TableEntry> entries =
      lost::ReadMbrPartitions(read, std::numeric_limits<std::uint32_t>::max() * std::uint64_t{2});
  table.type = "dos";
  AddPartitions(entries, sectorBytes, table);
  return kErrorSuccess;  // 55 AA without an entry in use is an empty table, as libblkid reports it
}

std::int32_t ReadFileSystemFacts(NativeHandle drive, std::uint64_t offset, std::uint64_t size, FileSystemFacts& facts) {
  facts = FileSystemFacts{};
  std::vector<std::uint8_t> head;
  if (std::int32_t rc = ReadBytes(drive, offset, kDetectionBytes, head); rc != kErrorSuccess) return rc;
  lost::LostFileSystem fileSystem = lost::LostFileSystem::kUnknown;
  switch (DetectVolumeKind(head)) {
    case VolumeKind::kNtfs:
      facts.name = "NTFS";
      fileSystem = lost::LostFileSystem::kNtfs;
      break;
    case VolumeKind::kExFat:
      facts.name = "EXFAT";
      fileSystem = lost::LostFileSystem::kExFat;
      break;
    case VolumeKind::kExt: facts.name = "EXT"; return kErrorSuccess;
    case VolumeKind::kFat: {
      const int bits = FatBitsOf(head);
      if (bits == 0) return kErrorInvalidParameter;
      facts.name = "FAT" + std::to_string(bits);
      fileSystem = bits == 12 ? lost::LostFileSystem::kFat12
                   : bits == 16 ? lost::LostFileSystem::kFat16 : lost::LostFileSystem::kFat32;
      break;
    }
    case VolumeKind::kUnrecognised: return kErrorInvalidParameter;
  }
  facts.label = LabelAt(drive, offset, size, fileSystem);
  return kErrorSuccess;
}

}  // namespace palisade
