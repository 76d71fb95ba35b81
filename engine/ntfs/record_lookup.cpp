/*
 * Fetches NTFS file records by absolute sector and gathers the cluster runs of one attribute type,
 * or the bytes of a resident $DATA. FindAttributeRuns looks in the record itself first; without a
 * match it goes through the attribute list to the extension records, one level deep, and
 * AppendExtentRuns joins their pieces into one run list. ReadFileRecord sits under the record
 * reads, so signature check and fixup come before the attribute walk. Runs are appended to the
 * caller's vector, which is not cleared here.
 */
#include "engine/ntfs/record_lookup.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "engine/ntfs/file_record.h"
#include "platform/error_codes.h"

namespace palisade::ntfs {

namespace {

// $ATTRIBUTE_LIST entry: 0x00 u32 type, 0x04 u16 length, 0x06 u8 name length, 0x10 u64 reference.
constexpr std::size_t kEntryType = 0x00;
constexpr std::size_t kEntryLength = 0x04;
constexpr std::size_t kEntryNameLength = 0x06;
constexpr std::size_t kEntryReference = 0x10;
constexpr std::size_t kEntryMinimum = 0x18;
constexpr std::size_t kResidentListStart = 0x18;
// The low 48 bits of a file reference are the record number, the high 16 a sequence number:
// 0x0005000000000027 gives record 0x27.
constexpr std::uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFull;

// The unnamed attribute of `type` in an extension record, its runs appended. Lists met there are
// not followed again: an extension record names no further extensions.
std::int32_t AppendRunsFromExtension(const NtfsVolumeView& volume, std::uint64_t recordNumber, std::uint32_t type,
                                     std::vector<DataRun>& runs) {
  // Record numbers are handled as 32 bits; a larger one is skipped as success so the remaining
  // list entries still get their turn.
  if (recordNumber > 0xFFFFFFFFull) return kErrorSuccess;
  const std::uint64_t sector =
      MapRecordToSector(static_cast<std::uint32_t>(recordNumber), volume.mftRuns, volume.volumeStart, volume.geometry);
  std::vector<std::uint8_t> record;
  const std::int32_t rc = ReadFileRecord(*volume.reader, volume.geometry, sector, record);
  // A sector without a file record adds nothing, but a failed read ends the whole lookup.
  if (rc == kNotFileRecord) return kErrorSuccess;
  if (rc != kErrorSuccess) return rc;
  WalkAttributesTo(record, kSingleRecordBytes, false, [&](const AttributeHeader& a) {
    if (a.type != type || a.nameLength != 0) return true;
    if (a.nonResident) {
      std::vector<DataRun> extent;
      DecodeRunList(AttributeBytes(record, a), volume.geometry, extent);
      AppendExtentRuns(runs, extent);
    }
    return false;
  });
  return kErrorSuccess;
}

// Walks list entries in `bytes` from `start`; returns the first failing read's code.
std::int32_t FollowEntries(const NtfsVolumeView& volume, std::span<const std::uint8_t> bytes, std::size_t start,
                           std::uint32_t type, std::vector<DataRun>& runs) {
  LeReader r(bytes);
  std::size_t offset = start;
  while (r.Has(offset, kEntryMinimum)) {
    const std::uint32_t entryType = r.U32(offset + kEntryType);
    const std::uint16_t length = r.U16(offset + kEntryLength);
    // A zero length would keep the offset in place forever, so it ends the list just as the end
    // marker or a zero type does.
    if (entryType == kEndMarker || entryType == 0 || length == 0) break;
    if (entryType == type && r.U8(offset + kEntryNameLength) == 0) {
      const std::uint64_t number = r.U64(offset + kEntryReference) & kRecordNumberMask;
      if (std::int32_t rc = AppendRunsFromExtension(volume, number, type, runs); rc != kErrorSuccess) return rc;
    }
    offset += length;
  }
  return kErrorSuccess;
}

}  // namespace

std::int32_t ReadFileRecord(DiskReader& reader, const NtfsGeometry& geometry, std::uint64_t sector,
                            std::vector<std::uint8_t>& buffer) {
  buffer.assign(kSingleRecordBytes, 0);
  const std::uint32_t bytesPerSector = static_cast<std::uint32_t>(geometry.bytesPerSector);
  std::uint32_t got = 0;
  std::int32_t rc = ReadSectors(reader, sector, kSingleRecordBytes / bytesPerSector, bytesPerSector, buffer.data(), got);
  if (rc == kErrorInvalidParameter) {
    // The last records of a volume: read just the record.
    rc = ReadSectors(reader, sector, static_cast<std::uint32_t>(geometry.sectorsPerRecord), bytesPerSector,
                     buffer.data(), got);
  }
  if (rc != kErrorSuccess) return rc;
  if (!HasFileSignature(buffer)) return kNotFileRecord;
  // Fixup covers recordBytes only; whatever the buffer holds beyond that follows on the disk and
  // is not part of this record.
  ApplyFixup(std::span<std::uint8_t>(buffer).first(static_cast<std::size_t>(geometry.recordBytes)), geometry);
  return kErrorSuccess;
}

std::int32_t FindAttributeRuns(const NtfsVolumeView& volume, std::uint64_t recordSector, std::uint32_t type,
                               std::vector<DataRun>& runs) {
  std::vector<std::uint8_t> record;
  if (std::int32_t rc = ReadFileRecord(*volume.reader, volume.geometry, recordSector, record); rc != kErrorSuccess) {
    return rc;
  }
  bool found = false;
  std::optional<AttributeHeader> list;
  WalkAttributesTo(record, kSingleRecordBytes, false, [&](const AttributeHeader& a) {
    if (a.type == kAttributeList && !list) list = a;
    // A file's content is its unnamed stream; named $DATA streams are alternate streams.
    if (a.type != type || (type == kData && a.nameLength != 0)) return true;
    std::vector<DataRun> extent;
    DecodeRunList(AttributeBytes(record, a), volume.geometry, extent);
    AppendExtentRuns(runs, extent);
    found = true;
    return false;
  });
  if (found) return kErrorSuccess;
  if (!list) return kAttributeNotFound;
  // A list reached in the record is followed; the answer is success whatever it held.
  const std::int32_t rc = FollowAttributeList(volume, AttributeBytes(record, *list), type, runs);
  // Only positive codes reach the caller; runs gathered before a failure stay in the vector.
  return rc > 0 ? rc : kErrorSuccess;
}

std::int32_t FollowAttributeList(const NtfsVolumeView& volume, std::span<const std::uint8_t> listAttribute,
                                 std::uint32_t type, std::vector<DataRun>& runs) {
  LeReader header(listAttribute);
  const bool nonResident = header.Has(attribute_layout::kNonResident, 1) && header.U8(attribute_layout::kNonResident) != 0;
  if (!nonResident) return FollowEntries(volume, listAttribute, kResidentListStart, type, runs);

  std::vector<DataRun> listRuns;
  DecodeRunList(listAttribute, volume.geometry, listRuns);
  const std::uint64_t perCluster = static_cast<std::uint64_t>(volume.geometry.sectorsPerCluster);
  const std::uint32_t bytesPerSector = static_cast<std::uint32_t>(volume.geometry.bytesPerSector);
  // A list larger than this is not an attribute list NTFS would write.
  constexpr std::uint64_t kMaxListBytes = 256 * 1024;
  std::vector<std::uint8_t> bytes;
  std::int64_t cluster = 0;
  for (const DataRun& run : listRuns) {
    // Run starts are stored as differences, so the sum advances before any run is skipped. Deltas
    // 100 and -20 mean clusters 100 and 80; at 8 sectors per cluster that is sectors 800 and 640
    // past volumeStart.
    cluster += run.lcnDelta;
    const std::uint64_t sectors = run.length * perCluster;
    if (run.sparse || sectors == 0) continue;
    // The limit applies per run: with 512-byte sectors and 8 per cluster, 64 clusters make exactly
    // 262144 bytes and pass, while 65 end the search with success and the runs found so far.
    if (sectors * bytesPerSector > kMaxListBytes) break;
    bytes.assign(sectors * bytesPerSector, 0);
    std::uint32_t got = 0;
    const std::uint64_t first = volume.volumeStart + static_cast<std::uint64_t>(cluster) * perCluster;
    if (std::int32_t rc = ReadSectors(*volume.reader, first, static_cast<std::uint32_t>(sectors), bytesPerSector,
                                      bytes.data(), got);
        rc != kErrorSuccess) {
      return rc;
    }
    if (std::int32_t rc = FollowEntries(volume, bytes, 0, type, runs); rc != kErrorSuccess) return rc;
  }
  return kErrorSuccess;
}

// The first $DATA decides, named or not: if it is non-resident or absent, the result stays
// kDataNotResident and value stays empty. The record must already have its fixup applied, as
// nothing here does that.
std::int32_t ResidentDataOf(std::span<const std::uint8_t> record, const NtfsGeometry& geometry,
                            std::vector<std::uint8_t>& value) {
  value.clear();
  if (!HasFileSignature(record)) return kDataNotResident;
  std::int32_t result = kDataNotResident;
  WalkAttributesTo(record, std::min<std::size_t>(record.size(), kSingleRecordBytes), true, [&](const AttributeHeader& a) {
    if (a.type != kData) return true;
    if (a.nonResident) return false;
    const std::span<const std::uint8_t> bytes = AttributeBytes(record, a);
    LeReader r(bytes);
    const std::size_t valueOffset = r.U16(attribute_layout::kValueOffset);
    // Everything from the value offset to the attribute's end counts: length 0x48 and offset 0x18
    // give 0x30, or 48 bytes. An offset at or past the end gives zero, which is an empty value and
    // still success.
    const std::size_t count = a.length > valueOffset ? a.length - valueOffset : 0;
    if (!r.ok() || count >= static_cast<std::size_t>(geometry.recordBytes)) {
      result = kErrorInvalidParameter;
      return false;
    }
    const std::size_t start = std::min(valueOffset, bytes.size());
    const std::span<const std::uint8_t> stored = bytes.subspan(start, std::min(count, bytes.size() - start));
    value.assign(stored.begin(), stored.end());
    result = kErrorSuccess;
    return false;
  });
  return result;
}

std::int32_t ReadResidentData(const NtfsVolumeView& volume, std::uint64_t recordSector, std::vector<std::uint8_t>& value) {
  value.clear();
  std::vector<std::uint8_t> record;
  const std::int32_t rc = ReadFileRecord(*volume.reader, volume.geometry, recordSector, record);
  if (rc == kNotFileRecord) return kDataNotResident;
  if (rc != kErrorSuccess) return rc;
  return ResidentDataOf(record, volume.geometry, value);
}

// Joins an extent whose first cluster is absolute to runs stored as differences. Earlier deltas
// 100 and 50 end at 150, so an extent starting at 400 gets 400 - 150 = 250; its later deltas stay
// unchanged. The extent must not point into runs, since the insert may move that storage.
void AppendExtentRuns(std::vector<DataRun>& runs, std::span<const DataRun> extent) {
  if (extent.empty()) return;
  std::int64_t summed = 0;
  for (const DataRun& run : runs) summed += run.lcnDelta;
  const std::size_t first = runs.size();
  runs.insert(runs.end(), extent.begin(), extent.end());
  // The extent's first real run is absolute; make it relative to where the earlier runs ended.
  for (std::size_t i = first; i < runs.size(); ++i) {
    // Sparse runs occupy no cluster, so the correction goes to the first run that does.
    if (runs[i].sparse) continue;
    runs[i].lcnDelta -= summed;
    break;
  }
}

}  // namespace palisade::ntfs
