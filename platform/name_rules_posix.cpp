#include <sys/vfs.h>

#include "platform/name_rules.h"

namespace palisade {

namespace {

// statfs f_type of the kernel's drivers (linux/magic.h, and fs/ntfs3 for its own).
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;
constexpr long kNtfs3Magic = 0x7366746e;

}  // namespace

bool FolderTakesWindowsNames(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type == kMsdosMagic || type == kExfatMagic || type == kNtfsMagic || type == kNtfs3Magic;
}

}  // namespace palisade
