// A signatures file is written by hand: whatever it holds, reading it must give types within
// their bounds or name the line.

#include <cstdint>
#include <string_view>

#include "engine/carving/signature_table.h"
#include "engine/carving/user_signatures.h"

using namespace palisade::carving;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const UserSignatureFile file = ParseUserSignatures(text);
  if (file.signatures.size() > kMostUserTypes) __builtin_trap();
  for (const UserSignature& sig : file.signatures) {
    if (sig.header.size() < 2 || sig.offset + sig.header.size() > 512 || sig.maxSize == 0 || sig.extension.empty())
      __builtin_trap();
    if (FindRowByExtension(sig.extension) != nullptr) __builtin_trap();  // never a built-in type's
  }
  for (const SignatureFileProblem& problem : file.problems)
    if (problem.message.empty() || problem.line == 0) __builtin_trap();
  return 0;
}
