#pragma once
// The process's environment and rights, on each system.

#include <string>

namespace palisade {

// Sets or removes an environment variable of this process (setenv; _putenv_s on Windows).
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// True for root on POSIX, for an elevated process on Windows: the rights that read drives.
[[nodiscard]] bool HasAdministratorRights();

}  // namespace palisade
