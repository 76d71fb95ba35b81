#pragma once
// The record of one found file or folder: the same 346 bytes in memory lists, in a scan log's main
// file and in the copies the user interface keeps. Little-endian, no gaps:
//
//   0 u16 volume id        2 u32 engine kind      6 u32 folder flag     10 u32 deleted flag
//  14 u32 intact flag     18 u32 record id       22 u32 own key        26 u32 bytes per cluster
//  30 u64 creation time   38 u64 access time     46 u64 write time     54 u64 size
//  62 u64 first data sector                      70 u64 entry sector   78 u64 volume start
//  86 char[260] name (zero-terminated, UTF-8 here, no path)

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace palisade {

enum class EngineKind : std::uint32_t {
  kFastNtfs = 0,
  kFastFat = 1,
  kProfessionalNtfs = 2,
  kProfessionalFat = 3,
  kFileType = 4,
  kFastExFat = 5,
  kProfessionalExFat = 6,
};

namespace record_layout {
inline constexpr std::size_t kVolumeId = 0;
inline constexpr std::size_t kEngineKind = 2;
inline constexpr std::size_t kFolderFlag = 6;
inline constexpr std::size_t kDeletedFlag = 10;
inline constexpr std::size_t kIntactFlag = 14;
inline constexpr std::size_t kRecordId = 18;
inline constexpr std::size_t kOwnKey = 22;
inline constexpr std::size_t kBytesPerCluster = 26;
inline constexpr std::size_t kCreationTime = 30;
inline constexpr std::size_t kAccessTime = 38;
inline constexpr std::size_t kWriteTime = 46;
inline constexpr std::size_t kSize = 54;
inline constexpr std::size_t kFirstDataSector = 62;
inline constexpr std::size_t kEntrySector = 70;
inline constexpr std::size_t kVolumeStart = 78;
inline constexpr std::size_t kName = 86;
inline constexpr std::size_t kNameBytes = 260;
inline constexpr std::size_t kRecordBytes = 346;
static_assert(kVolumeStart + 8 == kName && kName + kNameBytes == kRecordBytes,
              "the record's fields must add up to its 346 bytes");
}  // namespace record_layout

// The intact flag: what an engine could tell of a file's data before anything is copied.
inline constexpr std::uint32_t kDataUnlikeType = 0;   // its first sector does not fit its type
inline constexpr std::uint32_t kDataIntact = 1;       // nothing speaks against it
inline constexpr std::uint32_t kDataMixed = 2;        // the clusters taken for it hold another file's data
inline constexpr std::uint32_t kDataOverwritten = 3;  // a file made after it was deleted starts where it did
// Carved in pieces: its structure broke part-way and was read on, to its end, in clusters further
// on (bytes per cluster: the cluster size the pieces were found in).
inline constexpr std::uint32_t kDataReassembled = 4;

inline constexpr std::size_t kRecordBytes = record_layout::kRecordBytes;
inline constexpr std::size_t kNameCapacity = record_layout::kNameBytes;
inline constexpr std::uint32_t kNoClusterSize = 0xFFFFFFFFu;

struct FoundFileRecord {
  std::uint16_t volumeId = 0;
  EngineKind engineKind = EngineKind::kFastNtfs;
  std::uint32_t folderFlag = 0;
  std::uint32_t deletedFlag = 0;
  std::uint32_t intactFlag = 0;
  std::uint32_t recordId = 0;
  std::uint32_t ownKey = 0;
  std::uint32_t bytesPerCluster = 0;
  std::uint64_t creationTime = 0;
  std::uint64_t accessTime = 0;
  std::uint64_t writeTime = 0;
  std::uint64_t size = 0;
  std::uint64_t firstDataSector = 0;
  std::uint64_t entrySector = 0;
  std::uint64_t volumeStart = 0;
  std::array<char, kNameCapacity> name{};

  [[nodiscard]] bool IsFolder() const { return folderFlag != 0; }
  // None of the damaged states above (older logs hold only 0 and 1).
  [[nodiscard]] bool LooksIntact() const {
    return intactFlag != kDataUnlikeType && intactFlag != kDataMixed && intactFlag != kDataOverwritten;
  }
  // Carved in pieces and put together (kDataReassembled).
  [[nodiscard]] bool IsReassembled() const { return intactFlag == kDataReassembled; }
  // The name up to its terminator (never past the 260 bytes).
  [[nodiscard]] std::string_view Name() const;
  // Stores text as the name, cut at a UTF-8 character boundary so that it and its terminator fit.
  void SetName(std::string_view text);

  // Writes exactly kRecordBytes bytes.
  void EncodeTo(std::span<std::uint8_t, kRecordBytes> out) const;
  [[nodiscard]] std::array<std::uint8_t, kRecordBytes> Encode() const;
  // Reads kRecordBytes bytes; the name is forced to end within its 260 bytes.
  [[nodiscard]] static FoundFileRecord DecodeFrom(std::span<const std::uint8_t, kRecordBytes> in);

  friend bool operator==(const FoundFileRecord&, const FoundFileRecord&) = default;
};

// The longest prefix of text that is whole UTF-8 characters and at most maxBytes long.
[[nodiscard]] std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t maxBytes);

}  // namespace palisade
