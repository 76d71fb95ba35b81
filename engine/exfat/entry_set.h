#pragma once
// exFAT directory entries. A file or folder is an entry set: a File entry, a Stream Extension entry
// and 1 to 17 File Name entries, 32 bytes each, guarded by the File entry's SetChecksum. Deletion
// clears the in-use bit (0x80) of every entry's type and leaves the checksum as it was.
//
// File entry (0x85):   1 u8 secondary count   2 u16 SetChecksum   4 u16 attributes
//   8 u32 created   12 u32 modified   16 u32 accessed   20 u8 created 10 ms   21 u8 modified 10 ms
//   22 u8 created UTC offset   23 u8 modified UTC offset   24 u8 accessed UTC offset
// Stream Extension (0xC0):   1 u8 flags (0x01 allocation possible, 0x02 NoFatChain)
//   3 u8 name length   4 u16 name hash   8 u64 valid data length   20 u32 first cluster
//   24 u64 data length
// File Name (0xC1):   2 15 UTF-16 units

#include <cstdint>
#include <span>
#include <string>

namespace palisade::exfat {

inline constexpr std::size_t kEntryBytes = 32;
inline constexpr std::uint8_t kInUse = 0x80;
inline constexpr std::uint8_t kTypeBitmap = 0x81;
inline constexpr std::uint8_t kTypeUpcase = 0x82;
inline constexpr std::uint8_t kTypeLabel = 0x83;
inline constexpr std::uint8_t kTypeFile = 0x85;
inline constexpr std::uint8_t kTypeStream = 0xC0;
inline constexpr std::uint8_t kTypeName = 0xC1;
inline constexpr std::uint16_t kAttrFolder = 0x10;
inline constexpr std::uint8_t kFlagNoFatChain = 0x02;
// A set is at most a File entry, a Stream Extension and 17 File Name entries (255 units).
inline constexpr std::size_t kMaxSetEntries = 19;
inline constexpr std::size_t kMaxNameUnits = 255;

struct EntrySet {
  bool inUse = false;
  std::uint16_t attributes = 0;
  // FILETIME, UTC when the entry carries a valid offset, else the local time as it stands.
  std::uint64_t creationTime = 0;
  std::uint64_t writeTime = 0;
  std::uint64_t accessTime = 0;
  std::uint8_t streamFlags = 0;
  std::uint64_t validDataLength = 0;
  std::uint64_t dataLength = 0;
  std::uint32_t firstCluster = 0;
  std::string name;  // UTF-8
  std::size_t entryCount = 0;

  [[nodiscard]] bool IsFolder() const { return (attributes & kAttrFolder) != 0; }
  [[nodiscard]] bool NoFatChain() const { return (streamFlags & kFlagNoFatChain) != 0; }
};

enum class SetResult {
  kOk,
  kNotFileEntry,  // the first entry is no File entry, in use or not
  kTruncated,     // the set runs past the bytes given
  kMalformed,     // counts, types or the name do not fit together
  kBadChecksum,
};

// Parses the set whose File entry starts bytes. On kOk the set is filled; on anything else it is
// left value-initialised.
[[nodiscard]] SetResult ParseEntrySet(std::span<const std::uint8_t> bytes, EntrySet& set);

// True when the byte is a File entry's type, in use or deleted: where a set may begin.
[[nodiscard]] inline bool IsFileEntryType(std::uint8_t type) { return (type | kInUse) == kTypeFile; }

// True when the bytes (a sector of a directory) hold a whole entry set, in use or deleted, whose
// SetChecksum holds: they are directory entries, whatever else claims them.
[[nodiscard]] bool HoldsEntrySet(std::span<const std::uint8_t> bytes);

// The SetChecksum of `count` entries, over their bytes with the in-use bit set on every type (as
// it was when the checksum was written) and the checksum field itself left out.
[[nodiscard]] std::uint16_t SetChecksum(std::span<const std::uint8_t> entries, std::size_t count);

// A timestamp with its 10 ms part and UTC offset byte as FILETIME; 0 when the date is not valid.
[[nodiscard]] std::uint64_t DecodeTimestamp(std::uint32_t stamp, std::uint8_t tenMs, std::uint8_t utcOffset);

// The label a Volume Label entry (0x83) holds, in UTF-8; "" for any other entry.
[[nodiscard]] std::string VolumeLabelOf(std::span<const std::uint8_t> entry);

}  // namespace palisade::exfat
