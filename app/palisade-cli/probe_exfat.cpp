/*
 * Shows the geometry of an exFAT volume, as a JSON object or as text lines, from the volume's
 * first 16 KiB. Both writers take their values from GeometryOf, so they agree on which boot region
 * is described and say which one it was.
 */
#include "app/palisade-cli/probe_exfat.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/exfat/boot_region.h"

namespace palisade::cli {

namespace {

// region points at string literals, so copies of this struct need no care about ownership.
struct Shown {
  exfat::Geometry geometry{};
  const char* region = "main";
};

// The region the engines would take, else the boot sector as it stands.
Shown GeometryOf(std::span<const std::uint8_t> bytes) {
  Shown shown;
  if (exfat::ReadGeometry(bytes, shown.geometry)) {
    shown.region = shown.geometry.fromBackup ? "backup (the main region's checksum fails)" : "main";
  } else {
    // The checksum is in the twelfth sector of the boot region. With 512-byte sectors that sector
    // ends at byte 6144, inside the 16 KiB; with 4096-byte sectors it starts at byte 45056, so the
    // fields are decoded without that check.
    shown.geometry = exfat::DecodeBootSector(bytes);
    shown.region = "main (checksum sector beyond the first 16 KiB, not checked)";
  }
  return shown;
}

// Bit 0 selects the active FAT and is always worded; bits 1 and 2 are added only when set. Flags
// of 3 give "second FAT active, dirty", and 0 gives "first FAT active". Other bits are not named.
std::string FlagsText(std::uint16_t flags) {
  std::string text = (flags & 1) != 0 ? "second FAT active" : "first FAT active";
  if ((flags & 2) != 0) text += ", dirty";
  if ((flags & 4) != 0) text += ", media failure";
  return text;
}

}  // namespace

// Adds one keyed member, so the caller must have an object open in the writer.
void WriteExFatGeometry(JsonWriter& out, std::span<const std::uint8_t> first16KiB) {
  const Shown s = GeometryOf(first16KiB);
  const exfat::Geometry& g = s.geometry;
  char serial[16];
  // The high half comes first: 0x1234ABCD becomes "1234-ABCD", nine characters and a terminator.
  std::snprintf(serial, sizeof serial, "%04X-%04X", g.serial >> 16, g.serial & 0xFFFF);
  out.Key("exfat").BeginObject();
  out.Field("boot_region", s.region)
      .Field("bytes_per_sector_shift", g.bytesPerSectorShift)
      .Field("sectors_per_cluster_shift", g.sectorsPerClusterShift)
      .Field("bytes_per_cluster", g.BytesPerCluster())
      .Field("volume_length", g.volumeLength)
      .Field("fat_offset", g.fatOffset)
      .Field("fat_length", g.fatLength)
      .Field("fats", g.fats)
      .Field("cluster_heap_offset", g.clusterHeapOffset)
      .Field("cluster_count", g.clusterCount)
      .Field("root_cluster", g.rootCluster)
      .Field("volume_serial", std::string(serial))
      .Field("revision", std::to_string(g.revision >> 8) + "." + std::to_string(g.revision & 0xFF))
      .Field("volume_flags", g.flags)
      .Field("percent_in_use", g.percentInUse);
  out.EndObject();
}

// Prints the raw shifts beside the sizes they give: shifts of 9 and 3 mean 512-byte sectors and
// 4096-byte clusters.
void PrintExFatGeometry(std::span<const std::uint8_t> first16KiB) {
  const Shown s = GeometryOf(first16KiB);
  const exfat::Geometry& g = s.geometry;
  std::printf("boot region:          %s\n", s.region);
  std::printf("bytes per sector:     %u (shift %u)\n", g.BytesPerSector(), g.bytesPerSectorShift);
  std::printf("bytes per cluster:    %llu (sectors-per-cluster shift %u)\n",
              static_cast<unsigned long long>(g.BytesPerCluster()), g.sectorsPerClusterShift);
  std::printf("volume length:        %llu sectors\n", static_cast<unsigned long long>(g.volumeLength));
  std::printf("FAT offset, length:   %u, %u sectors (%u FAT%s)\n", g.fatOffset, g.fatLength, g.fats,
              g.fats == 1 ? "" : "s");
  std::printf("cluster heap offset:  %u sectors\n", g.clusterHeapOffset);
  std::printf("cluster count:        %u\n", g.clusterCount);
  std::printf("root cluster:         %u\n", g.rootCluster);
  std::printf("volume serial:        %04X-%04X\n", g.serial >> 16, g.serial & 0xFFFF);
  // The high byte is the major number and the low byte the minor, padded here to two digits:
  // 0x0100 prints as 1.00, where the JSON has "1.0".
  std::printf("revision:             %u.%02u\n", g.revision >> 8, g.revision & 0xFF);
  // The hexadecimal value also shows set bits that FlagsText has no words for.
  std::printf("volume flags:         0x%04X (%s)\n", g.flags, FlagsText(g.flags).c_str());
  std::printf("percent in use:       %u\n", g.percentInUse);
}

}  // namespace palisade::cli
