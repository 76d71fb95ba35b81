#pragma once
// One 32-byte FAT directory entry: its fields, its short name and its three timestamps.
//
//   0 8 base name (0xE5 first: deleted, 0x00: end)   8 3 extension    11 u8 attributes
//  12 u8 case bits (0x08 base, 0x10 extension: shown in lower case)  13 u8 creation hundredths  14 u16 creation time  16 u16 creation date  18 u16 access date
//  20 u16 first cluster high (FAT32)  22 u16 write time  24 u16 write date  26 u16 first cluster low
//  28 u32 size
//
// Long-name entries (attribute 0x0F) hold 13 UTF-16 units at 1, 14 and 28 and the short name's
// checksum at 13.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace palisade::fat {

inline constexpr std::size_t kDirEntryBytes = 32;
inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrFolder = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrLongName = 0x0F;
inline constexpr std::uint8_t kCaseLowerBase = 0x08;
inline constexpr std::uint8_t kCaseLowerExtension = 0x10;
// What a short name shows where deletion erased its first letter and the folder does not tell it.
inline constexpr char kUnknownFirstLetter = '_';

struct DirEntry {
  std::array<std::uint8_t, 11> name{};  // 8 base bytes, 3 extension bytes
  std::uint8_t attributes = 0;
  std::uint8_t caseFlags = 0;
  std::uint8_t creationHundredths = 0;
  std::uint16_t creationTime = 0;
  std::uint16_t creationDate = 0;
  std::uint16_t accessDate = 0;
  std::uint16_t clusterHigh = 0;
  std::uint16_t writeTime = 0;
  std::uint16_t writeDate = 0;
  std::uint16_t clusterLow = 0;
  std::uint32_t size = 0;

  [[nodiscard]] std::uint8_t FirstByte() const { return name[0]; }
  [[nodiscard]] bool IsDeleted() const { return name[0] == kDeletedMark; }
  [[nodiscard]] bool IsEnd() const { return name[0] == 0; }
  [[nodiscard]] bool IsLongName() const { return attributes == kAttrLongName; }
  [[nodiscard]] bool IsFolder() const { return (attributes & kAttrFolder) != 0; }
  [[nodiscard]] bool IsVolumeLabel() const { return attributes == kAttrVolumeLabel; }
  [[nodiscard]] std::uint32_t FullCluster() const { return static_cast<std::uint32_t>(clusterHigh) << 16 | clusterLow; }
  // The "." entry: "." then ten spaces, the folder attribute.
  [[nodiscard]] bool IsDotEntry() const;
  // The ".." entry: ".." then nine spaces, the folder attribute.
  [[nodiscard]] bool IsDotDotEntry() const;
};

// Decodes the entry at bytes[0..32); false (entry value-initialised) when fewer bytes are given.
[[nodiscard]] bool DecodeDirEntry(std::span<const std::uint8_t> bytes, DirEntry& entry);

// FILETIME (100 ns units since 1601-01-01) of a calendar time taken as it stands; 0 when the fields
// do not form a valid time (month 13, day 30 of February, second 60 ...).
[[nodiscard]] std::uint64_t CalendarToFileTime(int year, int month, int day, int hour, int minute, int second,
                                               int millisecond);

[[nodiscard]] std::uint64_t DecodeCreationTime(const DirEntry& entry);
[[nodiscard]] std::uint64_t DecodeAccessDate(const DirEntry& entry);
[[nodiscard]] std::uint64_t DecodeWriteTime(const DirEntry& entry);

// The checksum a long name carries of its short entry's 11 name bytes.
[[nodiscard]] std::uint8_t LfnChecksum(std::span<const std::uint8_t, 11> nameBytes);

// The short name in UTF-8 as a vfat mount shows it: base without trailing spaces, "." and the
// extension when there is one (never for folders), code page 437 decoded, upper case unless the
// case bits lower the base or the extension. A first byte of 0xE5 becomes `firstLetter` (lowered
// with the base when it is a letter); 0x05 there stands for a real 0xE5 character.
[[nodiscard]] std::string ShortName(const DirEntry& entry, char firstLetter = kUnknownFirstLetter);

// Code page 437 bytes to UTF-8.
void AppendCp437(std::string& out, std::uint8_t byte);

}  // namespace palisade::fat
