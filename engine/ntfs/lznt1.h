#pragma once
// NTFS compression: a compressed stream is cut into compression units (16 clusters on the volumes
// NTFS compresses). A unit whose clusters are all stored holds its bytes as they are; a unit that
// ends in a sparse stretch holds LZNT1 chunks in its stored clusters; a unit wholly sparse reads as
// zeros. Pure functions over spans, plus one reader that turns a stream's runs into its bytes
// through a sink, so that any copier can use them.
//
// LZNT1: chunks of 4 KiB of output, each a u16 header (bits 0-11: stored bytes after the header
// minus 1; bits 12-14: 3; bit 15: compressed) and its bytes; a header of 0 ends the unit. A
// compressed chunk is groups of a flag byte and eight items (bit clear: a literal byte; set: a u16
// back reference whose split between offset and length depends on the output position).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/ntfs/data_run.h"

namespace palisade::ntfs {

inline constexpr std::size_t kLznt1ChunkBytes = 4096;

enum class Lznt1Status {
  kOk,
  kBadHeader,        // a chunk header without the signature
  kTruncated,        // a chunk that runs past the stored bytes
  kBadReference,     // a back reference to before the start of its chunk
  kOverflow,         // more output than the unit holds, or than one chunk may give
  kNoData,           // stored clusters that hold no chunk at all (NTFS keeps an empty unit sparse)
};

struct Lznt1Result {
  Lznt1Status status = Lznt1Status::kOk;
  std::size_t produced = 0;     // bytes written to out
  std::size_t failedChunk = 0;  // the chunk at fault (counting from 0) when status is not kOk
};

// Decodes one compression unit's stored bytes into out (the unit's logical size). Output a chunk
// leaves short of 4 KiB, and whatever follows the last chunk, stays as out held it (the caller
// zeroes out first). Stored bytes that begin with the end header give kNoData.
[[nodiscard]] Lznt1Result DecompressLznt1Unit(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

// Words for a status ("a chunk runs past the stored bytes").
[[nodiscard]] std::string_view Lznt1StatusText(Lznt1Status status);

// Where one compression unit's stored clusters lie.
struct ClusterExtent {
  std::uint64_t lcn = 0;
  std::uint64_t count = 0;
  friend bool operator==(const ClusterExtent&, const ClusterExtent&) = default;
};

struct CompressionUnit {
  enum class Kind { kStored, kCompressed, kSparse };
  Kind kind = Kind::kSparse;
  std::uint64_t firstVcn = 0;  // the stream's cluster where the unit begins
  std::uint64_t clusters = 0;  // clusters of the stream it stands for (the last unit may have fewer)
  std::vector<ClusterExtent> stored;
  friend bool operator==(const CompressionUnit&, const CompressionUnit&) = default;
};

// The units of a stream whose runs are given, clustersPerUnit clusters each, as far as the first
// clusterLimit clusters of the stream go (the ones its size needs). A run that places clusters
// before the volume's start gives no units past it (the list is damaged there).
[[nodiscard]] std::vector<CompressionUnit> DescribeUnits(std::span<const DataRun> runs, std::uint64_t clustersPerUnit,
                                                         std::uint64_t clusterLimit);

// Reads `count` clusters from cluster `lcn` of the volume into out; 0 or a read code.
using ClusterReader = std::function<std::int32_t(std::uint64_t lcn, std::uint64_t count, std::uint8_t* out)>;
// Takes the stream's bytes in order; `before` is how many came earlier. Nonzero stops the read.
using StreamSink = std::function<std::int32_t(std::span<const std::uint8_t> piece, std::uint64_t before)>;

struct CompressedReadReport {
  std::uint64_t badUnits = 0;        // units that did not decode (given as zeros past the fault)
  std::uint64_t firstBadOffset = 0;  // file offset of the first of them
  Lznt1Status firstStatus = Lznt1Status::kOk;
};

// Delivers the first `size` bytes of a compressed stream to sink, unit by unit; bytes at and past
// `initialized` are zeros. 0 when every unit decoded; kErrorFileCorrupt when one did not (the
// stream is still delivered whole, the bad units' undecoded part as zeros); a read code, 30 when
// the units end before size, 87 for a unit too large to hold, or the sink's nonzero value.
[[nodiscard]] std::int32_t ReadCompressedStream(std::span<const CompressionUnit> units, std::uint64_t bytesPerCluster,
                                                std::uint64_t size, std::uint64_t initialized,
                                                const ClusterReader& read, const StreamSink& sink,
                                                CompressedReadReport& report);

}  // namespace palisade::ntfs
