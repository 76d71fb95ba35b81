// palisade-cli image: copies a drive, one of its volumes, or a device into a raw image file, past
// unreadable sectors (zeros in the image, listed in the map beside it), with the image's SHA-256.
// Ctrl-C keeps the partial image and its map; the same command again goes on where it stopped.

#if defined(_WIN32)
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdio>
#include <string>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/commands.h"
#include "app/palisade-cli/json_writer.h"
#include "app/palisade-cli/progress_bar.h"
#include "app/palisade-cli/source_args.h"
#include "app/palisade-cli/terminal_text.h"
#include "imaging/image_copier.h"
#include "imaging/image_destination.h"
#include "imaging/image_name.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/unique_fd.h"
#include "shell/display_text.h"
#include "storage/disk_reader.h"
#include "storage/drive_table.h"
#include "storage/partition_probe.h"
#include "storage/volume_enumerator.h"
#if defined(_WIN32)
#include "storage/windows_devices.h"
#endif

namespace palisade::cli {

namespace {

// Runs one copy in fixed stages: the arguments become an ImageSource, the image and map paths are
// settled, both are checked against the source, and CopyDeviceToImage does the copy while
// OnProgress draws the bar and looks for Ctrl-C. The parsing helpers return an error text, "" on
// success, so a bad argument ends the command before a destination is examined. The outcome is
// told from the copier's report, as JSON or as text. The exit code is 0 for a complete image, 3
// for a complete one with unreadable sectors, 130 for a stopped run and 1 when a check or the copy
// fails.
constexpr int kExitUnreadable = 3;
constexpr int kExitStopped = 130;

// Goes to stderr so that stdout carries nothing but the result; the text passes through
// TerminalText because messages quote paths and names from outside.
void Fail(const std::string& message) {
  std::fprintf(stderr, "palisade-cli image: %s\n", TerminalText(message).c_str());
}

// What is copied: a device path and the sectors of it.
struct ImageSource {
  std::string path;  // the drive, partition node or file that is read
  std::string name;  // for messages
  // Together with a sectorCount of 0 this selects the whole path; only --volume and --lost set a
  // range.
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;  // 0: to the end
  // The size of the range, not of the whole device: the room check and the proposed name both rely
  // on it.
  std::uint64_t bytes = 0;
  std::string deviceName;  // sdb1, card.img:p1: for the image's proposed name
  // Filled from the volume list with --volume; for a source without --drive it is probed by
  // LabelOf, and only when --to names a folder.
  std::string label;
};

// Tells the paths that must skip the StatFollow check. Outside Windows a device node can be
// examined like a file, so no path is exempt there.
bool IsDevicePath(const std::string& path) {
#if defined(_WIN32)
  return IsWindowsDevicePath(path);
#else
  (void)path;
  return false;
#endif
}

// Gives the part after the last separator: /dev/sdb1 becomes sdb1, a path without a separator
// comes back whole, and one that ends in a separator gives "".
std::string BaseName(const std::string& path) {
#if defined(_WIN32)
  const std::size_t slash = path.find_last_of("/\\");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bytes the file takes on its volume (a sparse image takes less than its size); 0 when it is no
// regular file.
std::uint64_t AllocatedBytes(const std::string& path) {
#if defined(_WIN32)
  FileInfo info;
  // A missing file counts as 0 bytes taken, so a new image is charged its full size in the room
  // check.
  if (StatNoFollow(path, info) != kErrorSuccess || info.kind != FileKind::kRegular) return 0;
  DWORD high = 0;
  const DWORD low = GetCompressedFileSizeW(Wide(path).c_str(), &high);
  // INVALID_FILE_SIZE can also be the genuine low half of a size, so only GetLastError tells a
  // failure from it. After a failure the plain file size stands in.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return info.size;
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. Without the cast
  // the shift would be done in 32 bits.
  return (static_cast<std::uint64_t>(high) << 32) | low;
#else
  struct stat existing {};
  if (::stat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return 0;
  // st_blocks counts units of 512 bytes here, whatever block size the file system uses: 2048
  // blocks are 1 MiB.
  return static_cast<std::uint64_t>(existing.st_blocks) * 512;
#endif
}

// The label of the file system at the start of a device or file ("" when there is none).
std::string LabelOf(const std::string& path) {
  UniqueFd fd;
  FileSystemFacts facts;
  // Failing to open or to probe is no error for the copy: the label only makes the proposed file
  // name more telling.
  if (OpenForReading(path, fd) != kErrorSuccess || ProbeFileSystem(fd.Get(), 0, 0, facts) != kErrorSuccess) return {};
  return facts.label;
}

// --lost K: found volume K of palisade-cli list --lost, on an image or a drive.
std::string ParseLostImageSource(ArgList& args, ImageSource& source) {
  session::Source found;
  std::size_t used = 0;
  // This text alone decides whether the call worked. ReadFoundSource returns true as soon as
  // --lost is given, even when it then fails, so its result tells nothing here.
  std::string problem;
  (void)ReadFoundSource(args, session::ScanMode::kProfessional, found, used, problem);
  if (!problem.empty()) return problem;
  // used is 1 when the target was a positional word and 0 when it was --drive. An image named
  // along with --drive therefore gives 1 against 0 and is refused.
  if (args.Positional().size() != used) return "name either --drive N or an image, not both";
  source.path = found.drivePath;
  source.name = found.displayName;
  source.firstSector = found.firstSector;
  source.sectorCount = found.sectorCount;
  // Sector counts of an image are in kImageSectorBytes units, those of a drive in the drive's own
  // sector size. The byte size below is right only with the matching unit.
  const std::uint32_t sectorBytes = found.diskImage ? kImageSectorBytes : DriveSectorBytes(found.drive);
  source.bytes = found.sectorCount * sectorBytes;
  // Volume id 2 of card.img is proposed as card.img-lost2, so images of several found volumes do
  // not get the same device name.
  source.deviceName = BaseName(found.drivePath) + "-lost" + std::to_string(found.volumeId);
  return {};
}

// Tries --lost, then a path without --drive, then --drive alone or with --volume. Each way that
// succeeds sets path, name, deviceName and bytes and returns ""; otherwise the text says what is
// wrong and source may be half filled.
std::string ParseImageSource(ArgList& args, ImageSource& source) {
  if (args.Value("--lost")) return ParseLostImageSource(args, source);
  const std::optional<std::string> drive = args.Value("--drive");
  // Asked for before the branches, so that --volume without --drive gets its own message.
  const std::optional<std::string> volume = args.Value("--volume");
  if (!drive) {
    if (volume) return "--volume goes with --drive N";
    if (args.Positional().size() != 1) return "name one drive (--drive N) or device to copy";
    source.path = args.Positional()[0];
    source.name = source.path;
    source.deviceName = BaseName(source.path);
    FileInfo info;
    // Windows' \\.\PhysicalDriveN and \\.\X: have no file facts; they are opened below.
    if (!IsDevicePath(source.path)) {
      if (std::int32_t rc = StatFollow(source.path, info); rc != kErrorSuccess) return source.path + ": " + SystemMessage(rc);
      if (info.kind == FileKind::kFolder) return source.path + " is a folder, not a disk, volume or image";
    }
    // Only the length is taken here. The sector range stays 0, 0, which has the copier read to the
    // end.
    if (std::int32_t rc = QueryFileSize(source.path, source.bytes); rc != kErrorSuccess) {
      return source.path + ": " + SystemMessage(rc);
    }
    return {};
  }
  if (!args.Positional().empty()) return "name either --drive N or a device, not both";
  unsigned long long number = 0;
  // The limit also keeps the cast to a signed 32-bit number below from changing the value.
  if (!ParseNumber(*drive, number) || number > 1000) return "--drive takes a drive number (see palisade-cli list)";
  const auto driveNumber = static_cast<std::int32_t>(number);
  if (ResolveDrive(driveNumber, source.path) != kErrorSuccess) {
    return "there is no drive " + *drive + " (see palisade-cli list)";
  }
  source.name = source.path;
  source.deviceName = BaseName(source.path);
  if (!volume) {
    if (std::int32_t rc = QueryDiskLength(driveNumber, source.bytes); rc != kErrorSuccess) {
      return source.path + ": " + SystemMessage(rc);
    }
    return {};
  }
  unsigned long long wanted = 0;
  if (!ParseNumber(*volume, wanted)) return "--volume takes the volume's number from palisade-cli list";
  VolumeEnumerator enumerator;
  (void)enumerator.EnumerateVolumes();
  // The result of the enumeration is not looked at: a drive that has no entry here ends in the
  // "has no volume" message at the bottom.
  const auto found = enumerator.Volumes().find(driveNumber);
  if (found != enumerator.Volumes().end()) {
    for (const VolumeInfo& info : found->second) {
      // Gaps and whole-drive items are passed over even when their number matches, because the
      // list shows a number for volumes only.
      if (info.numberOnDrive != wanted || info.kind != VolumeItemKind::kVolume) continue;
      source.firstSector = info.firstSector;
      source.sectorCount = info.sectorCount;
      // A volume of 204800 sectors of 512 bytes gives 104857600 bytes, the 100 MiB the destination
      // must have room for.
      source.bytes = info.sectorCount * info.bytesPerSector;
      // Only the name changes to the volume's. source.path stays the drive, since firstSector
      // counts from the start of the drive.
      source.name = info.deviceName.empty() ? source.path : info.deviceName;
      if (!info.deviceName.empty()) source.deviceName = info.deviceName;
      source.label = info.label;
      if (!info.label.empty()) source.name += " (" + info.label + ")";
      return {};
    }
  }
  return "drive " + *drive + " has no volume " + *volume + " (see palisade-cli list)";
}

// What OnProgress remembers between calls. It reaches the callback as the user pointer, so it must
// outlive CopyDeviceToImage.
struct Progress {
  ProgressBar* bar = nullptr;
  RateMeter rate;
  std::uint64_t lastDraw = 0;
  // No percentage equals -1, so the first call draws at once, even at 0 percent.
  std::int32_t lastPercent = -1;
};

// Uses the steady clock, so setting the system time cannot stall or hurry the redraws. Only
// differences between two values mean anything.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::int32_t OnProgress(void* user, std::int32_t percent, std::uint64_t sectorsDone, std::uint64_t totalSectors,
                        std::int32_t secondsLeft, std::uint64_t unreadable) {
  // Comes before the redraw limit, so that a stop is noticed at each call and not only when the
  // bar is due. The value comes back as the result of the copy, where RunImage recognises it.
  if (StopRequested()) return ScanCancelled;
  auto* progress = static_cast<Progress*>(user);
  // A redraw per 64 KiB piece would cost more than the copy: five a second, and at each percent.
  const std::uint64_t now = NowMs();
  // Both conditions must hold to skip: the same percent after 150 ms is not drawn, after 200 ms it
  // is, and a new percent is drawn right away.
  if (percent == progress->lastPercent && now - progress->lastDraw < 200) return 0;
  progress->lastDraw = now;
  progress->lastPercent = percent;
  progress->rate.Add(sectorsDone, totalSectors);
  const auto rate = progress->rate.Rate();
  // A negative secondsLeft is shown as no estimate yet. Figures that are absent are passed as
  // empty strings, so the others keep their places.
  progress->bar->Update(percent, {secondsLeft < 0 ? "estimating time left"
                                                  : TimeLeftText(static_cast<std::uint32_t>(secondsLeft)) + " left",
                                  unreadable != 0 ? std::to_string(unreadable) + " unreadable" : std::string(),
                                  rate ? SpeedText(*rate * 512) : std::string(),
                                  std::to_string(sectorsDone) + "/" + std::to_string(totalSectors) + " sectors"});
  return 0;
}

}  // namespace

int RunImage(int argc, char** argv) {
  // Only options that take a value are declared here; --json and --force are plain switches read
  // through Flag.
  ArgList args(argc, argv, {"--drive", "--volume", "--to", "--map", "--lost"});
  const bool json = args.Flag("--json");
  const bool force = args.Flag("--force");
  const std::optional<std::string> to = args.Value("--to");
  const std::optional<std::string> map = args.Value("--map");
  const bool drive = args.Value("--drive").has_value();
  ImageSource source;
  std::string problem = ParseImageSource(args, source);
  // Must follow ParseImageSource, which asks for --lost, --volume and others. Called earlier,
  // Problem() would report those as unknown.
  if (problem.empty()) problem = args.Problem();
  // From here on *to holds a path that is not empty, which the dereference and the back() call
  // below depend on.
  if (problem.empty() && (!to || to->empty())) problem = "say where the image goes with --to FILE.img";
  if (!problem.empty()) return UsageError("image", TerminalText(problem));
  // A folder gets the image under the name that says where it came from.
  std::string imagePath = *to;
  FileInfo toInfo;
  // A path that does not exist yet fails here and is taken as the name of the image file itself.
  if (StatFollow(imagePath, toInfo) == kErrorSuccess && toInfo.kind == FileKind::kFolder) {
    if (imagePath.back() != '/') imagePath += '/';
    // A device named by path is asked for its label only here: a failing card is read no more than needed.
    if (!drive && source.label.empty()) source.label = LabelOf(source.path);
    imagePath += ProposedImageName(source.deviceName, source.label, source.bytes);
  }
  // Derived only now, because a folder given with --to has just been turned into the full image
  // path.
  const std::string mapPath = map ? *map : DefaultMapPath(imagePath);

  // The destination checks come before anything is created.
  ImageSourceFacts sourceFacts;
  if (std::int32_t rc = DescribeImageSource(source.path, source.bytes, sourceFacts); rc != kErrorSuccess) {
    Fail(source.path + ": " + SystemMessage(rc));
    return 1;
  }
  // The map is checked as well as the image, since --map can put it on another volume, or on the
  // source itself.
  for (const std::string& path : {imagePath, mapPath}) {
    DestinationFacts destination;
    if (std::int32_t rc = DescribeDestination(path, destination); rc != kErrorSuccess) {
      Fail(path + ": " + SystemMessage(rc));
      return 1;
    }
    // Only the image is charged for room. With a 32 GiB source and an image that already takes 10
    // GiB, 22 GiB are needed; the min keeps the unsigned subtraction from wrapping when the file
    // takes more than the source.
    std::uint64_t needed = path == imagePath ? source.bytes : 0;
    // Going on with an image (or replacing one) needs only the room it does not take yet.
    if (path == imagePath) needed -= std::min(needed, AllocatedBytes(imagePath));
    const DestinationProblem check = CheckDestination(sourceFacts, destination, needed);
    if (check != DestinationProblem::kNone) {
      Fail(DestinationProblemText(check, sourceFacts, destination));
      return 1;
    }
  }

  ProgressBar bar(stderr, json);
  Progress progress;
  progress.bar = &bar;
  // Set up before the copy begins, so that an early Ctrl-C also ends it through OnProgress, with
  // the image and map kept.
  CatchInterrupt();
  ImageCopier copier;
  copier.callback = OnProgress;
  copier.mapPath = mapPath;
  copier.replaceExisting = force;
  // The range 0, 0 copies the whole path. What happened is read from copier.report afterwards,
  // whether the copy succeeded or not.
  const std::int32_t rc = CopyDeviceToImage(copier, source.path, source.firstSector, source.sectorCount, imagePath,
                                            &progress);
  bar.Finish();
  const ImageCopyReport& report = copier.report;
  const bool stopped = rc == ScanCancelled;
  const bool complete = rc == kErrorSuccess;
  // A stop is not an error, so its text stays empty. Otherwise the copier's own explanation goes
  // before the general system message.
  std::string error = complete || stopped ? std::string()
                                          : (report.problem.empty() ? SystemMessage(rc) : report.problem);
  // Replaces whatever text was chosen above, because this failure has two remedies the user can
  // pick from.
  if (rc == kErrorFileExists) error = imagePath + " exists: --force replaces it, or --map names its map to go on with it";
  // Read after the copy, and possibly still 0 when the copy failed early; the division below
  // guards against that.
  const std::uint32_t sectorBytes = copier.bytesPerSector;

  if (json) {
    JsonWriter out;
    out.BeginObject();
    out.Field("source", source.path).Field("image", imagePath).Field("map", report.mapPath);
    out.Field("first_sector", source.firstSector).Field("sector_bytes", sectorBytes);
    out.Field("bytes", report.totalBytes).Field("resumed", report.resumed);
    out.Field("complete", complete).Field("cancelled", stopped);
    out.Field("unreadable_sectors", report.unreadableSectors).Field("unreadable_bytes", report.unreadableBytes);
    out.Field("untried_bytes", report.untriedBytes);
    // The digest fields appear only when a hash was made, so a reader of the JSON must treat them
    // as optional.
    if (!report.sha256.empty()) {
      out.Field("sha256", report.sha256).Field("digest_file", report.digestPath);
      out.Field("digest_from_image", report.digestFromImage);
    }
    if (!error.empty()) out.Field("error", error);
    out.EndObject();
    std::printf("%s\n", out.Text().c_str());
  } else if (!error.empty() && !report.started) {
    Fail(error);  // nothing was written
    return 1;
  } else {
    // Reached once the copy has started, even if it then failed or was stopped; such an image is
    // announced as partial.
    std::printf("%s: %s from %s (%s sectors of %u bytes)%s\n", complete ? "image" : "partial image",
                TerminalText(imagePath).c_str(), TerminalText(source.name).c_str(),
                std::to_string(report.totalBytes / (sectorBytes == 0 ? 1 : sectorBytes)).c_str(), sectorBytes,
                report.resumed ? ", went on from its map" : "");
    if (report.unreadableSectors != 0) {
      std::printf("unreadable: %llu sector%s (%s), written as zeros and listed in %s\n",
                  static_cast<unsigned long long>(report.unreadableSectors), report.unreadableSectors == 1 ? "" : "s",
                  SizeText(report.unreadableBytes).c_str(),
                  TerminalText(report.mapPath).c_str());
    } else if (complete) {
      std::printf("unreadable: none\n");
    }
    // A resumed run can find nothing left to try. Saying so explains why it ended without reading
    // the source.
    if (report.resumed && report.readBytes == 0 && complete) {
      std::printf("every sector had been tried before: nothing was read\n");
    }
    if (!report.sha256.empty()) {
      std::printf("sha256: %s (in %s%s)\n", report.sha256.c_str(), TerminalText(report.digestPath).c_str(),
                  report.digestFromImage ? "; read back from the image, parts of which earlier runs wrote" : "");
    }
    if (stopped || !error.empty()) {
      // A stopped run has no error text, so only a real failure adds a line on stderr before the
      // advice on how to go on.
      if (!error.empty()) Fail(error);
      std::printf("%s left to read; the image and its map %s are kept: the same command goes on from there\n",
                  SizeText(report.untriedBytes).c_str(), TerminalText(report.mapPath).c_str());
    }
  }
  // Tested first because a stopped copy is not complete either and would otherwise exit with 1.
  if (stopped) return kExitStopped;
  if (!complete) return 1;
  return report.unreadableSectors != 0 ? kExitUnreadable : 0;
}

}  // namespace palisade::cli
