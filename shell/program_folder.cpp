/*
 * Finds the folder of the running executable and, starting from it, the folder that holds
 * config.ini. Both answers are computed on the first call and kept in function-local statics, so a
 * config.ini added later is not noticed.
 */
#include "shell/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#ifndef PALISADE_DATA_DIR
#define PALISADE_DATA_DIR "/usr/local/share/palisade/"
#endif

namespace palisade::shell {
namespace {

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "./";
  // readlink writes no terminator, so the string is built from the returned length.
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const std::string& GetProgramFolder() {
  static const std::string folder = ExecutableFolder();
  return folder;
}

const std::string& GetProgramDataFolder() {
  static const std::string folder = [] {
    if (IsFile(GetProgramFolder() + "config.ini")) return GetProgramFolder();
    std::string installed = PALISADE_DATA_DIR;
    if (installed.empty() || installed.back() != '/') installed += '/';
    // When config.ini is in neither place the program folder is returned, so callers can get a
    // folder without it.
    return IsFile(installed + "config.ini") ? installed : GetProgramFolder();
  }();
  return folder;
}

}  // namespace palisade::shell
