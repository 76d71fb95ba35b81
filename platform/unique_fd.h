#pragma once
// The older name of FileHandle (platform/file.h), kept for code that still spells it so.

#include "platform/file.h"

namespace palisade {

using UniqueFd = FileHandle;

}  // namespace palisade
