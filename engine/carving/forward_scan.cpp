/*
 * Walks the units after a carved file's first one, block by block, until another file's start,
 * file-system structures, a failed read, a stop by the progress callback or the limit. NextBlock
 * takes its bytes from the reader's memory or the scratch buffer, has ScanForNextHeader test them
 * unit by unit, and trims the block at a hit. Both depend on the context's cursor, which must
 * stand on the unit before the block. FindMarkerEnd keeps no state and works on whatever range it
 * is given.
 */
#include "engine/carving/forward_scan.h"

#include <algorithm>

#include "engine/carving/length_finders.h"
#include "engine/carving/matches_extension.h"
#include "engine/carving/signature_table.h"

namespace palisade::carving {

// The first unit counts as part of the file from the start. The limit rounds down to whole units:
// 134217727 bytes in 512-byte units allow 262143 more.
ForwardScan::ForwardScan(CarveContext& ctx, std::uint64_t limitBytes, bool mpegVariant)
    : m_ctx(ctx),
      m_mpegVariant(mpegVariant),
      m_length(ctx.unitSize),
      m_bytesBeforeBlock(ctx.unitSize),
      m_unitsLeft(ctx.unitSize == 0 ? 0 : limitBytes / ctx.unitSize) {}

bool ForwardScan::NextBlock() {
  if (m_stopped) return false;
  // A block is counted only on the call after it was handed out, so Length() leaves it out while
  // the caller examines it.
  if (m_haveBlock) {
    m_length += m_blockBytes;
    m_bytesBeforeBlock += m_blockBytes;
    m_unitsDone += m_blockUnits;
    m_unitsLeft -= m_blockUnits;
    m_haveBlock = false;
  }
  if (m_unitsLeft == 0 || m_ctx.reader == nullptr || m_ctx.scratch == nullptr || m_ctx.unitSize == 0 ||
      m_ctx.unitSize > kScratchBytes)
    return false;

  const std::uint64_t first = m_ctx.startUnit + 1 + m_unitsDone;
  // A file may end in the device's last partial block: read the units that remain, not a whole
  // block that the reader would refuse.
  const std::uint64_t onDevice = m_ctx.reader->totalSectors > first ? m_ctx.reader->totalSectors - first : 0;
  const std::uint64_t want = std::min<std::uint64_t>({kScratchBytes / m_ctx.unitSize, m_unitsLeft, onDevice});
  if (want == 0) return false;
  const auto units = static_cast<std::uint32_t>(want);
  // Units the reader already holds are scanned where they lie; others are read into the scratch.
  const std::span<const std::uint8_t> held = ViewUnits(m_ctx, first, units);
  if (held.size() == static_cast<std::size_t>(units) * m_ctx.unitSize) {
    m_block = held.data();
  } else {
    m_block = m_ctx.scratch;
    // The block before is already counted and this one is not yet pending, so a failed read leaves
    // Length() at the last good block.
    if (!ReadUnits(m_ctx, first, units, m_ctx.scratch)) return false;
  }

  if (m_ctx.progress != nullptr) {
    const std::uint64_t position = m_ctx.unitsDone + m_unitsDone + units;
    const std::uint64_t percent = m_ctx.totalUnits == 0 ? 0 : position * 100 / m_ctx.totalUnits;
    const std::int32_t rc = m_ctx.progress(m_ctx.user, static_cast<std::int32_t>(percent + 10), m_ctx.scale,
                                           m_ctx.secondsLeft, position, m_ctx.totalUnits, m_ctx.filesFound, 0);
    if (rc != 0) {
      m_ctx.lastCallbackResult = rc;
      return false;
    }
  }

  std::uint64_t before = m_length;
  m_blockBytes = static_cast<std::size_t>(units) * m_ctx.unitSize;
  m_blockUnits = units;
  if (ScanForNextHeader(m_ctx, m_blockBytes, m_block, before, m_mpegVariant)) {
    // End rules see only the units before the next file: a marker beyond it is that file's.
    m_stopped = true;
    // With 512-byte units and a hit at index 3, the block shrinks to 1536 bytes and the length
    // grows by as much at once. A hit at index 0 leaves an empty block.
    m_blockBytes = static_cast<std::size_t>(before - m_length);
    m_length = before;
  }
  m_haveBlock = !m_stopped;
  // True even after a hit, so that the caller can still search the trimmed block; the next call
  // answers false.
  return true;
}

bool ScanForNextHeader(CarveContext& ctx, std::size_t blockBytes, const std::uint8_t* block, std::uint64_t& length,
                       bool mpegVariant) {
  const std::size_t unit = ctx.unitSize;
  if (unit == 0 || block == nullptr) return false;
  // Units already known to start nothing and hold no structure are passed over untested: the
  // tests would say the same of them.
  const std::size_t units = blockBytes / unit;
  const std::span<const std::uint8_t> known =
      ctx.knownUnits != nullptr && units != 0 ? ctx.knownUnits->Flags(ctx.cursor + 1, static_cast<std::uint32_t>(units))
                                              : std::span<const std::uint8_t>{};
  for (std::size_t i = 0; i * unit + unit <= blockBytes; ++i) {
    const std::uint8_t* bytes = block + i * unit;
    // Moved before any test or skip, so the cursor names the unit under test and rests on the
    // claimed one after a hit.
    ++ctx.cursor;
    if (!known.empty() && known[i] == 0) continue;
    ctx.seekingEnd = true;
    const Recognition found = RecogniseUnit(ctx, bytes, unit, true);
    ctx.seekingEnd = false;
    // An MPEG header passed over here still leaves its unit to the metadata test below.
    const bool header = found.type != NoType && !(mpegVariant && found.type == kTypeMpeg);
    if (header || IsFileSystemMetadataUnit(bytes, static_cast<std::uint32_t>(unit))) {
      length += static_cast<std::uint64_t>(i) * unit;
      return true;
    }
  }
  return false;
}

std::optional<std::size_t> FindMarkerEnd(std::span<const std::uint8_t> range, std::string_view marker, bool retry,
                                         std::uint32_t unitSize) {
  if (marker.empty() || unitSize == 0) return std::nullopt;
  std::size_t from = 0;
  while (true) {
    const std::size_t hit = FindBytes(range.data(), range.size(), marker, from);
    if (hit == kNotFound) return std::nullopt;
    const std::size_t end = hit + marker.size();
    // Unit ends are counted from the start of the range, which must therefore lie on a unit
    // boundary. With 512-byte units a marker ending at 700 needs zeros up to 1024; one ending at
    // 1024 has nothing left to check and qualifies.
    const std::size_t unitEnd = std::min(range.size(), (end + unitSize - 1) / unitSize * unitSize);
    const bool qualifies = std::all_of(range.begin() + static_cast<std::ptrdiff_t>(end),
                                       range.begin() + static_cast<std::ptrdiff_t>(unitEnd),
                                       [](std::uint8_t b) { return b == 0; });
    if (qualifies) return end;
    if (!retry) return std::nullopt;
    // One byte on, not past the marker, so that an overlapping occurrence is not missed.
    from = hit + 1;
  }
}

}  // namespace palisade::carving
