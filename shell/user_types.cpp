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

std::vector<std::string> UserTypeChoices() {
  std::vector<std::string> choices;
  for (const carving::UserSignature& signature : carving::UserSignatures()) choices.push_back(signature.extension);
  return choices;
}

std::string UserTypeChoiceOf(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == fileName.size()) return {};
  std::string extension(fileName.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const carving::UserSignature& signature : carving::UserSignatures()) {
    if (signature.extension == extension) return extension;
  }
  return {};
}

}  // namespace palisade::shell
