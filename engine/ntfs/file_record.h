#pragma once
// FILE records and their attributes, read in place from a record buffer. Every field goes through
// a bounds-checked reader: a damaged record yields fewer attributes, never a read outside it.
//
// Record header:  0x00 "FILE"   0x14 u16 first attribute   0x16 u16 flags (1 in use, 2 directory)
//                 0x18 u32 bytes in use   0x1C u32 bytes allocated   0x2C u32 own record number
//                 0x30 u16 update sequence number   0x32 update sequence array
// Attribute:      0x00 u32 type   0x04 u32 length   0x08 u8 non-resident   0x09 u8 name length
//   resident:     0x10 u32 value length   0x14 u16 value offset
//   non-resident: 0x20 u16 run-list offset   0x28 u64 allocated size   0x30 u64 real size

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ntfs/ntfs_geometry.h"

namespace palisade::ntfs {

namespace record_header {
inline constexpr std::uint32_t kSignature = 0x454C4946;  // "FILE"
inline constexpr std::size_t kFirstAttribute = 0x14;
inline constexpr std::size_t kFlags = 0x16;
inline constexpr std::size_t kBytesInUse = 0x18;
inline constexpr std::size_t kBytesAllocated = 0x1C;
inline constexpr std::size_t kBaseRecord = 0x20;  // u64 reference of the base record (0 in a base record)
inline constexpr std::size_t kRecordNumber = 0x2C;
inline constexpr std::size_t kUpdateSequence = 0x30;
inline constexpr std::size_t kUpdateSequenceArray = 0x32;
inline constexpr std::uint16_t kFlagInUse = 0x01;
inline constexpr std::uint16_t kFlagDirectory = 0x02;
}  // namespace record_header

namespace attribute_layout {
inline constexpr std::size_t kType = 0x00;
inline constexpr std::size_t kLength = 0x04;
inline constexpr std::size_t kNonResident = 0x08;
inline constexpr std::size_t kNameLength = 0x09;  // UTF-16 units
inline constexpr std::size_t kNameOffset = 0x0A;  // u16
inline constexpr std::size_t kAttributeFlags = 0x0C;  // u16
inline constexpr std::size_t kValueLength = 0x10;
inline constexpr std::size_t kValueOffset = 0x14;
inline constexpr std::size_t kLowestVcn = 0x10;  // non-resident: first cluster of the stream this extent maps
inline constexpr std::size_t kRunListOffset = 0x20;
inline constexpr std::size_t kCompressionUnit = 0x22;  // u16: log2 of clusters per compression unit
inline constexpr std::size_t kAllocatedSize = 0x28;
inline constexpr std::size_t kRealSize = 0x30;
inline constexpr std::size_t kInitializedSize = 0x38;
inline constexpr std::uint16_t kFlagCompressed = 0x00FF;  // any compression method
inline constexpr std::uint16_t kFlagEncrypted = 0x4000;
inline constexpr std::uint16_t kFlagSparse = 0x8000;
}  // namespace attribute_layout

inline constexpr std::uint32_t kAttributeList = 0x20;
inline constexpr std::uint32_t kFileName = 0x30;
inline constexpr std::uint32_t kData = 0x80;
inline constexpr std::uint32_t kIndexAllocation = 0xA0;
inline constexpr std::uint32_t kEndMarker = 0xFFFFFFFF;
inline constexpr std::uint32_t kFillMarker = 0xFDFDFDFD;

// Well-known record numbers.
inline constexpr std::uint32_t kMftRecord = 0;
inline constexpr std::uint32_t kRootRecord = 5;
inline constexpr std::uint32_t kBitmapRecord = 6;
inline constexpr std::uint32_t kFirstUserRecord = 12;

// Deleted files whose record kept its data but lost every name ("OrphanFile-<record>") are filed
// in a folder "$OrphanFiles" of the root. Its key is one no record of a real $MFT reaches.
inline constexpr std::uint32_t kOrphanFolderKey = 0xFFFFFFFF;
inline constexpr std::string_view kOrphanFolderName = "$OrphanFiles";
[[nodiscard]] inline std::string OrphanFileName(std::uint32_t record) {
  return "OrphanFile-" + std::to_string(record);
}

// Names: UTF-16 converted to UTF-8, cut at a character so that name and terminator fit 260 bytes.
inline constexpr std::size_t kMaxNameBytes = 259;
inline constexpr std::uint8_t kWin32Namespace = 1;

[[nodiscard]] bool HasFileSignature(std::span<const std::uint8_t> record);

// Writes each update-sequence array entry back over the last word of its 512-byte block. The
// update sequence number is not compared: a torn deleted record is still worth reading.
void ApplyFixup(std::span<std::uint8_t> record, const NtfsGeometry& geometry);

struct RecordHeader {
  std::uint16_t firstAttribute = 0;
  std::uint16_t flags = 0;
  std::uint32_t bytesInUse = 0;
  std::uint32_t bytesAllocated = 0;
  std::uint64_t baseReference = 0;  // reference of the base record (number and sequence); 0 in a base record
  std::uint32_t recordNumber = 0;
  std::uint16_t updateSequence = 0;
};
// Fields past the buffer read 0.
[[nodiscard]] RecordHeader ReadRecordHeader(std::span<const std::uint8_t> record);

// Whether a record is an extension record of base record `base` (an extension of the $MFT names
// record 0 with a sequence number, so a reference of 0 is a base record's own).
[[nodiscard]] inline bool IsExtensionOf(const RecordHeader& header, std::uint64_t base) {
  return header.baseReference != 0 && (header.baseReference & 0x0000FFFFFFFFFFFFull) == base;
}

// One attribute's header; value bounds are checked by whoever reads the value.
struct AttributeHeader {
  std::size_t offset = 0;  // inside the record
  std::uint32_t type = 0;
  std::uint32_t length = 0;
  bool nonResident = false;
  std::uint8_t nameLength = 0;
};
// The header at offset; nullopt when its first eight bytes are not inside the record.
[[nodiscard]] std::optional<AttributeHeader> ReadAttributeHeader(std::span<const std::uint8_t> record,
                                                                 std::size_t offset);

// The record itself within a buffer that may hold more (single-record reads take 8 KiB): its
// attributes end where it does.
[[nodiscard]] inline std::span<const std::uint8_t> RecordOnly(std::span<const std::uint8_t> buffer,
                                                              const NtfsGeometry& geometry) {
  return buffer.first(std::min(buffer.size(), static_cast<std::size_t>(geometry.recordBytes)));
}

// The attribute's name as stored (UTF-16LE bytes; empty for the unnamed stream), cut at the
// attribute's end.
[[nodiscard]] std::span<const std::uint8_t> AttributeName(std::span<const std::uint8_t> record,
                                                          const AttributeHeader& attribute);

// The attribute's bytes: from its offset for its length, cut at the record's end.
[[nodiscard]] std::span<const std::uint8_t> AttributeBytes(std::span<const std::uint8_t> record,
                                                           const AttributeHeader& attribute);

// The walk that the per-record processors use: from the first-attribute offset while below the
// bytes-in-use value, advancing by the low 16 bits of each length, ending at type 0, at types
// above 0xFDFDFDFC, or at a zero step. The visitor returns false to end the walk.
template <typename Visitor>
void WalkRecordAttributes(std::span<const std::uint8_t> record, Visitor&& visit) {
  const RecordHeader header = ReadRecordHeader(record);
  std::size_t offset = header.firstAttribute;
  while (offset < header.bytesInUse) {
    const std::optional<AttributeHeader> attribute = ReadAttributeHeader(record, offset);
    if (!attribute || attribute->type == 0 || attribute->type >= kFillMarker) return;
    const std::uint16_t step = static_cast<std::uint16_t>(attribute->length);
    if (step == 0) return;
    if (!visit(*attribute)) return;
    offset += step;
  }
}

// The walk of the single-record lookups: 32-bit lengths, while the offset is below `limit`, ending
// at the end marker, a zero length and, when stopAtFill, the 0xFDFDFDFD marker.
template <typename Visitor>
void WalkAttributesTo(std::span<const std::uint8_t> record, std::size_t limit, bool stopAtFill, Visitor&& visit) {
  std::size_t offset = ReadRecordHeader(record).firstAttribute;
  while (offset < limit) {
    const std::optional<AttributeHeader> attribute = ReadAttributeHeader(record, offset);
    if (!attribute || attribute->type == kEndMarker || attribute->length == 0) return;
    if (stopAtFill && attribute->type == kFillMarker) return;
    if (!visit(*attribute)) return;
    offset += attribute->length;
  }
}

// The $FILE_NAME value, always taken at attribute offset 0x18.
struct FileNameValue {
  std::uint32_t parentRecord = 0;  // low 32 bits of the parent reference
  std::uint64_t creationTime = 0;
  std::uint64_t modificationTime = 0;
  std::uint64_t accessTime = 0;
  std::uint64_t realSize = 0;
  std::uint8_t nameSpace = 0;
  std::string name;  // UTF-8, at most kMaxNameBytes
};
// nullopt when the fixed part is not inside the attribute; a name cut short by the attribute's end
// keeps the units that are there.
[[nodiscard]] std::optional<FileNameValue> ReadFileName(std::span<const std::uint8_t> record,
                                                        const AttributeHeader& attribute);

// Size an unnamed $DATA attribute gives its file: the value length when resident; the real size
// when non-resident and the attribute is longer than 0x30 (low 16 bits). nullopt otherwise.
[[nodiscard]] std::optional<std::uint64_t> DataAttributeSize(std::span<const std::uint8_t> record,
                                                             const AttributeHeader& attribute);

// The named $DATA streams of a record (alternate data streams), in record order.
struct NamedStream {
  std::vector<std::uint8_t> utf16;  // the name as stored
  std::string name;                 // ... as UTF-8
  std::uint64_t size = 0;
};
[[nodiscard]] std::vector<NamedStream> NamedDataStreams(std::span<const std::uint8_t> record);

// The entry name of a file's stream: "file:stream", the file's part shortened (at a character) so
// that the whole stream name fits the 259 bytes of a name; empty when even that cannot fit.
[[nodiscard]] std::string StreamEntryName(std::string_view fileName, std::string_view streamName);

// A found stream's entry is named "file:stream" (":" is never part of an NTFS file name): the
// stream part as UTF-16LE, or empty for a name without ":".
[[nodiscard]] std::vector<std::uint8_t> StreamNameOf(std::string_view entryName);

}  // namespace palisade::ntfs
