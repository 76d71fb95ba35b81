#pragma once
// The user's own file types for the carver: "<user config>/palisade/signatures.txt" (the format
// is described in engine/carving/user_signatures.h), read once when a program starts.

#include <string>
#include <vector>

namespace palisade::shell {

[[nodiscard]] std::string UserSignaturesPath();

// Reads the signatures file and hands its types to the carver. The file's problems come back,
// each as "<path> line N: what is wrong" (a missing file has none); good lines count all the same.
[[nodiscard]] std::vector<std::string> LoadUserSignatures();

}  // namespace palisade::shell
