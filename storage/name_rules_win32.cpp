#include "storage/name_rules.h"

namespace palisade {

// Every Windows file system is reached through the Win32 name rules.
bool FolderTakesWindowsNames(const std::string&) { return true; }

}  // namespace palisade
