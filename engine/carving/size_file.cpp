#include "engine/carving/size_file.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/carving/forward_scan.h"
#include "engine/carving/walk_source.h"

namespace palisade::carving {

namespace {

// Carved files are taken to be contiguous: a structure whose stated sizes run over a unit that
// starts another file or holds file-system structures (a file cut short or overwritten, its
// sizes still in its header) would swallow what lies there. The length rule decides instead. A
// header where the walk found a block of the file's own (ownStarts, sorted) is the file's.
bool OnlyItsOwnUnits(CarveContext& ctx, std::uint64_t length, const std::vector<std::uint64_t>& ownStarts) {
  const std::uint64_t unit = ctx.unitSize;
  if (unit == 0 || length <= unit) return true;
  const std::uint64_t first = ctx.startUnit;
  const std::uint64_t span = (length + unit - 1) / unit * unit;
  bool own = true;
  for (std::uint64_t from = 0; own;) {  // from: the offset of the unit the scan goes on after
    ctx.startUnit = first + from / unit;
    ctx.cursor = ctx.startUnit;
    ForwardScan scan(ctx, span - from - unit);
    while (scan.NextBlock()) {
    }
    if (!scan.MetAHeader()) break;
    from += scan.Length();
    own = std::binary_search(ownStarts.begin(), ownStarts.end(), from);
  }
  ctx.startUnit = first;
  return own && ctx.lastCallbackResult == 0;
}

}  // namespace

bool SizedAlone(FileTypeId type) { return type != kTypeTs && type != kTypeMts && type != NoType; }

SizeResult SizeFile(CarveContext& ctx, const SignatureRow& row, const std::uint8_t* unit, std::uint32_t byteCount) {
  using Outcome = SizeResult::Outcome;
  const std::uint64_t startUnit = ctx.startUnit;
  std::optional<std::uint64_t> length;
  if (row.format->walk != nullptr) {
    WalkSource source(ctx, startUnit, row.format->walkLimit);
    const Walk walk = row.format->walk(source);
    if (ctx.lastCallbackResult == ScanCancelled) return {Outcome::kCancelled, 0};
    if (walk.outcome == Walk::Outcome::kJunk) {
      ++ctx.rejectedAtStart;
      return {Outcome::kJunk, 0};
    }
    if (walk.outcome == Walk::Outcome::kEnd) {
      std::vector<std::uint64_t> ownStarts = source.OwnStarts();
      std::sort(ownStarts.begin(), ownStarts.end());
      if (row.format->holdsFiles || OnlyItsOwnUnits(ctx, walk.length, ownStarts)) length = walk.length;
    }
    if (ctx.lastCallbackResult == ScanCancelled) return {Outcome::kCancelled, 0};
    ctx.cursor = startUnit;
  }
  if (!length) {
    // Executables have no rule to fall back on: one whose sections cannot be followed is not carved.
    if (row.format->findLength == nullptr) return {Outcome::kNoLength, 0};
    length = row.format->findLength(ctx, unit, byteCount);
  }
  if (ctx.lastCallbackResult == ScanCancelled) return {Outcome::kCancelled, 0};
  if (!length) return {Outcome::kNoLength, 0};
  return {Outcome::kLength, *length};
}

}  // namespace palisade::carving
