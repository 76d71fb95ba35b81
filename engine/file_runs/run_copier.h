#pragma once
// The one copy of a found file's data: its runs read from the medium in large sequential pieces
// into a sink, which is told with every piece where on the medium it was read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/file_runs/file_runs.h"
#include "storage/disk_reader.h"

namespace palisade {

// Takes a file's bytes as the copier gives them, in file order.
class RunSink {
 public:
  virtual ~RunSink() = default;
  // The next bytes of the file; `from` says where on the medium they were read (empty for zeros
  // and for bytes kept in the record). 0, or a code that ends the copy.
  [[nodiscard]] virtual std::int32_t Take(std::span<const std::uint8_t> bytes, std::span<const ByteRun> from) = 0;
  // After each piece, the share of the bytes asked for given so far; nonzero stops the copy, which
  // answers it.
  [[nodiscard]] virtual std::int32_t Progress(std::int32_t /*percent*/) { return 0; }
  // The copy stopped at fileOffset: the run there needs decoding and nothing here decodes it.
  virtual void Undecoded(std::uint64_t /*fileOffset*/) {}
};

// The largest read the copier makes at once.
inline constexpr std::size_t kRunPieceBytes = 1u << 20;
// After a read fault the piece is read again in steps of this many bytes, up to the bad one.
inline constexpr std::size_t kFaultStepBytes = 512;

// Gives sink the first `limit` bytes of the file `runs` describes, reading medium; zeros from the
// runs' zeroFrom on. Answers 0 when they were given (or the runs ended and their shortCode is 0),
// the runs' shortCode when they end before limit, the read's code after a fault (every readable
// step before it given), EOF as a read fault, kErrorNotSupported at a compression unit the runs
// have no decoder for (sink.Undecoded told), the decoder's code when a unit did not decode (the
// copy still goes on to the end, that unit's rest as zeros), or the sink's nonzero answer.
[[nodiscard]] std::int32_t CopyRuns(ByteSource& medium, const FileRuns& runs, std::uint64_t limit, RunSink& sink);

}  // namespace palisade
