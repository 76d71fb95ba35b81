#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <string_view>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/mount_table.h"
#include "storage/name_rules.h"
#include "storage/partition_reader.h"

namespace palisade {

namespace {

// statfs f_type of the kernel's drivers (linux/magic.h, and fs/ntfs3 for its own).
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;
constexpr long kNtfs3Magic = 0x7366746e;
constexpr long kFuseMagic = 0x65735546;

// FUSE daemons that serve a Windows file system, by the subtype they give their mounts.
bool WindowsFuseSubtype(std::string_view type) {
  for (const std::string_view known : {"fuse.fusefat", "fuse.exfat", "fuse.exfat-fuse", "fuse.ntfs-3g",
                                       "fuse.lowntfs-3g", "fuse.ntfs"}) {
    if (type == known) return true;
  }
  return false;
}

// A FUSE mount says little of itself: ntfs-3g names only "fuse" or "fuseblk" and its source, so
// the source's first sectors tell.
bool FuseServesWindowsFileSystem(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  const MountEntry* mount = nullptr;
  const std::vector<MountEntry> table = ReadMountTable();
  for (const MountEntry& entry : table) {
    if (entry.devNumber == device) mount = &entry;  // the last one is the one on top
  }
  if (mount == nullptr) return false;
  if (WindowsFuseSubtype(mount->fileSystem)) return true;
  if ((mount->fileSystem != "fuse" && mount->fileSystem != "fuseblk") || mount->source.empty() ||
      mount->source[0] != '/') {
    return false;
  }
  FileHandle source;
  FileSystemFacts facts;
  if (OpenForReading(mount->source, source) != kErrorSuccess ||
      ReadFileSystemFacts(source.Get(), 0, 0, facts) != kErrorSuccess) {
    return false;
  }
  return facts.name == "NTFS" || facts.name == "EXFAT" || facts.name.starts_with("FAT");
}

}  // namespace

bool FolderTakesWindowsNames(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  if (type == kFuseMagic) return FuseServesWindowsFileSystem(folder);
  return type == kMsdosMagic || type == kExfatMagic || type == kNtfsMagic || type == kNtfs3Magic;
}

}  // namespace palisade
