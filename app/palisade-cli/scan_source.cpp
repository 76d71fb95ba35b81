/*
 * Turns command-line words into a ScanSource, makes the engine for it, and keeps a small
 * tab-separated file that ties each source to the folder and log of its last fast scan.
 * ParseSource fills the source, whose Key then identifies it in that file: SaveScanPointer writes
 * the entry and ReopenFastScan looks it up. Folder numbers come from the shared ScanFolderIndex,
 * whose counter must be set before a scan folder is started or a saved log is opened. Functions
 * returning a string give an empty one on success and a message otherwise.
 */
#include "app/palisade-cli/scan_source.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/fs_detection.h"
#include "platform/error_codes.h"
#include "platform/user_folders.h"
#include "shell/scan_folder_index.h"
#include "storage/disk_reader.h"
#include "storage/drive_table.h"
#include "storage/volume_enumerator.h"

namespace palisade::cli {

namespace {

// Reads the whole pointer file into memory. A file that cannot be opened gives an empty list, the
// same as having no scans yet. Lines dropped here also vanish from the file at the next
// SaveScanPointer, since that writes back what this returned.
std::vector<ScanPointer> ReadPointers() {
  std::vector<ScanPointer> pointers;
  std::ifstream in(ScanPointerPath());
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    ScanPointer p;
    std::string size, time;
    if (!std::getline(fields, p.key, '\t') || !std::getline(fields, p.folder, '\t') ||
        !std::getline(fields, p.logName, '\t') || !std::getline(fields, size, '\t') || !std::getline(fields, time)) {
      continue;  // a damaged line is dropped, the others stay
    }
    unsigned long long a = 0, b = 0;
    if (!ParseNumber(size, a) || !ParseNumber(time, b)) continue;
    p.imageSize = a;
    p.imageTime = b;
    pointers.push_back(p);
  }
  return pointers;
}

// Replaces the pointer file as a whole: the list goes to a temporary file beside it, which is then
// renamed over the old one. The rename is atomic within one file system, so a reader sees either
// the old list or the new one, and a failed write leaves the old list in place.
std::int32_t WritePointers(const std::vector<ScanPointer>& pointers) {
  const std::string path = ScanPointerPath();
  // ApplicationDataFolder is used with its closing separator elsewhere, as in ScanPointerPath; the
  // last character is cut off here to pass the bare folder path.
  if (std::int32_t rc = CreateFolderTree(ApplicationDataFolder().substr(0, ApplicationDataFolder().size() - 1));
      rc != kErrorSuccess) {
    return rc;
  }
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const ScanPointer& p : pointers) {
      out << p.key << '\t' << p.folder << '\t' << p.logName << '\t' << p.imageSize << '\t' << p.imageTime << '\n';
    }
    out.flush();
    // Checked after the flush, so that a failed open and an error in writing buffered data both
    // show before the rename.
    if (!out) return kErrorWriteFault;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return LastErrorCode();
  return kErrorSuccess;
}

// Size and modification time in nanoseconds, so 2 s and 5 ns become 2000000005. Both stay 0 for a
// drive source or when stat fails.
void ImageStamp(const ScanSource& source, std::uint64_t& size, std::uint64_t& time) {
  size = time = 0;
  struct stat st {};
  if (!source.isImage || ::stat(source.imagePath.c_str(), &st) != 0) return;
  size = static_cast<std::uint64_t>(st.st_size);
  time = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

// The number of a scan folder path ("<base>/12/" -> 12), 0 when it is not one.
std::uint64_t FolderNumber(const std::string& folder) {
  const std::string base = ScanFolderIndex::Instance().BaseFolder() + "/";
  if (folder.rfind(base, 0) != 0) return 0;
  // What follows the base must be a number once one closing slash is gone, so a path to something
  // deeper inside a scan folder gives 0.
  std::string rest = folder.substr(base.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  unsigned long long n = 0;
  return ParseNumber(rest, n) ? n : 0;
}

// Looks at the folders on disk and also at the saved pointers, so a number still named by a
// pointer counts even when its folder has been deleted. With folders 3 and 7 on disk and a pointer
// to 9, the result is 9.
std::uint64_t HighestFolderNumber() {
  std::uint64_t highest = 0;
  const std::string base = ScanFolderIndex::Instance().BaseFolder();
  if (DIR* dir = ::opendir(base.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      unsigned long long n = 0;
      if (ParseNumber(entry->d_name, n) && n > highest) highest = n;
    }
    ::closedir(dir);
  }
  for (const ScanPointer& p : ReadPointers()) highest = std::max(highest, FolderNumber(p.folder));
  return highest;
}

// Fills the source from a drive number and an optional volume number. Without a volume number, a
// single volume is taken by itself, several give a message listing the choices, and none means the
// whole drive from sector 0.
std::string ParseDrive(ArgList& args, const std::string& driveText, ScanSource& source,
                       const std::optional<std::string>& volumeText) {
  unsigned long long drive = 0;
  if (!ParseNumber(driveText, drive) || drive > 1000) return "--drive takes a drive number (see palisade-cli list)";
  source.isImage = false;
  source.drive = static_cast<std::int32_t>(drive);
  std::string drivePath;
  if (std::int32_t rc = ResolveDrive(source.drive, drivePath); rc != kErrorSuccess) {
    return "there is no drive " + driveText + " (see palisade-cli list)";
  }
  VolumeEnumerator enumerator;
  (void)enumerator.EnumerateVolumes();
  std::vector<VolumeInfo> volumes;
  if (const auto found = enumerator.Volumes().find(source.drive); found != enumerator.Volumes().end()) {
    for (const VolumeInfo& info : found->second) {
      // Items of other kinds are left out, so they neither count as a choice nor prevent a lone
      // volume from being picked.
      if (info.kind == VolumeItemKind::kVolume) volumes.push_back(info);
    }
  }
  (void)args;
  // Set before the volume is chosen because ParseSource relies on it: an empty drivePath after a
  // failure means the drive itself was not resolved, while a filled one means the trouble was with
  // its volumes.
  source.drivePath = drivePath;
  source.arguments = "--drive " + driveText;
  const VolumeInfo* chosen = nullptr;
  if (volumeText) {
    unsigned long long number = 0;
    if (!ParseNumber(*volumeText, number)) return "--volume takes the volume's number from palisade-cli list";
    for (const VolumeInfo& info : volumes) {
      if (info.letter == number) chosen = &info;
    }
    if (chosen == nullptr) return "drive " + driveText + " has no volume " + *volumeText + " (see palisade-cli list)";
  } else if (volumes.size() == 1) {
    chosen = &volumes.front();
  } else if (volumes.empty()) {
    // No volume recognised: the whole drive, which may still hold a file system.
    std::uint64_t bytes = 0;
    (void)QueryDiskLength(source.drive, bytes);
    source.firstSector = 0;
    source.sectorCount = bytes / kDefaultSectorBytes;
    source.devicePath = drivePath;
    source.displayName = drivePath;
    return {};
  } else {
    std::string choices;
    for (const VolumeInfo& info : volumes) choices += " " + std::to_string(info.letter) + " (" + info.deviceName + ")";
    return "drive " + driveText + " holds several volumes; choose one with --volume:" + choices;
  }
  source.firstSector = chosen->firstSector;
  source.sectorCount = chosen->sectorCount;
  source.volumeId = chosen->letter;
  if (volumeText) source.arguments += " --volume " + *volumeText;
  // A volume path containing a colon is not used as the path to read; the drive's own path stands
  // in for it.
  source.devicePath = chosen->volumePath.find(':') == std::string::npos ? chosen->volumePath : drivePath;
  source.displayName = chosen->deviceName.empty() ? drivePath : chosen->deviceName;
  return {};
}

}  // namespace

// The sector range is part of a drive's key, so two volumes of one drive keep separate scans, and
// a volume whose start or length changes no longer matches its old entry.
std::string ScanSource::Key() const {
  if (isImage) return "image:" + imagePath;
  return "drive:" + drivePath + ":" + std::to_string(firstSector) + ":" + std::to_string(sectorCount);
}

// Tries --drive first, then the first positional word. An image is first filled in as a plain
// file, and that version stands on the early successful returns below; it is replaced only when a
// volume inside the image is chosen.
std::string ParseSource(ArgList& args, ScanSource& source, std::size_t& positionalUsed) {
  positionalUsed = 0;
  const std::optional<std::string> volume = args.Value("--volume");
  if (const std::optional<std::string> drive = args.Value("--drive")) return ParseDrive(args, *drive, source, volume);
  if (args.Positional().empty()) return "name an image file or --drive N";
  const std::string& word = args.Positional().front();
  positionalUsed = 1;
  struct stat st {};
  if (::stat(word.c_str(), &st) != 0) return word + ": " + SystemMessage(LastErrorCode());
  if (S_ISDIR(st.st_mode)) return word + ": is a folder, not an image file";
  char resolved[PATH_MAX];
  source.isImage = true;
  // The resolved path goes into Key, so the same image named by a relative path or through a
  // symbolic link finds the same saved scan. The word as typed is the fallback and is kept for
  // messages.
  source.imagePath = ::realpath(word.c_str(), resolved) != nullptr ? resolved : word;
  source.devicePath = source.imagePath;
  source.displayName = word;
  source.arguments = word;
  std::vector<std::uint8_t> bytes;
  const bool bareVolume = ReadDetectionBytesFromImage(source.imagePath, bytes) == kErrorSuccess &&
                          DetectVolumeKind(bytes) != VolumeKind::kUnrecognised;
  // Without --volume, a file that starts with a recognised volume, or anything that is not a
  // regular file, is read directly with no search for partitions.
  if (!volume && (bareVolume || !S_ISREG(st.st_mode))) return {};
  // A whole disk's image: its volumes are found as a drive's are.
  ::setenv(kDrivesVariable, source.imagePath.c_str(), 1);
  ScanSource asDrive;
  // Drive 0 is the image just placed in the drives variable, so the volume rules of ParseDrive
  // apply to it unchanged.
  const std::string problem = ParseDrive(args, "0", asDrive, volume);
  if (!problem.empty()) {
    if (!volume && asDrive.drivePath.empty()) return {};
    std::string text = problem;
    const std::string prefix = "drive 0";
    // The user named a file, not a drive, so "drive 0 holds several volumes" becomes "disk.img
    // holds several volumes".
    if (text.rfind(prefix, 0) == 0) text = word + text.substr(prefix.size());
    return text;
  }
  if (!volume && asDrive.firstSector == 0) return {};  // nothing but the whole file: read it as it is
  asDrive.displayName = word + (volume ? " volume " + *volume : std::string(" (its volume)"));
  asDrive.arguments = word + (volume ? " --volume " + *volume : std::string());
  source = asDrive;
  return {};
}

// Reads the detection bytes before asking for an engine, so that an unreadable source is reported
// apart from an unsupported one. The detected kind does not decide whether an engine is requested;
// it only picks the message when none comes back.
std::unique_ptr<IFileRecoveryParse> MakeScanEngine(const ScanSource& source, bool professional, std::string& error) {
  std::vector<std::uint8_t> bytes;
  const std::int32_t rc = source.isImage ? ReadDetectionBytesFromImage(source.imagePath, bytes)
                                         : ReadDetectionBytesFromDisk(source.drive, source.firstSector, bytes);
  if (rc != kErrorSuccess) {
    error = source.displayName + ": ";
    if (rc == kErrorInvalidParameter || rc == kErrorReadFault) error += "too short to hold a volume, or unreadable";
    else if (rc == kErrorAccessDenied && ::geteuid() != 0) error += SystemMessage(rc) + " (reading drives needs root: sudo)";
    else error += SystemMessage(rc);
    return nullptr;
  }
  const VolumeKind kind = DetectVolumeKind(bytes);
  std::unique_ptr<IFileRecoveryParse> engine =
      source.isImage ? CreateEngineForImage(source.imagePath, source.volumeId, professional)
                     : CreateEngineForDisk(source.drive, source.firstSector, source.sectorCount, source.volumeId, professional);
  if (engine == nullptr) {
    if (kind == VolumeKind::kUnrecognised) {
      error = source.displayName + ": no FAT or NTFS file system found on it";
    } else {
      error = source.displayName + ": a " + std::string(VolumeKindName(kind)) + " volume; " +
              (professional ? "the professional scan is not available in this build" : "no fast scan for it in this build");
    }
  }
  return engine;
}

std::string ScanPointerPath() { return ApplicationDataFolder() + "cli-scans"; }

std::optional<ScanPointer> FindScanPointer(const ScanSource& source) {
  const std::string key = source.Key();
  for (const ScanPointer& p : ReadPointers()) {
    if (p.key == key) return p;
  }
  return std::nullopt;
}

// Reads the list, replaces the entry with the same key or appends a new one, and writes everything
// back. The image's stamp is taken now, at saving, and is what ImageChangedSince later compares
// with.
std::int32_t SaveScanPointer(const ScanSource& source, const std::string& folder, const std::string& logName) {
  std::vector<ScanPointer> pointers = ReadPointers();
  ScanPointer fresh;
  fresh.key = source.Key();
  fresh.folder = folder;
  fresh.logName = logName;
  ImageStamp(source, fresh.imageSize, fresh.imageTime);
  bool replaced = false;
  for (ScanPointer& p : pointers) {
    if (p.key == fresh.key) {
      p = fresh;
      replaced = true;
    }
  }
  if (!replaced) pointers.push_back(fresh);
  return WritePointers(pointers);
}

bool ImageChangedSince(const ScanSource& source, const ScanPointer& pointer) {
  if (!source.isImage) return false;
  std::uint64_t size = 0, time = 0;
  ImageStamp(source, size, time);
  return size != pointer.imageSize || time != pointer.imageTime;
}

std::string PrepareFastScanFolder() {
  ScanFolderIndex& index = ScanFolderIndex::Instance();
  // The counter is raised, never lowered, before the new folder is started: with the counter at 3
  // and the highest known number 9, it becomes 9.
  index.SetScanCounter(std::max(index.ScanCounter(), HighestFolderNumber()));
  index.StartNewScanFolder();
  return index.GetScanFolder();
}

void RetireScanFolder(const std::string& folder) {
  // FolderNumber gives 0 for a path outside the base folder, which keeps a damaged or foreign path
  // from the pointer file from being deleted.
  if (FolderNumber(folder) != 0) (void)ScanFolderIndex::Instance().DeleteScanFolder(folder);
}

// Checks from cheap to costly: a pointer exists, the image still has its saved stamp, and the log
// file is there. Only then is a fast engine made and the shared index moved to the saved folder,
// so an earlier failure leaves the index's counter as it was.
std::unique_ptr<IFileRecoveryParse> ReopenFastScan(const ScanSource& source, std::string& error) {
  const std::optional<ScanPointer> pointer = FindScanPointer(source);
  if (!pointer) {
    error = "no scan of " + source.displayName + " yet: run palisade-cli scan first";
    return nullptr;
  }
  if (ImageChangedSince(source, *pointer)) {
    error = source.displayName + " changed since it was scanned: scan it again";
    return nullptr;
  }
  const std::uint64_t number = FolderNumber(pointer->folder);
  struct stat st {};
  if (number == 0 || ::stat((pointer->folder + pointer->logName).c_str(), &st) != 0) {
    error = "the saved scan of " + source.displayName + " is gone: scan it again";
    return nullptr;
  }
  std::unique_ptr<IFileRecoveryParse> engine = MakeScanEngine(source, false, error);
  if (engine == nullptr) return nullptr;
  // The store opens its log in the index's current folder: point it at the saved scan's.
  ScanFolderIndex::Instance().SetScanCounter(number);
  // Passing the log's name opens that log; a new scan passes nullptr instead.
  if (std::int32_t rc = engine->Scan(pointer->logName.c_str()); rc != kErrorSuccess) {
    error = "cannot open the saved scan of " + source.displayName + ": " + SystemMessage(rc);
    return nullptr;
  }
  return engine;
}

}  // namespace palisade::cli
