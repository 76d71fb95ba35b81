/*
 * Decodes MBR and GPT partition tables from raw sector bytes into TableEntry lists, dropping
 * entries whose range does not fit. ReadMbrPartitions takes the primary entries from
 * ReadMbrEntries, then follows the chain of logical partitions through the caller's sector reader.
 * For a GPT the caller runs DecodeGptHeader first and hands its result to ReadGptEntries with the
 * entry array's bytes, because the header carries the array's size and CRC. Nothing is kept
 * between calls.
 */
#include "engine/lost/partition_copies.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <set>

#include "platform/byte_order.h"

namespace palisade::lost {

namespace {

// Counted from the sector's start; the three offsets after the entry size are counted from the
// start of a 16-byte entry.
constexpr std::size_t kMbrEntries = 446;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::size_t kMbrEntryType = 4;
constexpr std::size_t kMbrEntryFirst = 8;
constexpr std::size_t kMbrEntryCount = 12;
constexpr std::uint8_t kTypeExtendedChs = 0x05;
constexpr std::uint8_t kTypeExtendedLba = 0x0F;
constexpr std::uint8_t kTypeExtendedLinux = 0x85;
constexpr std::uint8_t kTypeGptProtective = 0xEE;

constexpr std::size_t kGptHeaderSize = 12;
constexpr std::size_t kGptHeaderCrc = 16;
constexpr std::size_t kGptOwnLba = 24;
constexpr std::size_t kGptOtherLba = 32;
constexpr std::size_t kGptEntriesLba = 72;
constexpr std::size_t kGptEntryCount = 80;
constexpr std::size_t kGptEntrySize = 84;
constexpr std::size_t kGptEntriesCrc = 88;
// The CRC of the entries at byte 88 is the last field read, and its 4 bytes end at 92.
constexpr std::uint32_t kGptMinimumHeader = 92;
constexpr std::size_t kGptEntryTypeBytes = 16;
constexpr std::size_t kGptEntryFirst = 32;
constexpr std::size_t kGptEntryLast = 40;
constexpr std::uint32_t kGptMinimumEntry = 128;
// Bounds how much a header can make a caller read: the usual 128 entries of 128 bytes take 16384
// bytes, far below this 1 MiB.
constexpr std::uint64_t kGptMostEntryBytes = 1 << 20;

bool IsExtended(std::uint8_t type) {
  return type == kTypeExtendedChs || type == kTypeExtendedLba || type == kTypeExtendedLinux;
}

// The signature and status bytes of a partition table (a volume's boot code has neither).
bool HasTable(std::span<const std::uint8_t> sector) {
  LeReader r(sector);
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA || !r.ok()) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t status = r.U8(kMbrEntries + i * kMbrEntrySize);
    if (status != 0x00 && status != 0x80) return false;
  }
  return true;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // This call returns zlib's starting value. The length is narrowed to uInt below, which an array
  // within kGptMostEntryBytes fits.
  uLong crc = crc32(0L, Z_NULL, 0);
  return static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace

// A bad status byte in a later slot also discards the entries already collected from earlier ones,
// since the sector is then taken as no table at all.
std::vector<TableEntry> ReadMbrEntries(std::span<const std::uint8_t> sector0, std::uint64_t driveSectors) {
  LeReader r(sector0);
  std::vector<TableEntry> entries;
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA || !r.ok()) return entries;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = kMbrEntries + i * kMbrEntrySize;
    const std::uint8_t status = r.U8(at);
    const std::uint8_t type = r.U8(at + kMbrEntryType);
    // Only 0x00 and 0x80 are valid status bytes: anything else is no table (a boot sector's code).
    if (status != 0x00 && status != 0x80) return {};
    if (type == 0 || IsExtended(type) || type == kTypeGptProtective) {
      continue;
    }
    TableEntry e;
    e.firstSector = r.U32(at + kMbrEntryFirst);
    e.sectorCount = r.U32(at + kMbrEntryCount);
    e.mbrType = type;
    // The number is the slot's, not the place in the list: with slots 1 and 3 in use, the entries
    // are numbered 1 and 3.
    e.number = static_cast<std::uint32_t>(i + 1);
    // Both values come from 32-bit fields and are added in 64 bits, so the sum cannot wrap. A
    // partition may end exactly at the drive's end.
    if (e.firstSector == 0 || e.sectorCount == 0 || e.firstSector + e.sectorCount > driveSectors) continue;
    entries.push_back(e);
  }
  return entries;
}

std::vector<TableEntry> ReadMbrPartitions(const SectorRead& read, std::uint64_t driveSectors) {
  std::vector<std::uint8_t> sector;
  if (!read(0, sector)) return {};
  std::vector<TableEntry> entries = ReadMbrEntries(sector, driveSectors);
  // An empty list can mean no table, or a table holding just an extended partition; this test
  // tells the two apart.
  if (!HasTable(sector)) return entries;
  // The first extended partition that lies inside the drive (a table holds one).
  std::uint64_t extendedFirst = 0;
  std::uint64_t extendedCount = 0;
  {
    LeReader r(sector);
    for (std::size_t i = 0; i < 4 && extendedFirst == 0; ++i) {
      const std::size_t at = kMbrEntries + i * kMbrEntrySize;
      if (!IsExtended(r.U8(at + kMbrEntryType))) continue;
      const std::uint64_t first = r.U32(at + kMbrEntryFirst);
      const std::uint64_t count = r.U32(at + kMbrEntryCount);
      if (first == 0 || count == 0 || first >= driveSectors || count > driveSectors - first) continue;
      extendedFirst = first;
      extendedCount = count;
    }
  }
  if (extendedFirst == 0) return entries;
  std::set<std::uint64_t> visited;
  // Advances when a logical partition is kept, so an EBR whose first entry is left out uses up no
  // number.
  std::uint32_t number = 5;
  const std::uint64_t extendedEnd = extendedFirst + extendedCount;
  for (std::uint64_t ebr = extendedFirst; visited.size() < kMostLogicalPartitions;) {
    // The insert fails on an EBR already visited, which stops a chain that loops. The read reuses
    // the buffer that held sector 0, so the extended entry had to be decoded before this loop.
    if (!visited.insert(ebr).second || !read(ebr, sector)) break;
    LeReader r(sector);
    if (r.U8(510) != 0x55 || r.U8(511) != 0xAA || !r.ok()) break;
    const std::uint8_t type = r.U8(kMbrEntries + kMbrEntryType);
    const std::uint64_t first = r.U32(kMbrEntries + kMbrEntryFirst);
    const std::uint64_t count = r.U32(kMbrEntries + kMbrEntryCount);
    // A logical partition lies behind its EBR; an empty first entry is a chain's only EBR left
    // without one (every logical partition deleted).
    if (type != 0 && !IsExtended(type) && first != 0 && count != 0 && ebr + first < extendedEnd &&
        count <= extendedEnd - (ebr + first)) {
      // The start is relative to this EBR: one at sector 13000 with first = 63 gives a partition
      // at 13063.
      entries.push_back(TableEntry{ebr + first, count, type, number++});
    }
    const std::size_t link = kMbrEntries + kMbrEntrySize;
    if (!IsExtended(r.U8(link + kMbrEntryType))) break;
    const std::uint64_t next = r.U32(link + kMbrEntryFirst);
    if (next == 0 || next >= extendedCount) break;
    // Links count from the extended partition's start, not from the current EBR: with the extended
    // partition at 10000, a link of 3000 leads to 13000 from whichever EBR holds it.
    ebr = extendedFirst + next;
  }
  return entries;
}

bool DecodeGptHeader(std::span<const std::uint8_t> sector, std::uint64_t driveSectors, std::uint32_t sectorBytes,
                     GptHeader& header) {
  LeReader r(sector);
  if (!r.Matches(0, "EFI PART")) return false;
  const std::uint32_t size = r.U32(kGptHeaderSize);
  // Checked before the copy below: the upper bound keeps it inside the sector, the lower one makes
  // sure the CRC field is part of it.
  if (!r.ok() || size < kGptMinimumHeader || size > sector.size()) return false;
  std::vector<std::uint8_t> copy(sector.begin(), sector.begin() + size);
  // The header's CRC is computed with its own field set to zero, so that field is cleared in a
  // copy and the stored value is read from the sector itself.
  std::fill_n(copy.begin() + kGptHeaderCrc, 4, std::uint8_t{0});
  if (Crc32(copy) != r.U32(kGptHeaderCrc)) return false;
  GptHeader h;
  h.ownLba = r.U64(kGptOwnLba);
  h.otherLba = r.U64(kGptOtherLba);
  h.entriesLba = r.U64(kGptEntriesLba);
  h.entryCount = r.U32(kGptEntryCount);
  h.entrySize = r.U32(kGptEntrySize);
  h.entriesCrc = r.U32(kGptEntriesCrc);
  if (!r.ok() || h.entrySize < kGptMinimumEntry || h.entrySize % 8 != 0 || h.entryCount == 0 ||
      h.EntryBytes() > kGptMostEntryBytes) {
    return false;
  }
  // Rounds up to whole sectors: 16384 bytes take 32 sectors of 512 or 4 of 4096. sectorBytes must
  // not be 0.
  const std::uint64_t entrySectors = (h.EntryBytes() + sectorBytes - 1) / sectorBytes;
  // Subtracting avoids the overflow that adding to a 64-bit LBA taken from the disk could cause.
  if (h.entriesLba >= driveSectors || entrySectors > driveSectors - h.entriesLba) return false;
  // Assigned after the last check, so a refused sector leaves the caller's header as it was.
  header = h;
  return true;
}

bool ReadGptEntries(const GptHeader& header, std::span<const std::uint8_t> entries, std::uint64_t driveSectors,
                    std::vector<TableEntry>& out) {
  if (entries.size() < header.EntryBytes()) return false;
  // The buffer may be longer, as when whole sectors were read; the CRC covers exactly EntryBytes.
  const auto array = entries.first(static_cast<std::size_t>(header.EntryBytes()));
  if (Crc32(array) != header.entriesCrc) return false;
  // Cleared once the CRC holds: a false result leaves out untouched, while success replaces what
  // it held.
  out.clear();
  for (std::uint32_t i = 0; i < header.entryCount; ++i) {
    LeReader r(array.subspan(static_cast<std::size_t>(i) * header.entrySize, header.entrySize));
    const auto type = r.Bytes(0, kGptEntryTypeBytes);
    if (std::all_of(type.begin(), type.end(), [](std::uint8_t b) { return b == 0; })) continue;
    const std::uint64_t first = r.U64(kGptEntryFirst);
    const std::uint64_t last = r.U64(kGptEntryLast);
    if (!r.ok() || first == 0 || last < first || last >= driveSectors) continue;
    // The last LBA is inclusive, hence the + 1: first 2048 and last 4095 make 2048 sectors. Unused
    // entries still count towards the number.
    out.push_back(TableEntry{first, last - first + 1, 0, i + 1});
  }
  return true;
}

}  // namespace palisade::lost
