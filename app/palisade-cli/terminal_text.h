#pragma once

#include <string>
#include <string_view>

namespace palisade::cli {

// Text for a terminal: names come off the medium and may hold control characters (an ESC starts a
// terminal command), so C0 controls, DEL and the C1 controls U+0080..U+009F become "?".
[[nodiscard]] std::string TerminalText(std::string_view text);

}  // namespace palisade::cli
