/*
 * Turns one NTFS file record into the cluster runs, sizes or resident bytes of one of its
 * attributes. ReadFileRecord loads a record and applies its fixup, then an attribute walk finds
 * the match. When an $ATTRIBUTE_LIST names the attribute, its entries are sorted by cluster and
 * followed record by record. Extents gather in one DataStream, whose cluster total is also the
 * position where the next extent must start, so the order of entries matters. For the $MFT itself,
 * the runs gathered so far also locate the records that hold the rest. Functions given a buffer
 * expect the fixup to be done already.
 */
#include "engine/ntfs/record_lookup.h"

#include <algorithm>
#include <optional>

#include "platform/byte_order.h"
#include "engine/ntfs/file_record.h"
#include "platform/error_codes.h"

namespace palisade::ntfs {

namespace {

// $ATTRIBUTE_LIST entry: 0x00 u32 type, 0x04 u16 length, 0x06 u8 name length (UTF-16 units), 0x07 u8
// name offset, 0x08 u64 first cluster of the stream the extent maps, 0x10 u64 reference.
constexpr std::size_t kEntryType = 0x00;
constexpr std::size_t kEntryLength = 0x04;
constexpr std::size_t kEntryNameLength = 0x06;
constexpr std::size_t kEntryNameOffset = 0x07;
constexpr std::size_t kEntryLowestVcn = 0x08;
constexpr std::size_t kEntryReference = 0x10;
constexpr std::size_t kEntryMinimum = 0x18;
// The low 48 bits of a reference are the record number and the high 16 a sequence number, so
// 0x0005000000000023 names record 0x23.
constexpr std::uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFull;
// A list larger than this is not an attribute list NTFS would write.
constexpr std::uint64_t kMaxListBytes = 256 * 1024;

// One extent of the wanted attribute: the cluster of the stream where it starts and the record
// that holds it.
struct ListEntry {
  std::uint64_t lowestVcn = 0;
  std::uint64_t record = 0;
};

// Compares byte for byte, so case matters. Two empty names are equal, which is how an unnamed
// attribute is found.
bool SameName(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The list's bytes: its resident value, or the clusters its runs name, cut at its real size.
std::int32_t ListBytes(const NtfsVolumeView& volume, std::span<const std::uint8_t> list,
                       std::vector<std::uint8_t>& bytes) {
  LeReader r(list);
  bytes.clear();
  if (r.U8(attribute_layout::kNonResident) == 0) {
    const std::size_t offset = r.U16(attribute_layout::kValueOffset);
    const std::size_t length = r.U32(attribute_layout::kValueLength);
    // A header that makes no sense leaves bytes empty but reports success; StreamOf then finds no
    // entries and turns to the attribute in the record itself.
    if (!r.ok() || offset >= list.size()) return kErrorSuccess;
    // The stated length is cut to what the attribute holds: with 0x60 bytes and the value at 0x18,
    // at most 0x48 are taken.
    const std::span<const std::uint8_t> value = list.subspan(offset, std::min(length, list.size() - offset));
    bytes.assign(value.begin(), value.end());
    return kErrorSuccess;
  }
  const std::uint64_t realSize = r.U64(attribute_layout::kRealSize);
  if (!r.ok() || realSize > kMaxListBytes) return kErrorSuccess;
  std::vector<DataRun> runs;
  DecodeRunList(list, volume.geometry, runs);
  const std::uint64_t perCluster = static_cast<std::uint64_t>(volume.geometry.sectorsPerCluster);
  const std::uint32_t bytesPerSector = static_cast<std::uint32_t>(volume.geometry.bytesPerSector);
  // Each run's offset is relative to the run before it, so deltas of 100 and -20 mean clusters 100
  // and 80.
  std::int64_t cluster = 0;
  for (const DataRun& run : runs) {
    cluster += run.lcnDelta;
    if (bytes.size() >= realSize) break;
    // A hole or a negative cluster ends the list without an error, and the entries read before it
    // are still used.
    if (run.sparse || cluster < 0) return kErrorSuccess;
    // Reads no more sectors than the rest of the list needs, rounded up: 700 bytes left at 512
    // bytes per sector take 2 sectors, even from a run of 8.
    const std::uint64_t sectors = std::min<std::uint64_t>(run.length * perCluster,
                                                         (realSize - bytes.size() + bytesPerSector - 1) / bytesPerSector);
    const std::size_t at = bytes.size();
    // The new bytes start as zeros, so an entry beginning where the read filled nothing has type
    // 0, which EntriesFor takes as the end.
    bytes.resize(at + sectors * bytesPerSector, 0);
    std::uint32_t got = 0;
    const std::uint64_t first = volume.volumeStart + static_cast<std::uint64_t>(cluster) * perCluster;
    if (std::int32_t rc = ReadSectors(*volume.reader, first, static_cast<std::uint32_t>(sectors), bytesPerSector,
                                      bytes.data() + at, got);
        rc != kErrorSuccess) {
      return rc;
    }
  }
  // Whole sectors were read; what follows the real size in the last one is not part of the list
  // and must not be parsed as entries.
  if (bytes.size() > realSize) bytes.resize(static_cast<std::size_t>(realSize));
  return kErrorSuccess;
}

// The list's entries for one attribute, in the order of the clusters they map.
std::vector<ListEntry> EntriesFor(std::span<const std::uint8_t> bytes, std::uint32_t type,
                                  std::span<const std::uint8_t> name) {
  std::vector<ListEntry> entries;
  LeReader r(bytes);
  std::size_t offset = 0;
  while (r.Has(offset, kEntryMinimum)) {
    const std::uint32_t entryType = r.U32(offset + kEntryType);
    const std::uint16_t length = r.U16(offset + kEntryLength);
    // The length check also guarantees progress: a length of 0 would keep offset in place and the
    // loop would not end.
    if (entryType == kEndMarker || entryType == 0 || length < kEntryMinimum) break;
    // The name length counts UTF-16 units, so 4 units are 8 bytes; the name offset counts from the
    // start of the entry. A name reaching past the list skips its entry but not the ones after it.
    const std::size_t nameBytes = 2 * std::size_t{r.U8(offset + kEntryNameLength)};
    const std::size_t nameAt = offset + r.U8(offset + kEntryNameOffset);
    if (entryType == type && r.Has(nameAt, nameBytes) && SameName(bytes.subspan(nameAt, nameBytes), name)) {
      entries.push_back({r.U64(offset + kEntryLowestVcn), r.U64(offset + kEntryReference) & kRecordNumberMask});
    }
    offset += length;
  }
  // FollowList needs ascending clusters to tell a gap from an extent still to come. Entries for
  // the same cluster keep their list order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ListEntry& a, const ListEntry& b) { return a.lowestVcn < b.lowestVcn; });
  return entries;
}

bool Matches(std::span<const std::uint8_t> record, const AttributeHeader& a, std::uint32_t type,
             std::span<const std::uint8_t> name) {
  return a.type == type && SameName(AttributeName(record, a), name);
}

// Takes one non-resident extent into the stream; the extent of cluster 0 also gives the sizes.
void TakeExtent(std::span<const std::uint8_t> record, const AttributeHeader& a, const NtfsGeometry& geometry,
                DataStream& stream) {
  const std::span<const std::uint8_t> bytes = AttributeBytes(record, a);
  LeReader r(bytes);
  // NTFS keeps the sizes in the extent that starts at cluster 0, so the other extents add only
  // runs.
  if (r.U64(attribute_layout::kLowestVcn) == 0) {
    const std::uint64_t realSize = r.U64(attribute_layout::kRealSize);
    const std::uint64_t initialized = r.U64(attribute_layout::kInitializedSize);
    const std::uint16_t flags = r.U16(attribute_layout::kAttributeFlags);
    // Stored as a power of two: 4 means 16 clusters per compression unit.
    const std::uint16_t unit = r.U16(attribute_layout::kCompressionUnit);
    // One check covers all the reads above, so a header cut short leaves the sizes unknown instead
    // of half set.
    if (r.ok()) {
      stream.sizesKnown = true;
      stream.realSize = realSize;
      stream.initializedSize = std::min(initialized, realSize);
      // Units of more than 2^16 clusters are no compression NTFS writes.
      stream.clustersPerUnit = (flags & attribute_layout::kFlagCompressed) != 0 && unit != 0 && unit <= 16 ? 1u << unit : 0;
      stream.encrypted = (flags & attribute_layout::kFlagEncrypted) != 0;
    }
  }
  // The extent's first offset counts from cluster 0 again, so it is decoded apart and rebased by
  // AppendExtentRuns before it joins the stream.
  std::vector<DataRun> extent;
  DecodeRunList(bytes, geometry, extent);
  AppendExtentRuns(stream.runs, extent);
}

// Follows the list's entries for the attribute through the records they name.
std::int32_t FollowList(const NtfsVolumeView& volume, std::span<const std::uint8_t> base,
                        const std::vector<ListEntry>& entries, std::uint32_t type, std::span<const std::uint8_t> name,
                        DataStream& stream) {
  const std::uint32_t baseNumber = ReadRecordHeader(base).recordNumber;
  std::vector<std::uint8_t> buffer;
  // The record now held in buffer. All ones cannot equal a 48-bit record number, so the first
  // extension record is always read.
  std::uint64_t loaded = ~std::uint64_t{0};
  for (const ListEntry& entry : entries) {
    // With 500 clusters mapped, an entry at 0 is skipped, one at 500 is taken and one at 800 ends
    // the walk.
    const std::uint64_t mapped = TotalClusters(stream.runs);
    if (entry.lowestVcn < mapped) continue;  // an extent already taken
    if (entry.lowestVcn > mapped) break;     // a gap: what follows would land at the wrong place
    std::span<const std::uint8_t> record = base;
    if (entry.record != baseNumber) {
      // Narrowing a larger number would name another record: 0x100000005 would become 5.
      if (entry.record > 0xFFFFFFFFull) break;
      const std::uint32_t number = static_cast<std::uint32_t>(entry.record);
      // Neighbouring entries often name the same extension record, which is then read once.
      if (entry.record != loaded) {
        // The $MFT's own extension records lie in the part of it already mapped.
        const std::uint64_t sector = baseNumber == kMftRecord
                                         ? MapRecordToSector(number, stream.runs, volume.volumeStart, volume.geometry)
                                         : volume.SectorOf(number);
        loaded = ~std::uint64_t{0};
        if (ReadFileRecord(*volume.reader, volume.geometry, sector, buffer) != kErrorSuccess) break;
        loaded = entry.record;
      }
      record = RecordOnly(buffer, volume.geometry);
      const RecordHeader header = ReadRecordHeader(record);
      // A record given to another file since holds none of this one's extents.
      if (header.recordNumber != number || !IsExtensionOf(header, baseNumber)) {
        break;
      }
    }
    bool taken = false;
    WalkAttributesTo(record, record.size(), false, [&](const AttributeHeader& a) {
      if (!Matches(record, a, type, name) || !a.nonResident) return true;
      // One record can hold several extents of the same attribute; only the one starting where the
      // entry says is taken, and returning false then ends the walk.
      if (LeReader(AttributeBytes(record, a)).U64(attribute_layout::kLowestVcn) != entry.lowestVcn) return true;
      TakeExtent(record, a, volume.geometry, stream);
      taken = true;
      return false;
    });
    // An extent that is absent or maps no clusters leaves the position unchanged, so the entries
    // after it could not join on.
    if (!taken || TotalClusters(stream.runs) == mapped) break;
  }
  // Each break above ends here too, so a stream cut short is also a success; its cluster total
  // shows how far it got.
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
  // Tested before the fixup, whose header fields mean nothing in a buffer that is not a FILE
  // record.
  if (!HasFileSignature(buffer)) return kNotFileRecord;
  // Only the first record is fixed up. Bytes after it stay as read, which is why StreamOf and
  // FollowList cut the buffer with RecordOnly.
  ApplyFixup(std::span<std::uint8_t>(buffer).first(static_cast<std::size_t>(geometry.recordBytes)), geometry);
  return kErrorSuccess;
}

std::int32_t StreamOf(const NtfsVolumeView& volume, std::span<const std::uint8_t> buffer, std::uint32_t type,
                      std::span<const std::uint8_t> name, DataStream& stream) {
  const std::span<const std::uint8_t> record = RecordOnly(buffer, volume.geometry);
  std::optional<AttributeHeader> own;
  std::optional<AttributeHeader> list;
  // The walk goes on to the end, because both the list and the attribute are wanted; the first of
  // each is kept.
  WalkAttributesTo(record, record.size(), false, [&](const AttributeHeader& a) {
    if (a.type == kAttributeList && !list) list = a;
    if (!own && Matches(record, a, type, name)) own = a;
    return true;
  });
  if (list) {
    std::vector<std::uint8_t> bytes;
    // A failed read is returned even if the record has a matching attribute of its own, since that
    // may be just one extent of several.
    if (std::int32_t rc = ListBytes(volume, AttributeBytes(record, *list), bytes); rc != kErrorSuccess) return rc;
    const std::vector<ListEntry> entries = EntriesFor(bytes, type, name);
    // The list wins over the record's own attribute when it names it; a list that does not name it
    // is ignored.
    if (!entries.empty()) {
      stream.viaList = true;
      return FollowList(volume, record, entries, type, name, stream);
    }
  }
  if (!own) return kAttributeNotFound;
  // A resident match adds nothing to the stream, so success does not mean that there are runs.
  if (own->nonResident) TakeExtent(record, *own, volume.geometry, stream);
  return kErrorSuccess;
}

std::optional<FileNameValue> FileNameThroughList(const NtfsVolumeView& volume, std::span<const std::uint8_t> buffer) {
  const std::span<const std::uint8_t> base = RecordOnly(buffer, volume.geometry);
  std::optional<AttributeHeader> list;
  WalkAttributesTo(base, base.size(), false, [&](const AttributeHeader& a) {
    if (a.type != kAttributeList) return true;
    list = a;
    return false;
  });
  std::vector<std::uint8_t> bytes;
  if (!list || ListBytes(volume, AttributeBytes(base, *list), bytes) != kErrorSuccess) return std::nullopt;
  const std::uint32_t baseNumber = ReadRecordHeader(base).recordNumber;
  std::optional<FileNameValue> best;
  std::vector<std::uint8_t> extension;
  for (const ListEntry& entry : EntriesFor(bytes, kFileName, {})) {
    // Entries for the base record are passed over: this lookup serves a name kept in an extension
    // record.
    if (entry.record == baseNumber || entry.record > 0xFFFFFFFFull) continue;
    const std::uint32_t number = static_cast<std::uint32_t>(entry.record);
    // Unlike in FollowList, a bad record is skipped and the search goes on, because each name
    // stands alone and a missing one misplaces nothing.
    if (ReadFileRecord(*volume.reader, volume.geometry, volume.SectorOf(number), extension) != kErrorSuccess) continue;
    const std::span<const std::uint8_t> record = RecordOnly(extension, volume.geometry);
    const RecordHeader header = ReadRecordHeader(record);
    if (header.recordNumber != number || !IsExtensionOf(header, baseNumber)) continue;
    WalkAttributesTo(record, record.size(), false, [&](const AttributeHeader& a) {
      if (a.type != kFileName) return true;
      // A short DOS name (namespace 2) gives way to the long one.
      if (std::optional<FileNameValue> value = ReadFileName(record, a); value && (!best || value->nameSpace != 2)) {
        best = std::move(value);
      }
      return true;
    });
    // A name outside namespace 2 ends the search after its record. Within that record, the last
    // such name wins.
    if (best && best->nameSpace != 2) break;
  }
  return best;
}

std::int32_t FindStream(const NtfsVolumeView& volume, std::uint64_t recordSector, std::uint32_t type,
                        std::span<const std::uint8_t> name, DataStream& stream) {
  std::vector<std::uint8_t> record;
  if (std::int32_t rc = ReadFileRecord(*volume.reader, volume.geometry, recordSector, record); rc != kErrorSuccess) {
    return rc;
  }
  return StreamOf(volume, record, type, name, stream);
}

std::int32_t FindAttributeRuns(const NtfsVolumeView& volume, std::uint64_t recordSector, std::uint32_t type,
                               std::vector<DataRun>& runs) {
  DataStream stream;
  // Runs passed in count as already mapped, so list entries below their total are skipped and new
  // extents are rebased on them.
  stream.runs = std::move(runs);
  const std::int32_t rc = FindStream(volume, recordSector, type, {}, stream);
  // Handed back before the code is returned, so the caller keeps its runs after a failure too.
  runs = std::move(stream.runs);
  return rc;
}

std::int32_t ResidentDataOf(std::span<const std::uint8_t> record, const NtfsGeometry& geometry,
                            std::vector<std::uint8_t>& value, std::span<const std::uint8_t> name) {
  value.clear();
  if (!HasFileSignature(record)) return kDataNotResident;
  std::int32_t result = kDataNotResident;
  WalkAttributesTo(record, std::min<std::size_t>(record.size(), kSingleRecordBytes), true, [&](const AttributeHeader& a) {
    if (!Matches(record, a, kData, name)) return true;
    // The first match decides: a non-resident one stops the walk with kDataNotResident still set.
    if (a.nonResident) return false;
    const std::span<const std::uint8_t> bytes = AttributeBytes(record, a);
    LeReader r(bytes);
    const std::size_t valueOffset = r.U16(attribute_layout::kValueOffset);
    // Counted to the end of the attribute, not by the stored value length, so padding is included:
    // 0x20 bytes with the value at 0x18 give 8, even for a 5-byte value.
    const std::size_t count = a.length > valueOffset ? a.length - valueOffset : 0;
    if (!r.ok() || count >= static_cast<std::size_t>(geometry.recordBytes)) {
      result = kErrorInvalidParameter;
      return false;
    }
    // The attribute's bytes may be fewer than its length field claims, and subspan must not start
    // past their end.
    const std::size_t start = std::min(valueOffset, bytes.size());
    const std::span<const std::uint8_t> stored = bytes.subspan(start, std::min(count, bytes.size() - start));
    value.assign(stored.begin(), stored.end());
    result = kErrorSuccess;
    return false;
  });
  return result;
}

std::int32_t ReadResidentData(const NtfsVolumeView& volume, std::uint64_t recordSector, std::vector<std::uint8_t>& value,
                              std::span<const std::uint8_t> name) {
  value.clear();
  std::vector<std::uint8_t> record;
  const std::int32_t rc = ReadFileRecord(*volume.reader, volume.geometry, recordSector, record);
  if (rc == kNotFileRecord) return kDataNotResident;
  if (rc != kErrorSuccess) return rc;
  return ResidentDataOf(record, volume.geometry, value, name);
}

std::vector<std::uint8_t> EntryStreamName(const NtfsVolumeView& volume, std::uint64_t recordSector,
                                          std::string_view entryName) {
  std::vector<std::uint8_t> name = StreamNameOf(entryName);
  // An entry without a stream name is settled without reading the disk.
  if (name.empty()) return name;
  std::vector<std::uint8_t> record;
  // A record that cannot be read does not disprove the name, so the name is kept.
  if (ReadFileRecord(*volume.reader, volume.geometry, recordSector, record) != kErrorSuccess) return name;
  for (const NamedStream& stream : NamedDataStreams(RecordOnly(record, volume.geometry))) {
    if (stream.utf16 == name) return name;
  }
  return {};
}

void AppendExtentRuns(std::vector<DataRun>& runs, std::span<const DataRun> extent) {
  if (extent.empty()) return;
  std::int64_t summed = 0;
  // Earlier deltas of 100 and 50 end at cluster 150, so an extent starting at cluster 400 is
  // stored as 250 and the running sum comes to 400 again.
  for (const DataRun& run : runs) summed += run.lcnDelta;
  const std::size_t first = runs.size();
  runs.insert(runs.end(), extent.begin(), extent.end());
  // The extent's first real run is absolute; make it relative to where the earlier runs ended.
  for (std::size_t i = first; i < runs.size(); ++i) {
    // A sparse run has no disk address to rebase. Runs after the first real one are relative to it
    // and stay as they are.
    if (runs[i].sparse) continue;
    runs[i].lcnDelta -= summed;
    break;
  }
}

}  // namespace palisade::ntfs
