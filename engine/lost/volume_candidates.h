#pragma once
// From one sector that looks like a boot sector to the volumes it may belong to, and the check that
// makes a candidate a volume: its other structures are where its boot sector says.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/lost/lost_volume.h"
#include "storage/disk_reader.h"

namespace palisade::lost {

struct Candidate {
  LostFileSystem fileSystem = LostFileSystem::kUnknown;
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Where a volume keeps the copy of its boot sector: FAT32 the three sectors of its boot record from
// sector 6, exFAT its twelve-sector boot region from sector 12, NTFS its last sector. None (0
// sectors) for FAT12 and FAT16.
struct BackupPlace {
  std::uint64_t at = 0;  // sectors into the volume
  std::uint32_t sectors = 0;
};
[[nodiscard]] BackupPlace BackupOf(LostFileSystem fs, std::uint64_t sectorCount);

// The cheap test every sector of the pass goes through: the 0x55 0xAA that closes the boot
// sectors of all three file systems.
[[nodiscard]] bool HasBootSignature(std::span<const std::uint8_t> sector);

// The volumes a boot sector found at `position` may describe: the one it starts, and the one whose
// backup it is (FAT32: 6 sectors in, exFAT: 12 sectors in, NTFS: the volume's last sector). Nothing
// for sectors of another size than sectorBytes, which the volume would have to use.
void CandidatesOf(std::span<const std::uint8_t> sector, std::uint64_t position, std::uint32_t sectorBytes,
                  std::vector<Candidate>& out);

// Reads the candidate's boot sector and backup, and the FATs or $MFT and $MFTMirr they place, and
// fills the volume when they agree with the candidate and it fits the drive; false otherwise (also
// for any read that fails). Never writes.
[[nodiscard]] bool CheckCandidate(DiskReader& reader, std::uint32_t sectorBytes, const Candidate& candidate,
                                  LostVolume& volume);

}  // namespace palisade::lost
