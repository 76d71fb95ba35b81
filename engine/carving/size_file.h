#pragma once
// Sizing one recognised file: its format's structure walk first, then its length rule. The carver
// runs it on the pass's thread, the read-ahead's workers on the files their windows start.

#include <cstdint>

#include "engine/carving/carve_types.h"
#include "engine/carving/signature_table.h"

namespace palisade::carving {

struct SizeResult {
  using Outcome = SizeOutcome;
  Outcome outcome = Outcome::kNoLength;
  std::uint64_t length = 0;
};

// Whether a carved file's type may be sized away from the pass: its sizing reads nothing the pass
// keeps (the transport streams' extents and flags do).
[[nodiscard]] bool SizedAlone(FileTypeId type);

// The length of the file of `row`'s type that starts at ctx.startUnit with `unit` (its first
// unit's bytes); the context's stream flags are those the carver sizes that type with. A walk
// that fails at once counts as rejected (ctx.rejectedAtStart) and gives kJunk; a stop from the
// progress callback gives kCancelled.
[[nodiscard]] SizeResult SizeFile(CarveContext& ctx, const SignatureRow& row, const std::uint8_t* unit,
                                  std::uint32_t byteCount);

}  // namespace palisade::carving
