#pragma once
// The name a found file gets on the destination: the found name with every byte a terminal or a
// shell would act on made harmless. Control characters (below 0x20, and 0x7F) and "/" become "_";
// the other rules of SafeFileName (".", "..", empty, too long) follow.

#include <string>
#include <string_view>

namespace palisade::session {

[[nodiscard]] std::string RecoveredName(std::string_view foundName);

}  // namespace palisade::session
