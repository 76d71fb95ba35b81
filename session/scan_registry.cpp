#include "session/scan_registry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/ntfs/professional_recovery.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"
#include "shell/scan_folder_index.h"

namespace palisade::session {

namespace {

using Pointer = ScanPointer;

// Far more than any number of sources a person scans.
constexpr std::size_t kLongestPointerFile = 16u << 20;

bool ParseWhole(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = n;
  return true;
}

std::vector<Pointer> ReadPointers() {
  std::string text;
  (void)ReadWholeFile(ScanRegistry::PointerFilePath(), text, kLongestPointerFile);
  return ParseScanPointers(text);
}

std::int32_t WritePointers(const std::vector<Pointer>& pointers) {
  const std::string path = ScanRegistry::PointerFilePath();
  const std::string folder = ApplicationDataFolder();
  if (std::int32_t rc = CreateFolderTree(folder.substr(0, folder.size() - 1)); rc != kErrorSuccess) return rc;
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << FormatScanPointers(pointers);
    out.flush();
    if (!out) {
      ::unlink(temp.c_str());
      return kErrorWriteFault;
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::int32_t rc = LastErrorCode();
    ::unlink(temp.c_str());
    return rc;
  }
  return kErrorSuccess;
}

void ImageStamp(const Source& source, std::uint64_t& size, std::uint64_t& time) {
  size = time = 0;
  struct stat st {};
  if (!source.isImage || ::stat(source.imagePath.c_str(), &st) != 0) return;
  size = static_cast<std::uint64_t>(st.st_size);
  time = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

// The number of a scan folder path ("<base>/12/" -> 12); 0 when it is not one. A pointer naming a
// folder elsewhere (a damaged or planted file) is never used.
std::uint64_t FolderNumber(const std::string& folder) {
  const std::string base = ScanFolderIndex::Instance().BaseFolder() + "/";
  if (folder.rfind(base, 0) != 0) return 0;
  std::string rest = folder.substr(base.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::uint64_t n = 0;
  return ParseWhole(rest, n) ? n : 0;
}

std::uint64_t HighestFolderNumber() {
  std::uint64_t highest = 0;
  const std::string base = ScanFolderIndex::Instance().BaseFolder();
  if (DIR* dir = ::opendir(base.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      std::uint64_t n = 0;
      if (ParseWhole(entry->d_name, n) && n > highest) highest = n;
    }
    ::closedir(dir);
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
    if (source.isImage && (size != p.imageSize || time != p.imageTime)) return std::nullopt;
    struct stat st {};
    if (FolderNumber(p.folder) == 0 || !ScanFolderIndex::Instance().IsInsideBaseFolder(p.folder) ||
        p.logName.find('/') != std::string::npos ||
        ::stat((p.folder + p.logName).c_str(), &st) != 0) {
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
  CProfessionalRecovery engine;
  const std::int32_t rc = source.isImage
                              ? engine.OpenImage(source.imagePath, source.volumeId)
                              : engine.OpenDisk(source.drive, source.firstSector, source.sectorCount, source.volumeId);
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

std::vector<ScanPointer> ParseScanPointers(std::string_view text) {
  std::vector<ScanPointer> pointers;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      fields.emplace_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    ScanPointer p;
    // A damaged line is dropped, the others stay.
    if (fields.size() != 5 || !ParseWhole(fields[3], p.imageSize) || !ParseWhole(fields[4], p.imageTime)) continue;
    p.key = fields[0];
    p.folder = fields[1];
    p.logName = fields[2];
    pointers.push_back(std::move(p));
  }
  return pointers;
}

std::string FormatScanPointers(const std::vector<ScanPointer>& pointers) {
  std::string text;
  for (const ScanPointer& p : pointers) {
    text += p.key + '\t' + p.folder + '\t' + p.logName + '\t' + std::to_string(p.imageSize) + '\t' +
            std::to_string(p.imageTime) + '\n';
  }
  return text;
}

std::optional<SavedScan> ScanRegistry::Find(const Source& source, ScanMode mode) {
  const DriveTableFor table(source);
  return mode == ScanMode::kFast ? FindFast(source) : FindProfessional(source);
}

std::string ScanRegistry::WhyNoFastScan(const Source& source) {
  const std::string key = source.Key();
  for (const Pointer& p : ReadPointers()) {
    if (p.key != key) continue;
    std::uint64_t size = 0, time = 0;
    ImageStamp(source, size, time);
    if (source.isImage && (size != p.imageSize || time != p.imageTime)) {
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
  std::vector<Pointer> pointers = ReadPointers();
  Pointer fresh;
  fresh.key = source.Key();
  fresh.folder = folder;
  fresh.logName = logName;
  ImageStamp(source, fresh.imageSize, fresh.imageTime);
  // A key or name holding a tab or line break would break the file's lines.
  for (const std::string* field : {&fresh.key, &fresh.folder, &fresh.logName}) {
    if (field->find_first_of("\t\n\r") != std::string::npos) return kErrorInvalidName;
  }
  bool replaced = false;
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
  index.SetScanCounter(std::max(index.ScanCounter(), HighestFolderNumber()));
  index.StartNewScanFolder();
  return index.GetScanFolder();
}

void ScanRegistry::RetireFolder(const std::string& folder) {
  if (FolderNumber(folder) != 0) (void)ScanFolderIndex::Instance().DeleteScanFolder(folder);
}

std::string ScanRegistry::PointerFilePath() { return ApplicationDataFolder() + "cli-scans"; }

}  // namespace palisade::session
