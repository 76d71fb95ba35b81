#pragma once
// Putting a carved file back together from the pieces a file system scattered it in. A format
// joins by a follower: something that reads the file on across its pieces as its own structure
// says (a JPEG's entropy-coded data, MCU by MCU) and tells where it ends or where it stops making
// sense (the break). The search then looks for the cluster that continues the file among those
// after the break, in order (the next piece lies a gap after the first, as a camera fills the
// holes a card's deleted files left), and keeps the first one the follower reads on from to the
// file's own end. Cluster boundaries are the only places a piece can start or stop.

#include <cstdint>

#include "engine/carving/reassembly/pieces.h"

namespace palisade::carving::reassembly {

struct Followed {
  enum class Step : std::uint8_t {
    kEnd,      // the file ends at `at` (its length), all of it read soundly
    kBroken,   // it stopped making sense: some byte before `at` is not the file's
    kStopped,  // read soundly up to `at`, the offset it was asked to stop at
  };
  Step step = Step::kBroken;
  std::uint64_t at = 0;
};

// One format's reading of a file, with checkpoints to go back to.
class Follower {
 public:
  virtual ~Follower() = default;
  // Back to the start of the file (the first piece as far as it was read): false when the file's
  // own headers cannot be read, so nothing can be followed.
  [[nodiscard]] virtual bool Start(const Pieces& pieces) = 0;
  // Back to the last checkpoint whose bytes all lie before file offset `upTo`, forgetting those
  // after it: false when there is none.
  [[nodiscard]] virtual bool Rewind(std::uint64_t upTo) = 0;
  // Reads on from where it stands over `pieces`, to the end, a break, or file offset `stopAt`.
  // Checkpoints are kept at least every `spacing` bytes (Start's caller sets it).
  [[nodiscard]] virtual Followed Run(const Pieces& pieces, std::uint64_t stopAt) = 0;
  // A cheap look at a candidate cluster's first bytes: false when it cannot continue the file (it
  // starts another file of the format, or is blank).
  [[nodiscard]] virtual bool MayContinue(std::span<const std::uint8_t> first) const = 0;
  // The bytes of the medium a whole file of the format that starts at `offset` holds (0: none
  // starts there, or it does not read soundly to its end): clusters another file owns are no
  // candidates.
  [[nodiscard]] virtual std::uint64_t WholeFileAt(std::uint64_t offset) = 0;
  // Bytes read so far, rewound ones included: the work done.
  [[nodiscard]] virtual std::uint64_t Work() const = 0;
  void SetSpacing(std::uint64_t spacing) { m_spacing = spacing; }

 protected:
  std::uint64_t m_spacing = 512;
};

struct SearchLimits {
  std::uint32_t mostPieces = 8;
  std::uint32_t breaksTried = 4;  // cluster boundaries before a break taken as a piece's end
  std::uint32_t candidatesPerBreak = 8192;
  std::uint64_t gapBytes = std::uint64_t{64} << 20;  // how far after a break a next piece may start
  std::uint64_t workBytes = std::uint64_t{64} << 20;  // bytes read for one file, at most
};

// What the searches did; kept across the files of a scan.
struct SearchCounts {
  std::uint64_t searched = 0;     // files whose structure broke and that were looked for
  std::uint64_t reassembled = 0;  // files put together from two pieces or more
  std::uint64_t candidates = 0;   // clusters tried as a continuation
  std::uint64_t workBytes = 0;    // bytes read by the followers
  std::uint64_t cutShort = 0;     // searches a limit ended
};

struct Reassembly {
  Pieces pieces;             // in file order, cut to the file's end
  std::uint64_t length = 0;  // the file's bytes
  std::uint64_t cluster = 0;  // the cluster size they were found in
};

// Follows the file that starts at medium offset `start` (a cluster start) over clusters of
// `cluster` bytes: true, with its pieces, when it reads soundly to its end. A file that needs no
// search (it is whole in one piece) comes back in one piece.
[[nodiscard]] bool Reassemble(MediumBytes& medium, Follower& follower, std::uint64_t start, std::uint64_t cluster,
                              const SearchLimits& limits, SearchCounts& counts, Reassembly& out);

}  // namespace palisade::carving::reassembly
