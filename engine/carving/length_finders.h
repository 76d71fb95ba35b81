#pragma once
// Length finders: given a carved file's first unit, how many bytes the file has. Header fields
// where the format states its size, end markers searched in the units that follow, or else the
// next unit that starts another file or holds file-system structures, up to a per-type limit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/carving/carve_types.h"

namespace palisade::carving {

using LengthFinder = std::uint64_t (*)(CarveContext& ctx, const std::uint8_t* first, std::size_t count);

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// One byte short of 128 MiB: the cap of the OLE2 and ZIP-package estimates.
inline constexpr std::uint64_t kOfficeLimit = 134217727;

// Offers each unit of a block to every recogniser and to the file-system metadata test, moving
// the cursor one unit per unit. At the first unit claimed, adds the units before it to length and
// answers true. The MPEG variant does not stop at MPEG stream headers (program streams repeat
// their pack and system headers).
[[nodiscard]] bool ScanForNextHeader(CarveContext& ctx, std::size_t blockBytes, const std::uint8_t* block,
                                     std::uint64_t& length, bool mpegVariant = false);

// The offset just after the first occurrence of marker in range that ends on a unit boundary or
// is followed by zeros to the end of its unit. With retry the search goes on after an occurrence
// that does not qualify; without it there is then no end.
[[nodiscard]] std::optional<std::size_t> FindMarkerEnd(std::span<const std::uint8_t> range, std::string_view marker,
                                                       bool retry, std::uint32_t unitSize);

// The compound file's length from its FAT, or 0 when the header fails its checks.
[[nodiscard]] std::uint64_t EstimateOleLength(CarveContext& ctx, const std::uint8_t* header, std::size_t count);

// Empties the list of carved transport-stream extents (before a scan's sector pass).
void ClearTsExtents(CarveContext& ctx);

// Header fields.
std::uint64_t FindBmpLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindRiffAviLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindRiffWaveLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindSwfLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindAsfLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindCabinetLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindIconLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindTrueTypeLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindOle2Length(CarveContext& ctx, const std::uint8_t* first, std::size_t count);

// End markers and structures.
std::uint64_t FindJpegLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindGifLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindPngLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindMpegStreamLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindRealMediaLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindIsoMediaLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindId3v2Length(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindMidiLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindMonkeysAudioLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindPdfLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindZipPackageLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindZipLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t Find7ZipLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindRarLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindTransportStreamLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
// Text: to its first byte that is not text (recognise_text.cpp).
std::uint64_t FindTextLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);

// Formats without end marker: up to the next header, within the limit.
std::uint64_t FindLengthUpTo128MiB(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindLengthUpTo256MiB(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindLengthUpTo2GiB(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindLengthUpTo4GiB(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindLengthUpTo6GiB(CarveContext& ctx, const std::uint8_t* first, std::size_t count);
std::uint64_t FindLengthUpTo64GiB(CarveContext& ctx, const std::uint8_t* first, std::size_t count);

}  // namespace palisade::carving
