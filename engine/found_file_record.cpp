/*
 * Turns a found-file record into its fixed 346-byte little-endian form and back, and keeps its
 * name a zero-terminated string within 260 bytes. EncodeTo and DecodeFrom walk the same offsets,
 * so a field changed in one must be changed in the other or stored logs are misread. SetName does
 * the cutting and zero filling that lets the defaulted comparison treat the name array as a plain
 * value.
 */
#include "engine/found_file_record.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace palisade {

namespace rl = record_layout;

std::string_view FoundFileRecord::Name() const {
  const auto end = std::find(name.begin(), name.end(), '\0');
  return {name.data(), static_cast<std::size_t>(end - name.begin())};
}

// With "aé" (3 bytes, é being C3 A9) and a limit of 2, text[2] is the continuation byte A9, so the
// cut moves back to 1 and "a" remains.
std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t cut = maxBytes;
  // Step back over continuation bytes (10xxxxxx) so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

void FoundFileRecord::SetName(std::string_view text) {
  // Fills all 260 bytes, because operator== and EncodeTo take in the bytes after the terminator
  // too. text must not view this record's own name, which is wiped here before it is read.
  name.fill('\0');
  const std::string_view kept = CutAtCharacterBoundary(text.substr(0, text.find('\0')), kNameCapacity - 1);
  std::memcpy(name.data(), kept.data(), kept.size());
}

void FoundFileRecord::EncodeTo(std::span<std::uint8_t, kRecordBytes> out) const {
  std::uint8_t* p = out.data();
  StoreLe16(p + rl::kVolumeId, volumeId);
  StoreLe32(p + rl::kEngineKind, static_cast<std::uint32_t>(engineKind));
  StoreLe32(p + rl::kFolderFlag, folderFlag);
  StoreLe32(p + rl::kDeletedFlag, deletedFlag);
  StoreLe32(p + rl::kIntactFlag, intactFlag);
  StoreLe32(p + rl::kRecordId, recordId);
  StoreLe32(p + rl::kOwnKey, ownKey);
  StoreLe32(p + rl::kBytesPerCluster, bytesPerCluster);
  StoreLe64(p + rl::kCreationTime, creationTime);
  StoreLe64(p + rl::kAccessTime, accessTime);
  StoreLe64(p + rl::kWriteTime, writeTime);
  StoreLe64(p + rl::kSize, size);
  StoreLe64(p + rl::kFirstDataSector, firstDataSector);
  StoreLe64(p + rl::kEntrySector, entrySector);
  StoreLe64(p + rl::kVolumeStart, volumeStart);
  std::memcpy(p + rl::kName, name.data(), kNameCapacity);
}

std::array<std::uint8_t, kRecordBytes> FoundFileRecord::Encode() const {
  std::array<std::uint8_t, kRecordBytes> out{};
  EncodeTo(out);
  return out;
}

FoundFileRecord FoundFileRecord::DecodeFrom(std::span<const std::uint8_t, kRecordBytes> in) {
  const std::uint8_t* p = in.data();
  FoundFileRecord r;
  r.volumeId = LoadLe16(p + rl::kVolumeId);
  r.engineKind = static_cast<EngineKind>(LoadLe32(p + rl::kEngineKind));
  r.folderFlag = LoadLe32(p + rl::kFolderFlag);
  r.deletedFlag = LoadLe32(p + rl::kDeletedFlag);
  r.intactFlag = LoadLe32(p + rl::kIntactFlag);
  r.recordId = LoadLe32(p + rl::kRecordId);
  r.ownKey = LoadLe32(p + rl::kOwnKey);
  r.bytesPerCluster = LoadLe32(p + rl::kBytesPerCluster);
  r.creationTime = LoadLe64(p + rl::kCreationTime);
  r.accessTime = LoadLe64(p + rl::kAccessTime);
  r.writeTime = LoadLe64(p + rl::kWriteTime);
  r.size = LoadLe64(p + rl::kSize);
  r.firstDataSector = LoadLe64(p + rl::kFirstDataSector);
  r.entrySector = LoadLe64(p + rl::kEntrySector);
  r.volumeStart = LoadLe64(p + rl::kVolumeStart);
  std::memcpy(r.name.data(), p + rl::kName, kNameCapacity);
  // A full 260-byte name without a zero loses its last byte, so encoding such a record again can
  // differ from the input.
  r.name[kNameCapacity - 1] = '\0';
  return r;
}

}  // namespace palisade
