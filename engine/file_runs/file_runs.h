#pragma once
// Where a found file's bytes are: the runs an engine names for a record, in file order, each one
// taking up where the one before it ended. The run copier reads them; nothing else reads a found
// file's data, so the runs a copy reports are the runs it read.

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "engine/file_recovery_parse.h"

namespace palisade {

enum class RunKind : std::uint8_t {
  kData,        // `length` bytes at imageOffset of the medium
  kZeros,       // `length` zero bytes not read (sparse data; past a valid length, where the file's
                //   clusters still lie at imageOffset when `placed`)
  kBytes,       // the bytes themselves, kept inside the file's record on the medium
  kCompressed,  // one compression unit: its stored bytes lie at `stored`, `length` bytes once decoded
};

struct FileRun {
  RunKind kind = RunKind::kData;
  std::uint64_t length = 0;         // bytes of the file the run gives
  std::uint64_t imageOffset = 0;    // kData, placed kZeros: where they lie (the volume's start included)
  bool placed = false;              // kZeros: the file holds clusters there (they are not read)
  std::vector<ByteRun> stored;      // kCompressed: where the unit's stored bytes lie, in order
  std::vector<std::uint8_t> bytes;  // kBytes
};

// Decodes one compression unit: its stored bytes into `decoded`, which holds the unit's decoded
// length, zeros on entry. 0, or a code (what decoded before the fault stays, the rest zeros).
using UnitDecoder = std::function<std::int32_t(std::span<const std::uint8_t> stored, std::span<std::uint8_t> decoded)>;

struct FileRuns {
  std::vector<FileRun> runs;
  // Bytes of the file at and past this offset read as zeros, whatever the runs give (past an NTFS
  // stream's initialized length).
  std::uint64_t zeroFrom = std::numeric_limits<std::uint64_t>::max();
  // What decodes the compression units; none: a unit ends the copy undecoded.
  UnitDecoder decoder;
  // What the copy answers when the runs give fewer bytes than it was asked for: 0 when the file
  // ends there (a cluster chain shorter than the recorded size), else the read code that tells
  // the data is cut short.
  std::int32_t shortCode = kErrorSuccess;

  // Each appends a run, a data run joined to the last one when it continues it on the medium and
  // zeros to zeros; a run of no length is dropped.
  void AddData(std::uint64_t imageOffset, std::uint64_t length);
  void AddZeros(std::uint64_t length);
  void AddPlacedZeros(std::uint64_t imageOffset, std::uint64_t length);
  void AddBytes(std::span<const std::uint8_t> bytes);
  void AddCompressed(std::vector<ByteRun> stored, std::uint64_t decodedLength);

  // True when no run needs decoding: the file's bytes lie on the medium as they are.
  [[nodiscard]] bool Plain() const;
  // The bytes of the file the runs give.
  [[nodiscard]] std::uint64_t Length() const;
  // The runs as stretches of the file on the medium, no further than `limit` bytes of it: sparse
  // zeros and bytes kept in the record lie nowhere of their own, a compression unit where it is
  // stored.
  [[nodiscard]] std::vector<ByteRun> OnMedium(std::uint64_t limit) const;
};

}  // namespace palisade
