#include "session/recovered_name.h"

#include "session/recovery_destination.h"

namespace palisade::session {

std::string RecoveredName(std::string_view foundName, NameRules rules) {
  std::string name(foundName);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // ESC, BEL, CR, LF ... would act on a terminal that lists the folder; "/" would make a folder.
    if (byte < 0x20 || byte == 0x7F || c == '/') c = '_';
  }
  return SafeFileName(name, rules);
}

}  // namespace palisade::session
