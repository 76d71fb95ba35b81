#pragma once
// The name an image is offered under: what the disk list shows of its source, so that a folder of
// images says which card each one was made from.

#include <cstdint>
#include <string>

namespace palisade {

// "sdb1 (CARD, 14.84 GB).img" for a volume with a label, "sdb1 (14.84 GB).img" without one, and
// the same for a whole disk by its device name. Characters a file name cannot hold ("/", NUL,
// control characters) become "_"; a name that would start with "." gets "_" before it.
[[nodiscard]] std::string ProposedImageName(const std::string& deviceName, const std::string& label,
                                            std::uint64_t bytes);

}  // namespace palisade
