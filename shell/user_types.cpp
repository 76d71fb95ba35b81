#include "shell/user_types.h"

#include "engine/carving/user_signatures.h"
#include "platform/user_folders.h"

namespace palisade::shell {

std::string UserSignaturesPath() { return UserConfigFolder() + "/palisade/signatures.txt"; }

std::vector<std::string> LoadUserSignatures() {
  const std::string path = UserSignaturesPath();
  carving::UserSignatureFile file = carving::ReadUserSignatures(path);
  std::vector<std::string> problems;
  for (const carving::SignatureFileProblem& problem : file.problems)
    problems.push_back(path + (problem.line != 0 ? " line " + std::to_string(problem.line) : std::string()) + ": " +
                       problem.message);
  carving::UseUserSignatures(std::move(file.signatures));
  return problems;
}

}  // namespace palisade::shell
