#pragma once
// The man pages palisade-cli(1) and palisade(1) in roff, made from the help table (help.h), so that
// `help` and `man` say the same. The build writes them with the hidden `palisade-cli help --man`.

#include <cstdio>
#include <string_view>

namespace palisade::cli {

// page: "palisade-cli" or "palisade". False for any other name.
bool PrintManPage(std::FILE* out, std::string_view page);

}  // namespace palisade::cli
