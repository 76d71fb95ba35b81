#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/error_codes.h"
#include "platform/user_folders.h"
#include "platform/win32_text.h"

namespace palisade {

namespace {

bool IsAbsolute(const char* path) {
  if (path == nullptr) return false;
  const std::string_view p(path);
  const bool drive = p.size() >= 3 && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
  const bool unc = p.size() >= 2 && (p[0] == '/' || p[0] == '\\') && (p[1] == '/' || p[1] == '\\');
  return drive || unc;
}

// The known folder, in "/" form without a trailing one; "" when Windows does not give it.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)) && path != nullptr) {
    folder = WithForwardSlashes(Narrow(path));
  }
  CoTaskMemFree(path);
  while (folder.size() > 3 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The XDG variable, when a test or a portable setup sets it to an absolute path, else the known
// folder; the temporary folder as the last resort.
std::string UserFolder(const char* variable, REFKNOWNFOLDERID id) {
  if (const char* set = std::getenv(variable); IsAbsolute(set)) return WithForwardSlashes(set);
  std::string folder = KnownFolder(id);
  if (!folder.empty()) return folder;
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  folder = n > 0 && n <= MAX_PATH ? WithForwardSlashes(Narrow(std::wstring_view(temp, n))) : "C:/";
  while (folder.size() > 3 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

// Scans are large and belong to this machine: LocalAppData, not the roaming profile.
std::string UserDataFolder() { return UserFolder("XDG_DATA_HOME", FOLDERID_LocalAppData); }

std::string UserConfigFolder() { return UserFolder("XDG_CONFIG_HOME", FOLDERID_RoamingAppData); }

int CreateFolderTree(const std::string& path) {
  if (path.empty()) return kErrorInvalidParameter;
  // Each prefix ending before a separator, the drive ("C:") and the UNC server part skipped.
  for (std::size_t pos = 0; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/' && path[pos] != '\\') continue;
    const std::string prefix = path.substr(0, pos);
    if (prefix.empty() || (prefix.size() == 2 && prefix[1] == ':') || prefix == "/" || prefix == "\\\\") continue;
    if (CreateDirectoryW(Wide(prefix).c_str(), nullptr) == 0) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return static_cast<int>(error);
    }
  }
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kErrorSuccess : kErrorPathNotFound;
}

}  // namespace palisade
