#pragma once
// The user's own file types for the carver: "<user config>/palisade/signatures.txt" (the format
// is described in engine/carving/user_signatures.h), read once when a program starts.

#include <string>
#include <string_view>
#include <vector>

namespace palisade::shell {

[[nodiscard]] std::string UserSignaturesPath();

// Reads the signatures file and hands its types to the carver. The file's problems come back,
// each as "<path> line N: what is wrong" (a missing file has none); good lines count all the same.
[[nodiscard]] std::vector<std::string> LoadUserSignatures();

// The choices the file-type page offers for the user's types: one for each type in use, named by
// its extension, in the file's order (none without a signatures file).
[[nodiscard]] std::vector<std::string> UserTypeChoices();

// The choice a found file of this name belongs to (its type's extension), or "" when the name is
// not of one of the user's types.
[[nodiscard]] std::string UserTypeChoiceOf(std::string_view fileName);

}  // namespace palisade::shell
