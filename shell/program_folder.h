#pragma once
// Where the program's own files live: config.ini and Languages/ are copied beside the executable
// in a build tree, and installed under <prefix>/share/palisade/, found from the executable's own
// place (<exe>/../share/palisade/) so that a package staged or moved under another prefix works.

#include <string>
#include <vector>

namespace palisade::shell {

// The folder of the running executable, ending in "/". Computed once and kept.
[[nodiscard]] const std::string& GetProgramFolder();

// The folders tried for config.ini and Languages/, in order: the program folder, then
// <program folder>/../share/palisade/, then the data folder compiled in. Each ends in "/".
[[nodiscard]] std::vector<std::string> ProgramDataCandidates(const std::string& programFolder);

// The first candidate that holds config.ini and the language file it names as default, or ""
// when none does.
[[nodiscard]] std::string FindProgramDataFolder(const std::vector<std::string>& candidates);

// The folder that holds config.ini and Languages/ (FindProgramDataFolder over the candidates of
// this executable), or the program folder when none has them. Computed once. Ends in "/".
[[nodiscard]] const std::string& GetProgramDataFolder();

// "" when the program's texts were found; otherwise a message for the user naming the folders
// looked in.
[[nodiscard]] std::string ProgramTextsProblem();

}  // namespace palisade::shell
