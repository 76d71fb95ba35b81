#pragma once
// The name an image is offered under: what the disk list shows of its source and the day it was
// made, so that a folder of images says which card each one came from, in a plain file name (no
// spaces, nothing a shell must quote).

#include <cstdint>
#include <string>

namespace palisade {

// "sdb1-CARD-2027-01-04.img" for a volume with a label, "sdb-2027-01-04.img" without one,
// "card_fat32-2027-01-04.img" for an image file card_fat32.img, "card-p1-2027-01-04.img" for
// its volume card.img:p1. date is "YYYY-MM-DD". Characters other than letters, digits, "_", "-"
// and "." become "_"; a name that would start with "." or "-" gets "_" before it.
[[nodiscard]] std::string ImageNameOn(const std::string& deviceName, const std::string& label, const std::string& date);

// ImageNameOn with today's local date. The size is no longer part of the name; it stays in the
// signature for the callers that pass it.
[[nodiscard]] std::string ProposedImageName(const std::string& deviceName, const std::string& label,
                                            std::uint64_t bytes);

}  // namespace palisade
