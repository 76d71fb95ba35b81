#include "engine/ntfs/file_record.h"

#include "platform/byte_order.h"
#include "engine/found_file_record.h"
#include "platform/utf16_text.h"

namespace palisade::ntfs {

namespace {

// $FILE_NAME value fields, by attribute offset (the value is always taken at 0x18).
constexpr std::size_t kParentReference = 0x18;
constexpr std::size_t kCreationTime = 0x20;
constexpr std::size_t kModificationTime = 0x28;
// Offset 0x30, skipped here, holds the time the record itself last changed.
constexpr std::size_t kAccessTime = 0x38;
constexpr std::size_t kNameRealSize = 0x48;
constexpr std::size_t kNameUnits = 0x58;
constexpr std::size_t kNameSpace = 0x59;
constexpr std::size_t kNameText = 0x5A;

}  // namespace

bool HasFileSignature(std::span<const std::uint8_t> record) {
  return record.size() >= 4 && LoadLe32(record.data()) == record_header::kSignature;
}

void ApplyFixup(std::span<std::uint8_t> record, const NtfsGeometry& geometry) {
  for (std::int32_t i = 0; i < geometry.fixupCount; ++i) {
    // With a stride of 512, entry 0 at 0x32 goes to bytes 510 and 511, and entry 1 at 0x34 to
    // bytes 1022 and 1023.
    const std::size_t target = static_cast<std::size_t>(i + 1) * static_cast<std::size_t>(geometry.fixupStride) - 2;
    const std::size_t entry = record_header::kUpdateSequenceArray + 2 * static_cast<std::size_t>(i);
    // A short buffer ends the loop, but the blocks already restored stay restored.
    if (target + 2 > record.size() || entry + 2 > record.size()) return;
    record[target] = record[entry];
    record[target + 1] = record[entry + 1];
  }
}

RecordHeader ReadRecordHeader(std::span<const std::uint8_t> record) {
  LeReader r(record);
  RecordHeader h;
  h.firstAttribute = r.U16(record_header::kFirstAttribute);
  h.flags = r.U16(record_header::kFlags);
  h.bytesInUse = r.U32(record_header::kBytesInUse);
  h.bytesAllocated = r.U32(record_header::kBytesAllocated);
  h.baseReference = r.U64(record_header::kBaseRecord);
  h.recordNumber = r.U32(record_header::kRecordNumber);
  h.updateSequence = r.U16(record_header::kUpdateSequence);
  return h;
}

std::optional<AttributeHeader> ReadAttributeHeader(std::span<const std::uint8_t> record, std::size_t offset) {
  LeReader r(record);
  if (!r.Has(offset, 8)) return std::nullopt;
  AttributeHeader a;
  a.offset = offset;
  a.type = r.U32(offset + attribute_layout::kType);
  a.length = r.U32(offset + attribute_layout::kLength);
  // The check above covers only type and length, so these two bytes need their own; where they are
  // cut off, the attribute counts as resident and unnamed.
  a.nonResident = r.Has(offset + attribute_layout::kNonResident, 1) && r.U8(offset + attribute_layout::kNonResident) != 0;
  a.nameLength = r.Has(offset + attribute_layout::kNameLength, 1) ? r.U8(offset + attribute_layout::kNameLength) : 0;
  return a;
}

std::span<const std::uint8_t> AttributeBytes(std::span<const std::uint8_t> record, const AttributeHeader& attribute) {
  // Has to come before the subtraction, which would wrap for an offset past the end.
  if (attribute.offset >= record.size()) return {};
  const std::size_t left = record.size() - attribute.offset;
  return record.subspan(attribute.offset, attribute.length < left ? attribute.length : left);
}

std::span<const std::uint8_t> AttributeName(std::span<const std::uint8_t> record, const AttributeHeader& attribute) {
  const std::span<const std::uint8_t> bytes = AttributeBytes(record, attribute);
  LeReader r(bytes);
  const std::size_t offset = r.U16(attribute_layout::kNameOffset);
  const std::size_t length = 2 * std::size_t{attribute.nameLength};
  if (!r.ok() || length == 0 || offset >= bytes.size()) return {};
  return bytes.subspan(offset, std::min(length, bytes.size() - offset));
}

std::optional<FileNameValue> ReadFileName(std::span<const std::uint8_t> record, const AttributeHeader& attribute) {
  LeReader r(AttributeBytes(record, attribute));
  FileNameValue v;
  v.parentRecord = static_cast<std::uint32_t>(r.U64(kParentReference));
  v.creationTime = r.U64(kCreationTime);
  v.modificationTime = r.U64(kModificationTime);
  v.accessTime = r.U64(kAccessTime);
  v.realSize = r.U64(kNameRealSize);
  const std::size_t units = r.U8(kNameUnits);
  v.nameSpace = r.U8(kNameSpace);
  if (!r.ok()) return std::nullopt;
  std::size_t available = r.size() > kNameText ? (r.size() - kNameText) / 2 : 0;
  const std::span<const std::uint8_t> text = r.bytes().subspan(std::min(r.size(), kNameText));
  // Unpaired surrogates become U+FFFD; cut at a character boundary to at most kMaxNameBytes.
  v.name = Utf16ToUtf8(Utf16LeUnits(text.first(2 * std::min(units, available))), LoneSurrogate::kReplace, kMaxNameBytes);
  return v;
}

std::optional<std::uint64_t> DataAttributeSize(std::span<const std::uint8_t> record, const AttributeHeader& attribute) {
  LeReader r(AttributeBytes(record, attribute));
  if (!attribute.nonResident) {
    const std::uint32_t length = r.U32(attribute_layout::kValueLength);
    return r.ok() ? std::optional<std::uint64_t>(length) : std::nullopt;
  }
  // A length of 0x34 passes this test, but the 8-byte read then runs past the attribute and ok()
  // gives nullopt.
  if (static_cast<std::uint16_t>(attribute.length) <= attribute_layout::kRealSize) return std::nullopt;
  const std::uint64_t size = r.U64(attribute_layout::kRealSize);
  return r.ok() ? std::optional<std::uint64_t>(size) : std::nullopt;
}

std::vector<NamedStream> NamedDataStreams(std::span<const std::uint8_t> record) {
  std::vector<NamedStream> streams;
  WalkRecordAttributes(record, [&](const AttributeHeader& a) {
    if (a.type != kData || a.nameLength == 0) return true;
    NamedStream stream;
    const std::span<const std::uint8_t> name = AttributeName(record, a);
    stream.utf16.assign(name.begin(), name.end());
    stream.name = Utf16ToUtf8(Utf16LeUnits(name), LoneSurrogate::kReplace, kMaxNameBytes);
    // Only the extent of cluster 0 (or a resident value) tells the stream's size.
    LeReader r(AttributeBytes(record, a));
    if (a.nonResident && r.U64(attribute_layout::kLowestVcn) != 0) return true;
    if (const std::optional<std::uint64_t> size = DataAttributeSize(record, a)) stream.size = *size;
    if (!stream.name.empty()) streams.push_back(std::move(stream));
    return true;
  });
  return streams;
}

std::string StreamEntryName(std::string_view fileName, std::string_view streamName) {
  if (streamName.size() + 2 > kMaxNameBytes) return {};
  const std::string_view file = CutAtCharacterBoundary(fileName, kMaxNameBytes - streamName.size() - 1);
  return std::string(file) + ":" + std::string(streamName);
}

std::vector<std::uint8_t> StreamNameOf(std::string_view entryName) {
  std::vector<std::uint8_t> out;
  const std::size_t colon = entryName.find(':');
  if (colon == std::string_view::npos) return out;
  const std::string_view text = entryName.substr(colon + 1);
  auto put = [&](char32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    i += length;
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace palisade::ntfs
