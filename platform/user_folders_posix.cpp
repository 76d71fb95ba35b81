/*
 * Finds the per-user folders from the environment, with the password database and then /tmp
 * standing in for an unusable $HOME, and creates folder trees one level at a time.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error_codes.h"
#include "platform/user_folders.h"

namespace palisade {

namespace {

// $<variable> when it is an absolute path, else the home folder followed by fallback.
std::string XdgFolder(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  // A relative or empty value is passed over as if the variable were unset.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string base;
  if (home != nullptr && home[0] == '/') {
    base = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    base = pw->pw_dir;
  } else {
    base = "/tmp";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + fallback;
}

}  // namespace

std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

int CreateFolderTree(const std::string& path) {
  if (path.empty()) return kErrorInvalidParameter;
  std::string prefix;
  std::size_t pos = 0;
  // For "/a/b" the prefixes are "", "/a" and "/a/b"; the empty one is skipped.
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    prefix = path.substr(0, next);
    // An existing entry is accepted here even if it is a plain file; the stat after the loop
    // settles whether the path is a folder.
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return LastErrorCode();
    pos = next + 1;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastErrorCode();
  return S_ISDIR(st.st_mode) ? kErrorSuccess : kErrorPathNotFound;
}

}  // namespace palisade
