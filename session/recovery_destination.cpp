#include "session/recovery_destination.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/file_category.h"
#include "engine/found_file_record.h"
#include "platform/error_codes.h"
#include "storage/name_rules.h"
#include "platform/file_io.h"
#if defined(_WIN32)
#include "storage/windows_devices.h"
#else
#include "platform/fuse_daemons.h"
#endif

namespace palisade {

namespace {

constexpr std::size_t kLongestMountTable = 64u << 20;

bool Exists(const std::string& path) { return PathExists(path); }

#if !defined(_WIN32)
// "maj:min" of a block device, from its sysfs entry; the whole disk's when it is a partition.
std::string WholeDiskOf(dev_t device) {
  const std::string link = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char resolved[PATH_MAX];
  if (::realpath(link.c_str(), resolved) == nullptr) return {};
  std::string dir = resolved;
  if (::access((dir + "/partition").c_str(), F_OK) == 0) dir = dir.substr(0, dir.find_last_of('/'));
  return ReadFirstLine(dir + "/dev");
}

// True when path names the same file as `target` (same device and inode, so any spelling matches).
bool IsSameFile(const std::string& path, const struct stat& target) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

// The image file behind a loop device or a partition of one; empty for other devices.
std::string LoopBackingFile(dev_t device) {
  const std::string disk = WholeDiskOf(device);
  if (disk.empty()) return {};
  return ReadFirstLine("/sys/dev/block/" + disk + "/loop/backing_file");
}

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const std::string digits = field.substr(i + 1, 3);
    if (field[i] == '\\' && digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
      out += static_cast<char>(std::stoi(digits, nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

struct MountEntry {
  std::string type;    // "vfat", "fuseblk", "fuse.fusefat" ...
  std::string source;  // what it was made from, as mountinfo names it
};

// The mount with device number `device`. FUSE mounts have a device number of their own and name
// here what their daemon chose: the image or device (ntfs-3g), or only themselves (fusefat).
MountEntry MountOf(dev_t device) {
  const std::string id = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string table;
  (void)ReadWholeFile("/proc/self/mountinfo", table, kLongestMountTable);
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string mountId, parentId, deviceId;
    fields >> mountId >> parentId >> deviceId;
    const std::size_t separator = line.find(" - ");
    if (deviceId != id || separator == std::string::npos) continue;
    std::istringstream tail(line.substr(separator + 3));
    MountEntry entry;
    tail >> entry.type >> entry.source;
    entry.source = UnescapeMountField(entry.source);
    return entry;
  }
  return {};
}
#endif

// How many counted names Create tries before it gives up on a folder.
constexpr unsigned kMaxCountedNames = 1'000'000;

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// How much of path is its root: "/" on POSIX; "C:\", "\\server\share\" or "\\?\C:\" on
// Windows; 0 for a relative path.
std::size_t RootLength(const std::string& path) {
#ifdef _WIN32
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  std::size_t at = 0;
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
      separator(path[3])) {
    at = 4;  // a long-path or device prefix; what follows is a drive or UNC\server\share
  }
  if (path.size() >= at + 2 && path[at + 1] == ':') {
    return path.size() > at + 2 && separator(path[at + 2]) ? at + 3 : at + 2;
  }
  if (at == 0 && path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    // \\server\share\: both names belong to the root
    std::size_t end = path.find_first_of(kSeparators, 2);
    if (end != std::string::npos) end = path.find_first_of(kSeparators, end + 1);
    return end == std::string::npos ? path.size() : end + 1;
  }
  return !path.empty() && separator(path[0]) ? 1 : 0;
#else
  return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

// "stem(n)ext", the stem shortened at a character boundary when the whole would not fit one
// component.
std::string CountedName(const std::string& name, unsigned n) {
  const std::size_t dot = name.find_last_of('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string counter = "(" + std::to_string(n) + ")";
  std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  const std::size_t room = kMaxComponentBytes > counter.size() + extension.size()
                               ? kMaxComponentBytes - counter.size() - extension.size()
                               : 0;
  if (stem.size() > room) stem = CutAtCharacterBoundary(stem, room);
  return std::string(stem) + counter + extension;
}

}  // namespace

std::string UniquePath(const std::string& path) {
  if (!Exists(path)) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  const std::size_t extStart = dot != std::string::npos && dot >= nameStart ? dot : path.size();
  const std::string stem = path.substr(0, extStart);
  const std::string extension = path.substr(extStart);
  for (unsigned long long n = 1;; ++n) {
    std::string candidate = stem + "(" + std::to_string(n) + ")" + extension;
    if (!Exists(candidate)) return candidate;
  }
}

std::string TrimDestination(std::string_view destination) {
  std::string out(destination);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

NameRules DestinationNameRules(std::string_view destination) {
  return FolderTakesWindowsNames(std::string(destination)) ? NameRules::kWindows : NativeNameRules();
}

std::string FolderDestination(std::string_view destination, std::string_view folderPath, std::string_view name) {
  std::string root = TrimDestination(destination);
  const NameRules rules = DestinationNameRules(root);
  if (root != "/") root += "/";
  return UniquePath(root + SafeFolderPath(folderPath, rules) + SafeFileName(name, rules));
}

std::string CategoryDestination(std::string_view destination, std::string_view name) {
  std::string root = TrimDestination(destination);
  const NameRules rules = DestinationNameRules(root);
  if (root != "/") root += "/";
  return UniquePath(root + std::string(CategoryFolderName(CategoryOfName(name))) + "/" + SafeFileName(name, rules));
}

std::int32_t CreateDestinationFolders(const std::string& path) { return MakeFolders(path); }

std::int32_t PrepareDestination(const std::string& destination, std::string& resolved) {
  resolved.clear();
  if (destination.empty()) return kErrorInvalidParameter;
  if (const std::int32_t rc = CreateDestinationFolders(destination); rc != kErrorSuccess) return rc;
  return ResolvePath(destination, resolved);
}

std::int32_t OpenRecoveryFolder(const std::string& path, FolderHandle& folder) {
  if (path.empty()) return kErrorInvalidParameter;
  FolderHandle current;
  const std::size_t rootLength = RootLength(path);
  if (const std::int32_t rc = OpenFolder(rootLength == 0 ? "." : path.substr(0, rootLength), current);
      rc != kErrorSuccess) {
    return rc;
  }
  std::size_t start = rootLength;
  while (start < path.size()) {
    std::size_t end = path.find_first_of(kSeparators, start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Targets are built from the resolved destination and safe names: a ".." is nobody's folder.
    if (part == "..") return kErrorInvalidName;
    FolderHandle next;
    if (const std::int32_t rc = OpenFolderIn(current, part, true, kRecoveredFolderMode, next); rc != kErrorSuccess) {
      return rc;
    }
    current = std::move(next);
  }
  folder = std::move(current);
  return kErrorSuccess;
}

std::int32_t RecoveredFile::Create(const std::string& target) {
  m_file.Reset();
  m_folder.Reset();
  m_name.clear();
  m_path.clear();
  const std::size_t slash = target.find_last_of(kSeparators);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return kErrorInvalidName;
  const std::string folderPath = slash == std::string::npos ? std::string(".")
                                 : slash + 1 == RootLength(target) ? target.substr(0, slash + 1)
                                                                   : target.substr(0, slash);
  FolderHandle folder;
  if (const std::int32_t rc = OpenRecoveryFolder(folderPath, folder); rc != kErrorSuccess) return rc;
  for (unsigned n = 0; n <= kMaxCountedNames; ++n) {
    std::string candidate = n == 0 ? name : CountedName(name, n);
    FileHandle file;
    if (const std::int32_t rc = CreateNewFileIn(folder, candidate, kRecoveredFileMode, file); rc != kErrorSuccess) {
      if (rc == kErrorFileExists || rc == kErrorAlreadyExists) continue;
      return rc;
    }
    m_path = slash == std::string::npos ? candidate : target.substr(0, slash + 1) + candidate;
    m_name = std::move(candidate);
    m_folder = std::move(folder);
    m_file = std::move(file);
    return kErrorSuccess;
  }
  return kErrorFileExists;
}

std::int32_t RecoveredFile::Close() {
  return m_file.Close();
}

std::int32_t RecoveredFile::SetTimes(const FileTimes& times) const {
  if (!m_folder.Valid() || m_name.empty()) return kErrorInvalidHandle;
  return SetFileTimesIn(m_folder, m_name, times);
}

void RecoveredFile::Remove() {
  m_file.Reset();
  if (m_folder.Valid() && !m_name.empty()) (void)RemoveIn(m_folder, m_name, false);
  m_name.clear();
}

#if defined(_WIN32)
// Windows mounts no image file by itself, so only a drive or volume source can hold the
// destination: when the destination's volume lies on the same physical drive.
bool DestinationOnSource(const std::string& source, const std::string& destination) {
  if (!IsWindowsDevicePath(source)) return false;
  const std::string sourceDisk = WholeDiskOfPath(source);
  if (sourceDisk.empty()) return false;
  std::string probe = destination.empty() ? "." : destination;
  // The nearest existing folder tells the volume.
  while (!PathExists(probe)) {
    const std::size_t slash = probe.find_last_of(kSeparators);
    if (slash == std::string::npos || slash < RootLength(probe)) return false;
    probe = probe.substr(0, slash);
  }
  return WholeDiskOfPath(probe) == sourceDisk;
}
#else
bool DestinationOnSource(const std::string& source, const std::string& destination) {
  struct stat src {};
  if (::stat(source.c_str(), &src) != 0 || !(S_ISBLK(src.st_mode) || S_ISREG(src.st_mode))) return false;
  std::string probe = destination.empty() ? "." : destination;
  struct stat dst {};
  while (::stat(probe.c_str(), &dst) != 0) {
    const std::size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos) probe = ".";
    else if (slash == 0) probe = "/";
    else probe = probe.substr(0, slash);
    if (::stat(probe.c_str(), &dst) == 0) break;
    if (probe == "." || probe == "/") return false;
  }
  const MountEntry mount = MountOf(dst.st_dev);
  const std::string& mountSource = mount.source;
  // A FUSE file system whose daemon reads the source writes into it, whatever the mount table says.
  if (mount.type.rfind("fuse", 0) == 0 && FuseDaemonHolds(src)) return true;
  struct stat mounted {};
  const bool fromDevice = !mountSource.empty() && ::stat(mountSource.c_str(), &mounted) == 0 && S_ISBLK(mounted.st_mode);
  // An image is written through when the destination lies in its own mount, made directly (FUSE)
  // or through a loop device, mounted itself or named as the mount's source.
  if (S_ISREG(src.st_mode)) {
    return IsSameFile(mountSource, src) || IsSameFile(LoopBackingFile(dst.st_dev), src) ||
           (fromDevice && IsSameFile(LoopBackingFile(mounted.st_rdev), src));
  }
  if (fromDevice && mounted.st_rdev == src.st_rdev) return true;
  if (dst.st_dev == src.st_rdev) return true;
  const std::string sourceDisk = WholeDiskOf(src.st_rdev);
  const std::string sourceSelf = std::to_string(major(src.st_rdev)) + ":" + std::to_string(minor(src.st_rdev));
  // The source is a whole disk and the destination lies on one of its partitions.
  return !sourceDisk.empty() && sourceDisk == sourceSelf && WholeDiskOf(dst.st_dev) == sourceDisk;
}

#endif

}  // namespace palisade
