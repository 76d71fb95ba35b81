#include "session/scan_registry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/pass/professional_recovery.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/file.h"
#include "platform/user_folders.h"
#include "session/scan_pointers.h"
#include "shell/scan_folder_index.h"

namespace palisade::session {

namespace {

using Pointer = ScanPointer;

bool ParseWhole(const std::string& text, std::uint64_t& value) {
  // strtoull would accept leading spaces and a sign, so anything but digits is refused first. A
  // 20-digit number above the 64-bit range still gets here and is caught through errno.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = n;
  return true;
}

// Larger than any pointer file of real use: a bigger one is not read whole into memory.
constexpr std::size_t kMaxPointerFileBytes = 16u << 20;

std::vector<Pointer> ReadPointers() {
  FileHandle fd;
  FileInfo info;
  if (OpenForReading(ScanRegistry::PointerFilePath(), fd, true) != kErrorSuccess ||
      StatHandle(fd.Get(), info) != kErrorSuccess || info.kind != FileKind::kRegular) {
    return {};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    if (ReadSome(fd.Get(), buffer, sizeof buffer, got) != kErrorSuccess) break;
    if (got == 0 || text.size() + got > kMaxPointerFileBytes) break;
    text.append(buffer, got);
  }
  return ParseScanPointers(text);
}

std::int32_t WritePointers(const std::vector<Pointer>& pointers) {
  const std::string path = ScanRegistry::PointerFilePath();
  const std::string folder = ApplicationDataFolder();
  if (std::int32_t rc = CreateFolderTree(folder.substr(0, folder.size() - 1)); rc != kErrorSuccess) return rc;
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  const std::string text = EncodeScanPointers(pointers);
  FileHandle fd;
  const OpenOptions options{.access = FileAccess::kWrite, .create = true, .truncate = true, .noFollow = true, .mode = 0600};
  if (std::int32_t rc = OpenFile(temp, options, fd); rc != kErrorSuccess) return rc;
  std::int32_t rc = WriteAll(fd.Get(), text.data(), text.size());
  if (rc == kErrorSuccess) rc = fd.Close();
  if (rc == kErrorSuccess) rc = RenameReplacing(temp, path);
  if (rc != kErrorSuccess) {
    fd.Reset();
    (void)RemoveFile(temp);
  }
  return rc;
}

// The size and time of the image file a source reads: the image, or the disk's image a volume of
// it lies in; 0 for drives.
void ImageStamp(const Source& source, std::uint64_t& size, std::uint64_t& time) {
  size = time = 0;
  FileInfo info;
  const std::string& image = source.isImage ? source.imagePath : source.drivePath;
  if ((!source.isImage && !source.diskImage) || StatFollow(image, info) != kErrorSuccess) return;
  size = info.size;
  time = static_cast<std::uint64_t>(info.modified.seconds) * 1000000000ull + info.modified.nanoseconds;
}

// True when the image a pointer was saved for was rewritten since. A volume of a disk's image is
// stamped too; a pointer saved without a stamp for one (before they were stamped) is taken as it is.
bool Changed(const Source& source, const Pointer& p, std::uint64_t size, std::uint64_t time) {
  if (!source.isImage && !(source.diskImage && (p.imageSize != 0 || p.imageTime != 0))) return false;
  return size != p.imageSize || time != p.imageTime;
}

// The number of a scan folder path ("<base>/12/" -> 12); 0 when it is not one. A pointer naming a
// folder elsewhere (a damaged or planted file) is never used.
std::uint64_t FolderNumber(const std::string& folder) {
  const std::string base = ScanFolderIndex::Instance().BaseFolder() + "/";
  if (folder.rfind(base, 0) != 0) return 0;
  std::string rest = folder.substr(base.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::uint64_t n = 0;
  // Only digits may remain, so "<base>/12/../3/" gives 0. A folder numbered 0 cannot be told from
  // a refused path, so callers treat it as unusable.
  return ParseWhole(rest, n) ? n : 0;
}

std::uint64_t HighestFolderNumber() {
  std::uint64_t highest = 0;
  const std::string base = ScanFolderIndex::Instance().BaseFolder();
  std::vector<std::string> names;
  (void)ListFolder(base, names);
  for (const std::string& name : names) {
    std::uint64_t n = 0;
    if (ParseWhole(name, n) && n > highest) highest = n;
  }
  for (const Pointer& p : ReadPointers()) highest = std::max(highest, FolderNumber(p.folder));
  return highest;
}

std::optional<SavedScan> FindFast(const Source& source) {
  const std::string key = source.Key();
  for (const Pointer& p : ReadPointers()) {
    if (p.key != key) continue;
    std::uint64_t size = 0, time = 0;
    ImageStamp(source, size, time);
    if (Changed(source, p, size, time)) return std::nullopt;
    FileInfo info;
    if (FolderNumber(p.folder) == 0 || !ScanFolderIndex::Instance().IsInsideBaseFolder(p.folder) ||
        p.logName.find('/') != std::string::npos || StatFollow(p.folder + p.logName, info) != kErrorSuccess) {
      return std::nullopt;
    }
    SavedScan saved;
    saved.mode = ScanMode::kFast;
    saved.folder = p.folder;
    saved.logName = p.logName;
    saved.finished = true;
    return saved;
  }
  return std::nullopt;
}

std::optional<SavedScan> FindProfessional(const Source& source) {
  // The combined engine applies the index's own rules (image rewritten, card swapped ...).
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  MediumWindow window;
  std::int32_t rc = SourceWindow(source, window);
  if (rc == kErrorSuccess) {
    rc = source.known ? engine.OpenDeferred(window, source.volumeId, *source.known) : engine.Open(window, source.volumeId);
  }
  if (rc != kErrorSuccess || !engine.Resuming()) return std::nullopt;
  SavedScan saved;
  saved.mode = ScanMode::kProfessional;
  const ResumePosition& position = engine.SavedPosition();
  saved.finished = position.extentLength == 0;
  saved.sectorsDone = position.sectorsDone;
  saved.filesFound = position.filesFound;
  saved.sectorCount = engine.VolumeSectorCount();
  for (const IndexRecord& record : ScanFolderIndex::Instance().Records()) {
    if (record.position == position && record.volumeStart == source.firstSector) saved.folder = record.scanFolder;
  }
  return saved;
}

}  // namespace

std::optional<SavedScan> ScanRegistry::Find(const Source& source, ScanMode mode) {
  // A named local lives until the search returns, so it also covers the engine's opening of the
  // drive in FindProfessional.
  const DriveTableFor table(source);
  return mode == ScanMode::kFast ? FindFast(source) : FindProfessional(source);
}

std::string ScanRegistry::WhyNoFastScan(const Source& source) {
  const std::string key = source.Key();
  for (const Pointer& p : ReadPointers()) {
    if (p.key != key) continue;
    std::uint64_t size = 0, time = 0;
    ImageStamp(source, size, time);
    if (Changed(source, p, size, time)) {
      return source.displayName + " changed since it was scanned: scan it again";
    }
    return "the saved scan of " + source.displayName + " is gone: scan it again";
  }
  return "no scan of " + source.displayName + " yet: run palisade-cli scan --fast first";
}

std::int32_t ScanRegistry::RememberFastScan(const Source& source, const std::string& folder,
                                            const std::string& logName) {
  // Fast scans of other sources may remember theirs at the same moment: one at a time.
  const ScanFolderIndex::Transaction lock(ScanFolderIndex::Instance(), false);
  // The file is read after the lock is taken. Read earlier, a line added by another scan in
  // between would be lost when this list is written back.
  std::vector<Pointer> pointers = ReadPointers();
  Pointer fresh;
  fresh.key = source.Key();
  fresh.folder = folder;
  fresh.logName = logName;
  ImageStamp(source, fresh.imageSize, fresh.imageTime);
  // A key or name holding a tab or line break would break the file's lines.
  if (!Writable(fresh)) return kErrorInvalidName;
  bool replaced = false;
  // An existing line is replaced where it stands, and duplicates of the key are all overwritten,
  // so FindFast cannot meet an outdated one first.
  for (Pointer& p : pointers) {
    if (p.key == fresh.key) {
      p = fresh;
      replaced = true;
    }
  }
  if (!replaced) pointers.push_back(fresh);
  return WritePointers(pointers);
}

std::string ScanRegistry::NewFastScanFolder() {
  ScanFolderIndex& index = ScanFolderIndex::Instance();
  index.LoadIndex();
  // The index has to be loaded before its counter is compared. The larger number wins: a counter
  // of 5 with folder 9 in use becomes 9, while a counter of 12 stays, so it does not move back.
  index.SetScanCounter(std::max(index.ScanCounter(), HighestFolderNumber()));
  index.StartNewScanFolder();
  return index.GetScanFolder();
}

void ScanRegistry::RetireFolder(const std::string& folder) {
  // Whether a pointer still names the folder is not checked here, so the caller must settle that
  // first. The result of the deletion is ignored.
  if (FolderNumber(folder) != 0) (void)ScanFolderIndex::Instance().DeleteScanFolder(folder);
}

std::string ScanRegistry::PointerFilePath() { return ApplicationDataFolder() + "cli-scans"; }

}  // namespace palisade::session
