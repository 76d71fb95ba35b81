// Disk and disc images sized by their own tables: an ISO 9660 volume by its volume space size, a
// VMDK sparse extent by its grain directory (or, stream-optimised, by its markers to the end of
// stream), a VHDX file by its region table, metadata and block allocation table.
#include <algorithm>
#include <array>
#include <string_view>

#include "engine/carving/structure_walk.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

bool BytesAre(std::span<const std::uint8_t> bytes, std::string_view what) {
  return bytes.size() >= what.size() && std::equal(what.begin(), what.end(), bytes.begin(),
                                                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

constexpr std::uint64_t kSector = 512;

}  // namespace

// The primary volume descriptor 32 KiB in (its sizes written both little- and big-endian), the
// descriptors after it up to the set terminator, and the volume space size: logical blocks
// times the logical block size. The image ends there.
Walk WalkIso9660(WalkSource& src) {
  constexpr std::uint64_t kFirst = 32768, kDescriptor = 2048;
  const auto pvd = src.Get(kFirst, kDescriptor);
  if (pvd.empty() || !BytesAre(pvd, "\x01" "CD001\x01"sv)) return WalkJunk();
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t{pvd[at]} | std::uint32_t{pvd[at + 1]} << 8 | std::uint32_t{pvd[at + 2]} << 16 |
           std::uint32_t{pvd[at + 3]} << 24;
  };
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{pvd[at]} << 24 | std::uint32_t{pvd[at + 1]} << 16 | std::uint32_t{pvd[at + 2]} << 8 |
           std::uint32_t{pvd[at + 3]};
  };
  const std::uint32_t blocks = le32(80), blockBytes = pvd[128] | std::uint32_t{pvd[129]} << 8;
  if (blocks != be32(84) || blockBytes != (std::uint32_t{pvd[130]} << 8 | pvd[131]) ||
      (blockBytes != 512 && blockBytes != 1024 && blockBytes != 2048) || blocks < 18)
    return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  std::uint64_t at = kFirst + kDescriptor;
  for (int i = 0;; ++i, at += kDescriptor) {
    const auto head = src.Get(at, 7);
    if (i == 64 || head.empty() || !BytesAre(head.subspan(1), "CD001"sv)) return WalkBroken();
    if (head[0] == 255) break;
    if (head[0] > 3) return WalkBroken();
  }
  const std::uint64_t length = std::uint64_t{blocks} * blockBytes;
  if (length < at + kDescriptor || !src.Has(length - 1, 1)) return WalkBroken();
  return WalkEnd(length);
}

// A VMDK sparse extent. Its header gives the grain size, the grain directory and the sectors the
// metadata takes; the extent ends after its furthest grain. A stream-optimised one keeps its
// directory at the end, after compressed grains, each with a marker: it ends after the end-of-
// stream marker.
Walk WalkVmdk(WalkSource& src) {
  std::uint32_t flags = 0, perTable = 0;
  std::uint64_t capacity = 0, grain = 0, directory = 0, overhead = 0;
  if (!src.Le32(8, flags) || !src.Le64(12, capacity) || !src.Le64(20, grain) || !src.Le32(44, perTable) ||
      !src.Le64(56, directory) || !src.Le64(64, overhead))
    return WalkJunk();
  const auto lineEnds = src.Get(73, 4);
  if (lineEnds.empty() || ((flags & 1) != 0 && !BytesAre(lineEnds, "\n \r\n"sv))) return WalkJunk();
  if (capacity == 0 || capacity > (std::uint64_t{1} << 40) || grain < 8 || grain > 65536 ||
      (grain & (grain - 1)) != 0 || perTable != 512 || overhead == 0 || overhead > (std::uint64_t{1} << 32))
    return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();

  constexpr std::uint64_t kDirectoryAtEnd = ~std::uint64_t{0};
  if (directory == kDirectoryAtEnd) {
    // Markers: the grain's sector, then its compressed size; a size of 0 makes it a metadata
    // marker whose type follows (0 end of stream, 1 grain table, 2 directory, 3 footer) and
    // whose sectors come after it.
    for (std::uint64_t at = overhead * kSector; at < src.Limit();) {
      std::uint64_t value = 0;
      std::uint32_t size = 0, type = 0;
      if (!src.Le64(at, value) || !src.Le32(at + 8, size)) return WalkBroken();
      if (size != 0) {
        at += (12 + std::uint64_t{size} + kSector - 1) / kSector * kSector;
        continue;
      }
      if (!src.Le32(at + 12, type) || type > 3) return WalkBroken();
      if (type == 0) return WalkEnd(at + kSector);
      at += kSector + value * kSector;
    }
    return WalkBroken();
  }

  // The directory and its tables lie in the metadata before the first grain.
  const std::uint64_t tables = ((capacity + grain - 1) / grain + perTable - 1) / perTable;
  if (directory == 0 || directory * kSector + 4 * tables > overhead * kSector) return WalkBroken();
  std::uint64_t end = overhead * kSector;
  for (std::uint64_t i = 0; i < tables; ++i) {
    std::uint32_t table = 0;
    if (!src.Le32(directory * kSector + 4 * i, table)) return WalkBroken();
    if (table == 0) continue;
    if (std::uint64_t{table} * kSector + 4 * std::uint64_t{perTable} > overhead * kSector) return WalkBroken();
    end = std::max(end, std::uint64_t{table} * kSector + 4 * std::uint64_t{perTable});
    const auto entries = src.Get(std::uint64_t{table} * kSector, 4 * std::size_t{perTable});
    if (entries.empty()) return WalkBroken();
    for (std::size_t k = 0; k + 4 <= entries.size(); k += 4) {
      const std::uint64_t sector = std::uint64_t{entries[k]} | std::uint64_t{entries[k + 1]} << 8 |
                                   std::uint64_t{entries[k + 2]} << 16 | std::uint64_t{entries[k + 3]} << 24;
      // 0: not allocated; 1: a grain of zeros (no data of its own).
      if (sector > 1) end = std::max(end, (sector + grain) * kSector);
    }
  }
  if (!src.Has(end - 1, 1)) return WalkBroken();
  return WalkEnd(end);
}

namespace {

// Region and metadata items of a VHDX file, by their GUIDs as stored.
constexpr std::string_view kBatRegion = "\x66\x77\xC2\x2D\x23\xF6\x00\x42\x9D\x64\x11\x5E\x9B\xFD\x4A\x08"sv;
constexpr std::string_view kMetadataRegion = "\x06\xA2\x7C\x8B\x90\x47\x9A\x4B\xB8\xFE\x57\x5F\x05\x0F\x88\x6E"sv;
constexpr std::string_view kFileParameters = "\x37\x67\xA1\xCA\x36\xFA\x43\x4D\xB3\xB6\x33\xF0\xAA\x44\xE7\x6B"sv;
constexpr std::string_view kVirtualDiskSize = "\x24\x42\xA5\x2F\x1B\xCD\x76\x48\xB2\x11\x5D\xBE\xD8\x3B\xF4\xB8"sv;
constexpr std::string_view kLogicalSectorSize = "\x1D\xBF\x41\x81\x6F\xA9\x09\x47\xBA\x47\xF2\x33\xA8\xFA\xAB\x5F"sv;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

}  // namespace

// A VHDX file: its two headers (64 and 128 KiB in; the log they name), its region table (192 KiB
// in) with the metadata region and the block allocation table, the metadata's block size, disk
// size and logical sector size, then every payload and sector-bitmap block the table holds. The
// file ends after the furthest of them.
Walk WalkVhdx(WalkSource& src) {
  constexpr std::uint64_t kHeaders[] = {64 * 1024, 128 * 1024};
  constexpr std::uint64_t kRegions = 192 * 1024;
  std::uint64_t end = 1 * kMiB;
  bool header = false;
  for (const std::uint64_t at : kHeaders) {
    std::uint32_t logLength = 0;
    std::uint64_t logOffset = 0;
    if (!BytesAre(src.Get(at, 4), "head"sv) || !src.Le32(at + 68, logLength) || !src.Le64(at + 72, logOffset)) continue;
    header = true;
    if (logLength != 0) end = std::max(end, logOffset + logLength);
  }
  std::uint32_t entries = 0;
  if (!header || !BytesAre(src.Get(kRegions, 4), "regi"sv) || !src.Le32(kRegions + 8, entries) || entries == 0 ||
      entries > 2047)
    return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  std::uint64_t bat = 0, metadata = 0;
  std::uint32_t batBytes = 0, metadataBytes = 0;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t at = kRegions + 16 + 32 * std::uint64_t{i};
    const auto guid = src.Get(at, 16);
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    if (guid.empty() || !src.Le64(at + 16, offset) || !src.Le32(at + 24, length)) return WalkBroken();
    end = std::max(end, offset + length);
    if (BytesAre(guid, kBatRegion)) bat = offset, batBytes = length;
    if (BytesAre(guid, kMetadataRegion)) metadata = offset, metadataBytes = length;
  }
  if (bat == 0 || metadata == 0 || !BytesAre(src.Get(metadata, 8), "metadata"sv)) return WalkBroken();

  std::uint32_t items = 0, blockBytes = 0, sectorBytes = 0;
  std::uint64_t diskBytes = 0;
  if (!src.Le16(metadata + 10, items) || items > 2047) return WalkBroken();
  for (std::uint32_t i = 0; i < items; ++i) {
    const std::uint64_t at = metadata + 32 + 32 * std::uint64_t{i};
    const auto guid = src.Get(at, 16);
    std::uint32_t offset = 0;
    if (guid.empty() || !src.Le32(at + 16, offset) || offset >= metadataBytes) return WalkBroken();
    bool read = true;
    if (BytesAre(guid, kFileParameters)) read = src.Le32(metadata + offset, blockBytes);
    if (BytesAre(guid, kVirtualDiskSize)) read = src.Le64(metadata + offset, diskBytes);
    if (BytesAre(guid, kLogicalSectorSize)) read = src.Le32(metadata + offset, sectorBytes);
    if (!read) return WalkBroken();
  }
  if (blockBytes < kMiB || blockBytes > 256 * kMiB || (blockBytes & (blockBytes - 1)) != 0 ||
      (sectorBytes != 512 && sectorBytes != 4096) || diskBytes == 0)
    return WalkBroken();

  // Payload blocks, with a sector-bitmap entry after each chunk of them.
  const std::uint64_t chunk = (std::uint64_t{1} << 23) * sectorBytes / blockBytes;
  const std::uint64_t payloads = (diskBytes + blockBytes - 1) / blockBytes;
  const std::uint64_t total = std::min<std::uint64_t>(payloads + (payloads - 1) / chunk, batBytes / 8);
  for (std::uint64_t i = 0; i < total; ++i) {
    std::uint64_t entry = 0;
    if (!src.Le64(bat + 8 * i, entry)) return WalkBroken();
    const std::uint64_t state = entry & 7, offset = (entry >> 20) * kMiB;
    const bool bitmap = (i + 1) % (chunk + 1) == 0;
    if (bitmap ? state == 6 : state == 6 || state == 7) end = std::max(end, offset + (bitmap ? kMiB : blockBytes));
  }
  if (!src.Has(end - 1, 1)) return WalkBroken();
  return WalkEnd(end);
}

}  // namespace palisade::carving
