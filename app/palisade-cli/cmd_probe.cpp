// palisade-cli probe: which file system a volume carries, the boot-sector fields the detection
// reads, and the engine a fast and a professional scan would get. Reads 16 KiB; writes nothing.

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/probe_exfat.h"
#include "app/palisade-cli/source_args.h"
#include "app/palisade-cli/terminal_text.h"
#include "session/source.h"
#include "engine/engine_factory.h"
#include "engine/fat/boot_sector.h"
#include "engine/fs_detection.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "platform/error_codes.h"
#include "shell/display_text.h"
#include "storage/drive_table.h"
#include "storage/volume_enumerator.h"

namespace palisade::cli {

namespace {

// Reads the start of a drive, a volume or an image, detects the file system there and prints its
// fields with what each scan would do. RunProbe checks the options, picks the source and fills
// bytes, volumes, source and hint; Report derives everything it prints from these, through
// KindText and FileSystemFields. When a disk's start is not a recognised file system its volumes
// are looked up, and a lone or chosen one is read in its place, so bytes can be filled twice
// before Report sees them. An image takes the same path as drive 0 of a temporary drive table.
std::string OemName(const std::array<std::uint8_t, 8>& name) {
  std::string text;
  // Each byte gives exactly one character: 0x20 to 0x7E as it is, the rest, such as 0x00 or 0x1B,
  // as a dot. Control codes from the disk therefore never reach the terminal.
  for (std::uint8_t c : name) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  return text;
}

std::string KindText(const std::vector<std::uint8_t>& bytes, VolumeKind kind) {
  // FAT is the one kind whose width is worked out from the bytes, so a width of 32 gives "FAT32".
  if (kind == VolumeKind::kFat) return "FAT" + std::to_string(FatBitsOf(bytes));
  if (kind == VolumeKind::kExt) return "ext";
  return std::string(VolumeKindName(kind));
}

// A whole disk's image is read as a drive is: as drive 0 of a table of its own.
session::Source ImageAsDrive(const std::string& image) {
  session::Source table;
  table.diskImage = true;
  table.drivePath = image;
  return table;
}

void PrintVolumes(const std::vector<VolumeInfo>& volumes) {
  std::printf("volumes:\n");
  for (const VolumeInfo& v : volumes) {
    char line[512];
    // snprintf stops at 511 characters and a closing null, so a very long device name or label
    // cuts the row short instead of overrunning line.
    std::snprintf(line, sizeof(line), "  %2u  %-24s first sector %-10llu %-10s %-10s %s", v.numberOnDrive,
                  TerminalText(v.deviceName).c_str(), static_cast<unsigned long long>(v.firstSector),
                  SizeText(v.totalBytes).c_str(), v.fileSystemName.empty() ? "unknown" : v.fileSystemName.c_str(),
                  TerminalText(v.label).c_str());
    // With an empty label the row ends in the padding of the column before it; the loop below
    // strips those spaces.
    std::string text = line;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("%s\n", text.c_str());
  }
}

// Adds a member to an object the caller must already have open. Names go in without TerminalText,
// and an unnamed file system stays an empty string here where the table prints "unknown".
void WriteVolumes(JsonWriter& out, const std::vector<VolumeInfo>& volumes) {
  out.Key("volumes").BeginArray();
  for (const VolumeInfo& v : volumes) {
    out.BeginObject()
        .Field("number", v.numberOnDrive)
        .Field("device", v.deviceName)
        .Field("first_sector", v.firstSector)
        .Field("sector_count", v.sectorCount)
        .Field("size", SizeText(v.totalBytes))
        .Field("file_system", v.fileSystemName)
        .Field("label", v.label)
        .EndObject();
  }
  out.EndArray();
}

// What each scan does on a volume of this kind, in a user's words.
std::string FastScanText(VolumeKind kind) {
  // Every kind is named and there is no default, so a compiler can warn when a new one is added.
  // kUnrecognised leaves the switch for the return below it.
  switch (kind) {
    case VolumeKind::kFat: return "deleted entries of the FAT directories";
    case VolumeKind::kNtfs: return "deleted records of the NTFS master file table";
    case VolumeKind::kExt: return "deleted ext inodes";
    case VolumeKind::kExFat: return "deleted entry sets of the exFAT folders";
    case VolumeKind::kUnrecognised: break;
  }
  return "none (no file system it knows)";
}

// Unlike the fast scan, this one has work on an unrecognised volume too, since carving goes by
// content and needs no file system.
std::string ProfessionalScanText(VolumeKind kind) {
  return kind == VolumeKind::kUnrecognised
             ? "carving files by their content from every sector"
             : "the fast scan, then every sector for lost folders, file records and files carved by their content";
}

// One field: a name and its value, printed as "name:  value" and as a JSON member.
struct Field {
  // Both names are bare pointers that Field does not own, so they must outlive it; string literals
  // do.
  const char* key;    // JSON
  const char* label;  // text
  std::string text;
  std::uint64_t number = 0;
  // Decides the JSON form only: true writes number unquoted, false writes text. The text output
  // prints text in both cases, so text must be filled for numbers too.
  bool isNumber = false;
};

// Fills text and number from the same value, so the two outputs cannot differ.
Field Number(const char* key, const char* label, std::uint64_t value) {
  return {key, label, std::to_string(value), value, true};
}

// The fields of the file system found, as the engines decode them: a FAT volume's BPB, an NTFS
// volume's, nothing invented for the others.
std::vector<Field> FileSystemFields(const std::vector<std::uint8_t>& bytes, VolumeKind kind) {
  std::vector<Field> fields;
  fat::FatBootSector fat;
  ntfs::NtfsBootFields ntfs;
  bool signature = false;
  // Decoding is part of the condition: a volume detected as FAT whose boot sector does not decode
  // ends in the last branch and yields no fields. NTFS is handled the same way.
  if (kind == VolumeKind::kFat && fat::DecodeFatBootSector(bytes, fat)) {
    const bool fat32 = fat.FatBits() == 32;
    fields.push_back({"oem_name", "OEM name", OemName(fat.oemName)});
    fields.push_back(Number("bytes_per_sector", "bytes per sector", fat.bytesPerSector));
    fields.push_back(Number("sectors_per_cluster", "sectors per cluster", fat.sectorsPerCluster));
    fields.push_back(Number("reserved_sectors", "reserved sectors", fat.reservedSectors));
    fields.push_back(Number("fats", "FATs", fat.fatCount));
    // FAT12 and FAT16 have a root directory of fixed size, while FAT32 keeps it in a cluster
    // chain. So exactly one of root_entries and root_cluster is listed.
    if (!fat32) fields.push_back(Number("root_entries", "root entries", fat.rootEntries));
    fields.push_back(Number("total_sectors", "total sectors", fat.TotalSectors()));
    fields.push_back(Number("sectors_per_fat", "sectors per FAT", fat.SectorsPerFat()));
    if (fat32) fields.push_back(Number("root_cluster", "root folder cluster", fat.rootCluster));
    fields.push_back(Number("data_clusters", "data clusters", fat.DataClusters()));
    // Copied out of the decoded structure because the signature row is added once, after the
    // branches, for FAT and NTFS alike.
    signature = fat.signature;
  } else if (kind == VolumeKind::kNtfs && ntfs::ReadNtfsBootFields(bytes, ntfs) == kErrorSuccess) {
    fields.push_back({"oem_name", "OEM name", OemName(ntfs.oemName)});
    fields.push_back(Number("bytes_per_sector", "bytes per sector", ntfs.bytesPerSector));
    fields.push_back(Number("sectors_per_cluster", "sectors per cluster", ntfs.sectorsPerCluster));
    fields.push_back(Number("total_sectors", "total sectors", ntfs.totalSectors));
    fields.push_back(Number("mft_cluster", "MFT cluster", ntfs.mftCluster));
    fields.push_back(Number("mft_mirror_cluster", "MFT mirror cluster", ntfs.mftMirrorCluster));
    signature = ntfs.signature;
  } else {
    // Leaves before the signature row is added, so the list is empty and the JSON "file_system"
    // object has no members.
    return fields;
  }
  fields.push_back({"signature", "signature 55 AA", signature ? "yes" : "no"});
  return fields;
}

// The detection results are worked out before the json branch, so both outputs tell the same.
// Returns 0 on either path: an unrecognised volume is an answer, not a failure.
int Report(const std::vector<std::uint8_t>& bytes, const std::string& source, bool json, const std::string& hint,
           const std::vector<VolumeInfo>& volumes) {
  const VolumeKind kind = DetectVolumeKind(bytes);
  const bool bitLocker = IsBitLockerBootSector(bytes);
  const std::string kindText = KindText(bytes, kind);
  const std::vector<Field> fields = FileSystemFields(bytes, kind);
  const std::string fast = FastScanText(kind);
  const std::string professional = ProfessionalScanText(kind);
  if (json) {
    JsonWriter out;
    out.BeginObject();
    out.Field("source", source);
    // Present only when volumes were found; "hint" and the exFAT geometry are optional in the same
    // way, so a reader of the JSON must expect them to be absent.
    if (!volumes.empty()) WriteVolumes(out, volumes);
    out.Field("kind", kindText).Field("bitlocker", bitLocker);
    out.Key("file_system").BeginObject();
    for (const Field& f : fields) {
      if (f.isNumber) out.Field(f.key, f.number);
      else out.Field(f.key, f.text);
    }
    out.EndObject();
    // Has to come before EndObject, as it writes into the object still open in out.
    if (kind == VolumeKind::kExFat) WriteExFatGeometry(out, bytes);
    out.Field("fast_scan", fast).Field("professional_scan", professional);
    if (!hint.empty()) out.Field("hint", hint);
    out.EndObject();
    std::printf("%s\n", out.Text().c_str());
    return 0;
  }
  if (!volumes.empty()) PrintVolumes(volumes);
  std::printf("%-22s%s\n", "source:", TerminalText(source).c_str());
  std::printf("%-22s%s%s\n", "file system:", kindText.c_str(), bitLocker ? " (BitLocker signature)" : "");
  // Values start in column 23: "OEM name:" is 9 characters and gets 13 spaces. A label of 22
  // characters or more, colon included, would touch its value.
  for (const Field& f : fields) std::printf("%-22s%s\n", (std::string(f.label) + ":").c_str(), f.text.c_str());
  if (kind == VolumeKind::kExFat) PrintExFatGeometry(bytes);
  std::printf("%-22s%s\n", "fast scan:", fast.c_str());
  std::printf("%-22s%s\n", "professional scan:", professional.c_str());
  if (!hint.empty()) std::printf("%s\n", TerminalText(hint).c_str());
  return 0;
}

}  // namespace

int RunProbe(int argc, char** argv) {
  ArgList args(argc, argv, {"--drive", "--volume", "--start", "--count"});
  const bool json = args.Flag("--json");
  const auto drive = args.Value("--drive");
  const auto volumeText = args.Value("--volume");
  const auto start = args.Value("--start");
  const auto count = args.Value("--count");
  // Asked once the flag and the four options have been taken from args, and before any of their
  // values is used.
  if (const std::string problem = args.Problem(); !problem.empty()) {
    return UsageError("probe", problem);
  }
  unsigned long long volume = 0;
  // The order matters: ParseNumber fills volume before the range tests read it. Numbers 1 to 65535
  // pass; 0 is refused, and it is also what volume holds when the option is absent.
  if (volumeText && (!ParseNumber(*volumeText, volume) || volume == 0 || volume > 0xFFFF)) {
    return UsageError("probe", "--volume takes a volume's number from palisade-cli list, not '" +
                                   TerminalText(*volumeText) + "'");
  }
  if (volumeText && (start || count)) return UsageError("probe", "choose --volume or --start and --count, not both");
  std::vector<std::uint8_t> bytes;
  std::vector<VolumeInfo> volumes;
  std::string source;
  std::string hint;
  std::int32_t rc = kErrorSuccess;
  // Held to the end: the volume list and every read below go through this one descriptor.
  std::shared_ptr<const Medium> medium;
  if (drive) {
    // first stays 0 without --start, so the drive is read from its beginning.
    unsigned long long driveNumber = 0, first = 0, sectors = 0;
    if (!ParseNumber(*drive, driveNumber) || (start && !ParseNumber(*start, first)) ||
        (count && !ParseNumber(*count, sectors)) || !args.Positional().empty()) {
      return UsageError("probe", "--drive, --start and --count take numbers, and no image goes with them");
    }
    source = "drive " + std::to_string(driveNumber) + " sector " + std::to_string(first);
    // The range test stands before the cast because 0x7FFFFFFF is the largest 32-bit signed value;
    // a larger number never reaches ResolveDrive. Its path is not used further, only whether the
    // drive resolves.
    if (std::string path; driveNumber > 0x7FFFFFFF || ResolveDrive(static_cast<std::int32_t>(driveNumber), path) != kErrorSuccess) {
      PrintError("probe", "there is no drive " + TerminalText(*drive) + " (see palisade-cli list)");
      return 2;
    }
    if (volumeText) {
      session::Source chosen;
      const std::string problem = session::ResolveDriveSource(static_cast<std::int32_t>(driveNumber),
                                                              static_cast<std::uint32_t>(volume), chosen);
      if (!problem.empty()) return UsageError("probe", problem);
      // From here the volume's first sector takes the place of --start, which cannot be given
      // along with --volume.
      first = chosen.firstSector;
      source = chosen.displayName + " (drive " + std::to_string(driveNumber) + " volume " + std::to_string(volume) + ")";
    }
    (void)OpenDriveMedium(static_cast<std::int32_t>(driveNumber), medium);
    // The result of the open above is dropped; the code this read returns decides whether the
    // command goes on.
    rc = ReadDetectionBytesFromDisk(static_cast<std::int32_t>(driveNumber), first, bytes);
    // A partitioned drive starts with its partition table: its volumes come first, then the only one.
    if (rc == kErrorSuccess && !volumeText && !start && DetectVolumeKind(bytes) == VolumeKind::kUnrecognised) {
      // Not done when --volume or --start was given: the place the user named is reported as it
      // was read, recognised or not.
      volumes = session::VolumesOfDrive(static_cast<std::int32_t>(driveNumber));
      if (volumes.size() == 1) {
        // The volume's bytes and result replace those of the partition table. With no volume
        // found, the unrecognised first bytes are kept and reported.
        rc = ReadDetectionBytesFromDisk(static_cast<std::int32_t>(driveNumber), volumes[0].firstSector, bytes);
        source = volumes[0].deviceName + " (drive " + std::to_string(driveNumber) + " volume 1)";
      } else if (!volumes.empty()) {
        hint = "drive " + std::to_string(driveNumber) + " holds several volumes: palisade-cli probe --drive " +
               std::to_string(driveNumber) + " --volume K tells one's fields";
      }
    }
  } else {
    if (args.Positional().size() != 1 || start || count) {
      return UsageError("probe", args.Positional().empty() ? "name an image file or --drive N" : "probe reads one image at a time");
    }
    source = args.Positional()[0];
    // A FIFO or socket would block the read for ever.
    struct stat st {};
    // A source that is not there is a bad argument (2), as in every command.
    if (::stat(source.c_str(), &st) != 0) {
      PrintError("probe", TerminalText(source) + ": " + SystemMessage(LastErrorCode()));
      return 2;
    }
    // stat follows symbolic links, so a link to an image is judged by its target. Block devices
    // pass as well as regular files.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
      PrintError("probe", TerminalText(source) + ": " +
                              (S_ISDIR(st.st_mode) ? "is a folder, not an image file"
                                                   : "not a regular file or block device (images must be one or the other)"));
      return 2;
    }
    (void)OpenMediumFile(source, medium);
    rc = ReadDetectionBytesFromImage(source, bytes);
    // A whole disk's image starts with its partition table: its volumes come first, then the one
    // asked for (or the only one).
    const session::DriveTableFor asDrive(ImageAsDrive(source));
    // Drive 0 stands for this image while asDrive is in scope, which has to cover this lookup and
    // the read of the chosen volume further down.
    if (rc == kErrorSuccess && DetectVolumeKind(bytes) == VolumeKind::kUnrecognised) volumes = session::VolumesOfDrive(0);
    // An image that starts with a recognised file system ends here too, because volumes are looked
    // up only when nothing was recognised.
    if (volumeText && volumes.empty()) {
      return UsageError("probe", TerminalText(source) + " holds no partition table; --volume is for a whole disk's image");
    }
    // Points into volumes, which must not change while this is in use.
    const VolumeInfo* chosen = nullptr;
    for (const VolumeInfo& v : volumes) {
      // With --volume the number has to match; without it only a lone volume is taken. Three
      // volumes and no --volume leave chosen null, which leads to the hint.
      if (volumeText ? v.numberOnDrive == volume : volumes.size() == 1) chosen = &v;
    }
    if (volumeText && chosen == nullptr) {
      return UsageError("probe", TerminalText(source) + " has no volume " + std::to_string(volume));
    }
    if (chosen != nullptr) {
      rc = ReadDetectionBytesFromDisk(0, chosen->firstSector, bytes);
      source += " volume " + std::to_string(chosen->numberOnDrive);
    } else if (!volumes.empty()) {
      // source is still the bare path in this branch, so it can stand in the suggested command.
      hint = source + " holds several volumes: palisade-cli probe " + source + " --volume K tells one's fields";
    }
  }
  // Judges the last read of either branch, so a volume that cannot be read fails here even when
  // the start of its disk was readable.
  if (rc != kErrorSuccess) {
    const std::string reason = (rc == kErrorInvalidParameter || rc == kErrorReadFault)
                                   ? "cannot read its first 16 KiB (too short or unreadable)"
                                   : SystemMessage(rc);
    PrintError("probe", TerminalText(source) + ": " + reason);
    return 1;
  }
  return Report(bytes, source, json, hint, volumes);
}

}  // namespace palisade::cli
