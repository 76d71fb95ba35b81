/*
 * Looks through /proc for a process that has both /dev/fuse and the given file among its open
 * descriptors. The outer function walks the numeric process folders and hands each fd folder to
 * the inner check, which stops early once both are seen. Anything that cannot be opened or
 * examined counts as no match.
 */
#include "platform/fuse_daemons.h"

#include <dirent.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <string>

namespace palisade {

namespace {

// /dev/fuse is character device 10:229 wherever it is reached from.
bool IsFuseDevice(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 10 && minor(st.st_rdev) == 229;
}

bool IsFile(const struct stat& st, const struct stat& file) {
  // Block devices are compared by the device they stand for, since two nodes in different places
  // can name the same disk.
  if (S_ISBLK(file.st_mode)) return S_ISBLK(st.st_mode) && st.st_rdev == file.st_rdev;
  return S_ISREG(st.st_mode) && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// Whether the process's open files hold /dev/fuse and `file`.
bool ProcessHolds(const std::string& fdFolder, const struct stat& file) {
  DIR* fds = ::opendir(fdFolder.c_str());
  if (fds == nullptr) return false;
  bool fuse = false, held = false;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    // stat follows the /proc link to the open file itself; a descriptor closed meanwhile just
    // fails and is skipped.
    if (::stat((fdFolder + "/" + entry->d_name).c_str(), &st) != 0) continue;
    fuse = fuse || IsFuseDevice(st);
    held = held || IsFile(st, file);
    if (fuse && held) break;
  }
  ::closedir(fds);
  return fuse && held;
}

}  // namespace

bool FuseDaemonHolds(const struct stat& file) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(processes)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    if ((found = ProcessHolds(std::string("/proc/") + entry->d_name + "/fd", file))) break;
  }
  ::closedir(processes);
  return found;
}

}  // namespace palisade
