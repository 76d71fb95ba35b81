#pragma once
// Where the program's own files live: config.ini and Languages/ are installed beside the executable
// in a build tree, and under <prefix>/share/palisade/ once installed.

#include <string>

namespace palisade::shell {

// The folder of the running executable, ending in "/". Computed once and kept.
[[nodiscard]] const std::string& GetProgramFolder();

// The folder that holds config.ini and Languages/: the program folder when config.ini is there,
// else the installed data folder (<prefix>/share/palisade/). Ends in "/".
[[nodiscard]] const std::string& GetProgramDataFolder();

}  // namespace palisade::shell
