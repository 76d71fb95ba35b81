#pragma once
// What probe shows of an exFAT volume: its geometry from the boot region.

#include <cstdint>
#include <span>

#include "app/palisade-cli/json_writer.h"

namespace palisade::cli {

// The "exfat" object of probe --json.
void WriteExFatGeometry(JsonWriter& out, std::span<const std::uint8_t> first16KiB);
// The same as text lines.
void PrintExFatGeometry(std::span<const std::uint8_t> first16KiB);

}  // namespace palisade::cli
