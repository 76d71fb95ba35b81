#pragma once
// Whether 32-byte entries, or a whole block of them, look like a real FAT directory. The fast
// engine skips entries that fail; the professional engine and the carver's metadata test use the
// block test to recognise stray directory sectors in raw data.

#include <cstdint>
#include <span>

#include "engine/fat/dir_entry.h"

namespace palisade::fat {

// FILETIME bounds a live file's three times must lie within: 1990-01-01 and 2050-01-01, inclusive.
inline constexpr std::uint64_t kEarliestLiveTime = 0x01B41E2A18D64000ull;
inline constexpr std::uint64_t kLatestLiveTime = 0x01F7630BE39D8000ull;

// What is known of the volume an entry lies on: its last cluster number and the bytes of its
// data area. Zero where unknown (a sector met in raw data): those checks are then left out.
struct VolumeBounds {
  std::uint32_t lastCluster = 0;
  std::uint64_t dataBytes = 0;
};

// "." (folder, size 0) followed by ".." (folder, size 0) with the same three times.
[[nodiscard]] bool IsDotPair(const DirEntry& first, const DirEntry& second);

// Any of the 11 name bytes (from the second when the first is the deleted mark) below 0x20, a
// lowercase letter, or one of \ / : * ? " < > | and the full stop.
[[nodiscard]] bool HasBadShortNameChar(const DirEntry& entry);

// The entry's own rules; `next` is the entry that follows it in the block, none for the last one.
// A file or folder entry is judged by its attribute bits, its name, its times, its case byte,
// and its cluster and size against the volume; the archive bit is not needed (many cameras and
// tools never set it), but an entry without it or the folder bit must show every field sound.
[[nodiscard]] bool IsPlausibleDirEntry(const DirEntry& entry, const DirEntry* next, const VolumeBounds& volume = {});

// The 32-byte entry at index i of a block, with its follower when the block holds one.
[[nodiscard]] bool IsPlausibleDirEntryAt(std::span<const std::uint8_t> block, std::size_t index,
                                         const VolumeBounds& volume = {});

// A test of the first entry's raw bytes that every block IsFatDirectoryUnit accepts passes: its
// attribute byte, a long-name entry's cluster field, a short name's characters. It rejects almost
// every sector of file data without decoding an entry.
[[nodiscard]] bool MayOpenDirectoryUnit(std::span<const std::uint8_t> block);

// True when the block is a run of plausible entries, ended by zeros to its end or by its end.
[[nodiscard]] bool IsFatDirectoryUnit(const std::uint8_t* buffer, std::size_t length, const VolumeBounds& volume = {});

}  // namespace palisade::fat
