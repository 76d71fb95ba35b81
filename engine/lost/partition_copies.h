#pragma once
// The partition tables a drive may still hold: the MBR at sector 0 and the GPT, whose primary
// header sits at sector 1 and whose backup header sits at the drive's last sector. A GPT header
// counts only when its own CRC and its entry array's CRC hold.
//
// MBR: 446 four 16-byte entries (4 type, 8 u32 first sector, 12 u32 sectors), 510 0x55 0xAA.
// An extended partition (type 0x05, 0x0F or 0x85) holds a chain of EBRs, each laid out as an MBR:
// its first entry is a logical partition, counted from the EBR's own sector; its second links the
// next EBR, counted from the extended partition's start.
// GPT header: 0 "EFI PART"  12 u32 header size  16 u32 header CRC  24 u64 own LBA
//   32 u64 other header's LBA  72 u64 entries' LBA  80 u32 entry count  84 u32 entry size
//   88 u32 entries' CRC. Entry: 0 type GUID (zero: unused)  32 u64 first LBA  40 u64 last LBA
//   (56 holds the name, which the search does not need).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace palisade::lost {

struct TableEntry {
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::uint8_t mbrType = 0;  // 0 for GPT entries
  // MBR: 1 to 4 for the primary slots, 5 on for the logical partitions in chain order (the numbers
  // Linux gives them); GPT: the entry's place in the array from 1.
  std::uint32_t number = 0;
};

// The primary MBR entries of sector 0 that describe a partition (type set, not an extended
// container nor the GPT's protective entry, inside the drive). Empty when the sector carries no
// partition table (no signature, a status byte other than 0x00 or 0x80).
[[nodiscard]] std::vector<TableEntry> ReadMbrEntries(std::span<const std::uint8_t> sector0, std::uint64_t driveSectors);

// Reads one sector of the drive into bytes (resized to the sector's size); false when it cannot be read.
using SectorRead = std::function<bool(std::uint64_t sector, std::vector<std::uint8_t>& bytes)>;

// The most EBRs a chain is followed through: more is a damaged chain.
inline constexpr std::uint32_t kMostLogicalPartitions = 256;

// The partitions of an MBR drive: the primary entries of sector 0 as ReadMbrEntries gives them,
// then the logical partitions of its extended partition's EBR chain, in chain order. A link that
// leaves the extended partition (and so the drive), one that returns to an EBR already read, an
// EBR without its signature or that cannot be read ends the chain there (what came before it is
// kept); a logical partition that does not lie inside the extended partition is left out. Empty
// when sector 0 holds no table.
[[nodiscard]] std::vector<TableEntry> ReadMbrPartitions(const SectorRead& read, std::uint64_t driveSectors);

struct GptHeader {
  std::uint64_t ownLba = 0;
  std::uint64_t otherLba = 0;
  std::uint64_t entriesLba = 0;
  std::uint32_t entryCount = 0;
  std::uint32_t entrySize = 0;
  std::uint32_t entriesCrc = 0;

  [[nodiscard]] std::uint64_t EntryBytes() const { return static_cast<std::uint64_t>(entryCount) * entrySize; }
};

// The header in one sector, when its signature, size fields and CRC hold, and its entry array
// (at most 1 MiB) lies inside the drive.
[[nodiscard]] bool DecodeGptHeader(std::span<const std::uint8_t> sector, std::uint64_t driveSectors,
                                   std::uint32_t sectorBytes, GptHeader& header);

// The used entries of an entry array whose CRC matches the header's; false when it does not.
[[nodiscard]] bool ReadGptEntries(const GptHeader& header, std::span<const std::uint8_t> entries,
                                  std::uint64_t driveSectors, std::vector<TableEntry>& out);

}  // namespace palisade::lost
