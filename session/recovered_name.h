#pragma once
// The name a found file gets on the destination: the found name with every byte a terminal or a
// shell would act on made harmless. Control characters (below 0x20, and 0x7F) and "/" become "_";
// the other rules of SafeFileName (".", "..", empty, too long, and the Windows rules when asked)
// follow.

#include <string>
#include <string_view>

#include "engine/found_name.h"

namespace palisade::session {

[[nodiscard]] std::string RecoveredName(std::string_view foundName, NameRules rules = NativeNameRules());

}  // namespace palisade::session
