/*
 * Sets and removes variables of the running process and tells whether it has administrator rights,
 * with one set of functions for Windows and one for POSIX.
 */
#include "platform/environment.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace palisade {

#if defined(_WIN32)

void SetEnvironment(const std::string& name, const std::string& value) { (void)_putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the variable on Windows.
void UnsetEnvironment(const std::string& name) { (void)_putenv_s(name.c_str(), ""); }

// Failure to open or query the process token counts as no rights.
bool HasAdministratorRights() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != 0 && elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

#else

// The 1 replaces a value already set; an empty value keeps the variable, set to nothing.
void SetEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

bool HasAdministratorRights() { return ::geteuid() == 0; }

#endif

}  // namespace palisade
