#pragma once
// The sector pass's own record of where it stands, beside its logs in the scan folder, so that a
// scan killed without a word (kill -9, a power cut) resumes from its last checkpoint and files
// nothing twice.
//
// It holds where the pass stands (`at`), where this run of the searches that hold their finds
// until the end began (`since`), and one record count per search log: at `at` for the searches
// that file as they go, at `since` for the others. A resume cuts every log back to its count and
// reads [since, at) again for the searches that held their finds, before the whole pass goes on
// from `at`. A clean stop or end writes state 2 first, then the index, then removes the file:
// whichever of those a crash interrupts, the file or the index still tells the truth.
//
// File "Pass_Checkpoint" in the scan folder, little-endian, in one of two forms:
//   the fixed form, 104 bytes, while the counts are those of the carved, FAT, NTFS and exFAT logs
//   (so a checkpoint stays readable by builds that know no other form):
//      0 char[8] "PALPASS1"   8 u32 state (1 running, 2 stopped cleanly)   12 u32 0
//     16 at: extent start, extent length, done inside it, done in all, files found (5 x u64)
//     56 since: the same first four (4 x u64)
//     88 u32 "File_Type_" records   92 u32 "Pro_Fat_"   96 u32 "Pro_Ntfs_"   100 u32 "Pro_ExFat_"
//     (0xFFFFFFFF: no count, the log is not cut; a 100-byte record, from before exFAT volumes
//     were searched, ends before the exFAT count)
//   the list form, for any other set of logs:
//      0 char[8] "PALPASS2"   8 u32 state   12 u32 n, the number of logs (at most 64)
//     16 at (5 x u64)   56 since (4 x u64)
//     88 n x { char[20] log prefix, NUL-padded; u32 records }

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_folders.h"

namespace palisade::pass {

inline constexpr const char* kPassCheckpointName = "Pass_Checkpoint";
inline constexpr std::size_t kPassCheckpointBytes = 104;
inline constexpr std::size_t kPassCheckpointBytesWithoutExFat = 100;
inline constexpr std::size_t kPassCheckpointListHead = 88;
inline constexpr std::size_t kPassCheckpointListEntry = 24;
inline constexpr std::size_t kPassCheckpointMaxLogs = 64;
inline constexpr std::size_t kPassCheckpointMaxPrefix = 19;
// The largest checkpoint file of either form.
inline constexpr std::size_t kPassCheckpointMaxBytes =
    kPassCheckpointListHead + kPassCheckpointMaxLogs * kPassCheckpointListEntry;

struct LogCount {
  std::string prefix;  // how the log's name starts ("Pro_Fat_")
  std::uint32_t records = 0;
  friend bool operator==(const LogCount&, const LogCount&) = default;
};

struct PassCheckpoint {
  enum class State : std::uint32_t { kRunning = 1, kStopped = 2 };
  State state = State::kRunning;
  ResumePosition at;
  ResumePosition since;
  std::vector<LogCount> logs;  // a log named in none is not cut
  // The count for that log, none when it has none.
  [[nodiscard]] std::optional<std::uint32_t> RecordsOf(const std::string& prefix) const;
  friend bool operator==(const PassCheckpoint&, const PassCheckpoint&) = default;
};

// The fixed form when it holds the logs, else the list form. Empty for a checkpoint neither form
// holds (more than 64 logs, a prefix longer than 19 bytes or two counts for one log).
[[nodiscard]] std::vector<std::uint8_t> EncodePassCheckpoint(const PassCheckpoint& checkpoint);
// Either form; none for bytes that are no checkpoint (wrong size, signature or state, a count of
// logs that does not fit the size, a prefix that is empty or not NUL-padded).
[[nodiscard]] std::optional<PassCheckpoint> DecodePassCheckpoint(const std::vector<std::uint8_t>& bytes);

// Written through a temporary file, synced and renamed into place. 0 or the failing step's code.
[[nodiscard]] std::int32_t WritePassCheckpoint(const std::string& scanFolder, const PassCheckpoint& checkpoint);
[[nodiscard]] std::optional<PassCheckpoint> ReadPassCheckpoint(const std::string& scanFolder);
void RemovePassCheckpoint(const std::string& scanFolder);

// A saved position made to fit a volume of sectorCount sectors: the extent inside the volume, the
// sectors done inside the extent no more than its length, the sectors done in all no more than the
// volume. Saved state is outside input: an extent of 2^63 sectors must not make a pass spin.
[[nodiscard]] ResumePosition ClipToVolume(const ResumePosition& position, std::uint64_t sectorCount);

}  // namespace palisade::pass
