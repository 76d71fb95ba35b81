#pragma once
// The sector pass's own record of where it stands, beside its logs in the scan folder, so that a
// scan killed without a word (kill -9, a power cut) resumes from its last checkpoint and files
// nothing twice.
//
// File "Pass_Checkpoint" in the scan folder, 104 bytes, little-endian:
//    0 char[8] "PALPASS1"   8 u32 state (1 running, 2 stopped cleanly)   12 u32 0
//   16 at: where the pass stands: extent start, extent length, done inside it, done in all, files
//      found (5 x u64)
//   56 since: where this run's FAT, exFAT and NTFS searches began: the same first four (4 x u64)
//   88 u32 carved records at `at`   92 u32 professional FAT records at `since`
//   96 u32 professional NTFS records at `since`   100 u32 professional exFAT records at `since`
// (a 100-byte record, from before exFAT volumes were searched, names no exFAT count: that log is
// then not cut)
//
// While the pass runs the professional FAT, exFAT and NTFS engines hold what they found in memory until
// the pass ends, the carver files as it goes. So a running checkpoint keeps the carved records up
// to `at`, and a resume cuts the FAT and NTFS logs back to `since` and reads [since, at) again for
// them alone, before the whole pass goes on from `at`. A clean stop or end writes state 2 first,
// then the index, then removes the file: whichever of those a crash interrupts, the file or the
// index still tells the truth.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_folders.h"

namespace palisade {

inline constexpr const char* kPassCheckpointName = "Pass_Checkpoint";
inline constexpr std::size_t kPassCheckpointBytes = 104;
inline constexpr std::size_t kPassCheckpointBytesWithoutExFat = 100;
inline constexpr std::uint32_t kNoRecordCount = 0xFFFFFFFFu;  // a log not to cut

struct PassCheckpoint {
  enum class State : std::uint32_t { kRunning = 1, kStopped = 2 };
  State state = State::kRunning;
  ResumePosition at;
  ResumePosition since;
  std::uint32_t carvedRecords = 0;
  std::uint32_t fatRecords = 0;
  std::uint32_t ntfsRecords = 0;
  std::uint32_t exfatRecords = 0;
  friend bool operator==(const PassCheckpoint&, const PassCheckpoint&) = default;
};

[[nodiscard]] std::vector<std::uint8_t> EncodePassCheckpoint(const PassCheckpoint& checkpoint);
// None for bytes that are not a checkpoint (wrong size, signature or state).
[[nodiscard]] std::optional<PassCheckpoint> DecodePassCheckpoint(const std::vector<std::uint8_t>& bytes);

// Written through a temporary file, synced and renamed into place. 0 or the failing step's code.
[[nodiscard]] std::int32_t WritePassCheckpoint(const std::string& scanFolder, const PassCheckpoint& checkpoint);
[[nodiscard]] std::optional<PassCheckpoint> ReadPassCheckpoint(const std::string& scanFolder);
void RemovePassCheckpoint(const std::string& scanFolder);

// A saved position made to fit a volume of sectorCount sectors: the extent inside the volume, the
// sectors done inside the extent no more than its length, the sectors done in all no more than the
// volume. Saved state is outside input: an extent of 2^63 sectors must not make a pass spin.
[[nodiscard]] ResumePosition ClipToVolume(const ResumePosition& position, std::uint64_t sectorCount);

}  // namespace palisade
