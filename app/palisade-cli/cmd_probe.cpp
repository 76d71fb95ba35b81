// palisade-cli probe: which file system a volume carries, the boot-sector fields the detection
// reads, and the engine a fast and a professional scan would get. Reads 16 KiB; writes nothing.

#include <cstdio>
#include <string>
#include <vector>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/probe_exfat.h"
#include "app/palisade-cli/scan_source.h"
#include "engine/byte_order.h"
#include "engine/engine_factory.h"
#include "engine/fs_detection.h"
#include "platform/error_codes.h"

namespace palisade::cli {

namespace {

std::string OemName(LeReader& r) {
  std::string text;
  for (std::uint8_t c : r.Bytes(3, 8)) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  return text;
}

std::string KindText(const std::vector<std::uint8_t>& bytes, VolumeKind kind) {
  if (kind == VolumeKind::kFat) return "FAT" + std::to_string(FatBitsOf(bytes));
  if (kind == VolumeKind::kExt) return "ext";
  return std::string(VolumeKindName(kind));
}

// The boot sector of a whole disk's image is its partition table: say where its volumes are, as
// scan takes them, instead of leaving "unrecognised" as the last word.
std::string DiskImageHint(const std::string& image) {
  std::string word = image;
  char* argv[] = {word.data()};
  ArgList args(1, argv, {"--volume"});
  ScanSource source;
  std::size_t used = 0;
  const std::string problem = ParseSource(args, source, used);
  if (problem.find("several volumes") != std::string::npos) return problem + " (palisade-cli scan " + image + " --volume K)";
  if (!problem.empty()) return {};
  if (source.firstSector == 0) return {};
  return image + " is a whole disk's image; its volume starts at sector " + std::to_string(source.firstSector) +
         ": palisade-cli scan " + source.arguments;
}

int Report(const std::vector<std::uint8_t>& bytes, const std::string& source, bool json, const std::string& hint) {
  const VolumeKind kind = DetectVolumeKind(bytes);
  LeReader r(std::span<const std::uint8_t>(bytes).first(512));
  const bool bitLocker = IsBitLockerBootSector(bytes);
  const std::string kindText = KindText(bytes, kind);
  const char* fast = EngineNameFor(kind, false);
  const char* professional = EngineNameFor(kind, true);
  JsonWriter out;
  out.BeginObject();
  out.Field("source", source).Field("kind", kindText).Field("bitlocker", bitLocker);
  out.Key("boot_sector").BeginObject();
  out.Field("oem_name", OemName(r))
      .Field("bytes_per_sector", r.U16(11))
      .Field("sectors_per_cluster", r.U8(13))
      .Field("reserved_sectors", r.U16(14))
      .Field("fats", r.U8(16))
      .Field("root_entries", r.U16(17))
      .Field("total_sectors_16", r.U16(19))
      .Field("sectors_per_fat_16", r.U16(22))
      .Field("total_sectors_32", r.U32(32))
      .Field("sectors_per_fat_32", r.U32(36))
      .Field("total_sectors_64", r.U64(40))
      .Field("signature", r.U8(510) == 0x55 && r.U8(511) == 0xAA);
  if (kind == VolumeKind::kFat) out.Field("data_clusters", FatDataClusters(bytes));
  out.EndObject();
  if (kind == VolumeKind::kExFat) WriteExFatGeometry(out, bytes);
  out.Field("fast_engine", fast).Field("professional_engine", professional);
  if (!hint.empty()) out.Field("hint", hint);
  out.EndObject();
  if (json) {
    std::printf("%s\n", out.Text().c_str());
    return 0;
  }
  std::printf("source:               %s\n", source.c_str());
  std::printf("file system:          %s%s\n", kindText.c_str(), bitLocker ? " (BitLocker signature)" : "");
  std::printf("OEM name:             %s\n", OemName(r).c_str());
  std::printf("bytes per sector:     %u\n", r.U16(11));
  std::printf("sectors per cluster:  %u\n", r.U8(13));
  std::printf("reserved sectors:     %u\n", r.U16(14));
  std::printf("FATs:                 %u\n", r.U8(16));
  std::printf("root entries:         %u\n", r.U16(17));
  std::printf("total sectors:        %u (16-bit), %u (32-bit), %llu (64-bit)\n", r.U16(19), r.U32(32),
              static_cast<unsigned long long>(r.U64(40)));
  std::printf("sectors per FAT:      %u (16-bit), %u (32-bit)\n", r.U16(22), r.U32(36));
  if (kind == VolumeKind::kFat) std::printf("data clusters:        %u\n", FatDataClusters(bytes));
  if (kind == VolumeKind::kExFat) PrintExFatGeometry(bytes);
  std::printf("signature 55 AA:      %s\n", r.U8(510) == 0x55 && r.U8(511) == 0xAA ? "yes" : "no");
  std::printf("fast scan engine:     %s\n", fast);
  std::printf("professional engine:  %s\n", professional);
  if (!hint.empty()) std::printf("%s\n", hint.c_str());
  return 0;
}

}  // namespace

int RunProbe(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--start", "--count"});
  const bool json = args.Flag("--json");
  const auto drive = args.Value("--drive");
  const auto start = args.Value("--start");
  const auto count = args.Value("--count");
  if (const std::string problem = args.Problem(); !problem.empty()) {
    std::fprintf(stderr, "palisade-cli probe: %s\n", problem.c_str());
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  std::string source;
  std::int32_t rc = kErrorSuccess;
  if (drive) {
    unsigned long long driveNumber = 0, first = 0, sectors = 0;
    if (!ParseNumber(*drive, driveNumber) || (start && !ParseNumber(*start, first)) ||
        (count && !ParseNumber(*count, sectors)) || !args.Positional().empty()) {
      std::fprintf(stderr, "usage: palisade-cli probe --drive N [--start S] [--count C] [--json]\n");
      return 2;
    }
    source = "drive " + std::to_string(driveNumber) + " sector " + std::to_string(first);
    rc = ReadDetectionBytesFromDisk(static_cast<std::int32_t>(driveNumber), first, bytes);
  } else {
    if (args.Positional().size() != 1 || start || count) {
      std::fprintf(stderr, "usage: palisade-cli probe IMAGE [--json]\n");
      return 2;
    }
    source = args.Positional()[0];
    rc = ReadDetectionBytesFromImage(source, bytes);
  }
  if (rc != kErrorSuccess) {
    const std::string reason = (rc == kErrorInvalidParameter || rc == kErrorReadFault)
                                   ? "cannot read its first 16 KiB (too short or unreadable)"
                                   : SystemMessage(rc);
    std::fprintf(stderr, "palisade-cli probe: %s: %s\n", source.c_str(), reason.c_str());
    return 1;
  }
  const bool diskImage = !drive && DetectVolumeKind(bytes) == VolumeKind::kUnrecognised;
  return Report(bytes, source, json, diskImage ? DiskImageHint(source) : std::string());
}

}  // namespace palisade::cli
