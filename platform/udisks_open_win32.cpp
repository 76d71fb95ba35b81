#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/udisks_open.h"

namespace palisade {

// Windows has no udisks2: a drive is read with the rights of the process, which an administrator's
// command prompt has.
std::int32_t OpenThroughUdisks(const std::string&, UdisksPrompt, UniqueFd&, std::string& message) {
  message = "Windows reads drives only for an administrator";
  return kErrorNotSupported;
}

std::string NoPermissionAdvice(const std::string& devicePath) {
  return "Reading " + devicePath + " needs administrator rights: run palisade-cli from a command prompt opened "
         "with \"Run as administrator\".";
}

std::int32_t OpenSourceReadOnly(const std::string& path, UdisksPrompt, UniqueFd& fd) { return OpenForReading(path, fd); }

}  // namespace palisade
