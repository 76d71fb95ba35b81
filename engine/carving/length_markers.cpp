// Lengths found by end markers and end structures in the units after the first.
#include <algorithm>

#include "platform/byte_order.h"
#include "engine/carving/forward_scan.h"
#include "engine/carving/length_finders.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

std::span<const std::uint8_t> BlockOf(const ForwardScan& scan) { return {scan.Block(), scan.BlockBytes()}; }

// Offset of the first or last occurrence of what in range, or kNotFound.
std::size_t FirstOf(std::span<const std::uint8_t> range, std::string_view what) {
  return FindBytes(range.data(), range.size(), what);
}
std::size_t LastOf(std::span<const std::uint8_t> range, std::string_view what) {
  return FindLastBytes(range.data(), range.size(), what);
}

// A qualifying marker end in the first unit, else in the first block that has one.
std::uint64_t FindByQualifiedMarker(CarveContext& ctx, const std::uint8_t* first, std::size_t count,
                                    std::string_view marker, std::uint64_t limit, bool searchFirstUnit,
                                    bool mpegVariant = false) {
  if (searchFirstUnit && first != nullptr)
    if (const auto end = FindMarkerEnd({first, count}, marker, true, ctx.unitSize)) return *end;
  ForwardScan scan(ctx, limit, mpegVariant);
  while (scan.NextBlock())
    if (const auto end = FindMarkerEnd(BlockOf(scan), marker, true, ctx.unitSize))
      return scan.BytesBeforeBlock() + *end;
  return scan.Length();
}

// The first block holding `what` ends the file `extra` bytes after the occurrence's start; with
// lastInBlock the last occurrence of that block counts.
std::uint64_t FindByStructure(CarveContext& ctx, std::string_view what, std::size_t extra, std::uint64_t limit,
                              bool lastInBlock) {
  ForwardScan scan(ctx, limit);
  while (scan.NextBlock()) {
    const std::size_t at = lastInBlock ? LastOf(BlockOf(scan), what) : FirstOf(BlockOf(scan), what);
    if (at != kNotFound) return scan.BytesBeforeBlock() + at + extra;
  }
  return scan.Length();
}

// A marker that may also appear earlier in the file: the last block's candidate wins, but only
// when it ends the file before where the scan stopped.
template <class Candidate>
std::uint64_t FindByLastCandidate(CarveContext& ctx, std::uint64_t limit, Candidate candidateIn) {
  ForwardScan scan(ctx, limit);
  std::uint64_t candidate = 0;
  while (scan.NextBlock())
    if (const std::size_t end = candidateIn(BlockOf(scan)); end != kNotFound)
      candidate = scan.BytesBeforeBlock() + end;
  return candidate != 0 && candidate < scan.Length() ? candidate : scan.Length();
}

std::uint64_t FindByNextHeader(CarveContext& ctx, std::uint64_t limit) {
  ForwardScan scan(ctx, limit);
  while (scan.NextBlock()) {
  }
  return scan.Length();
}

}  // namespace

// End of image; in a first unit only a clean end counts (an Exif thumbnail has one too).
std::uint64_t FindJpegLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  constexpr std::string_view kEoi = "\xFF\xD9"sv;
  if (first != nullptr)
    if (const auto end = FindMarkerEnd({first, count}, kEoi, false, ctx.unitSize)) return *end;
  return FindByLastCandidate(ctx, 128 * kMiB, [&](std::span<const std::uint8_t> block) {
    const auto end = FindMarkerEnd(block, kEoi, false, ctx.unitSize);
    return end ? *end : kNotFound;
  });
}

// A block terminator followed by the trailer.
std::uint64_t FindGifLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  return FindByQualifiedMarker(ctx, first, count, "\x00\x3B"sv, 128 * kMiB, true);
}

// The IEND chunk's type and checksum.
std::uint64_t FindPngLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  return FindByQualifiedMarker(ctx, first, count, "IEND\xAE\x42\x60\x82"sv, 128 * kMiB, true);
}

// A video elementary stream ends with a sequence end code, a program stream with a program end.
std::uint64_t FindMpegStreamLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  const bool elementary = first != nullptr && MagicAt(first, count, 0, "\x00\x00\x01\xB3"sv);
  const std::string_view marker = elementary ? "\x00\x00\x01\xB7"sv : "\x00\x00\x01\xB9"sv;
  return FindByQualifiedMarker(ctx, first, count, marker, 6 * kGiB, false, true);
}

// An empty index chunk for stream 2 closes the files the common encoders write.
std::uint64_t FindRealMediaLength(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  constexpr std::string_view kIndex = "INDX\x00\x00\x00\x14\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00"sv;
  return FindByStructure(ctx, kIndex, kIndex.size(), 6 * kGiB, false);
}

// The free box some encoders write last, with the encoder's name after it.
std::uint64_t FindIsoMediaLength(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  constexpr std::string_view kText = "freeIsoMedia File Produced"sv;
  ForwardScan scan(ctx, 6 * kGiB);
  while (scan.NextBlock()) {
    const auto block = BlockOf(scan);
    const std::size_t at = FirstOf(block, kText);
    if (at == kNotFound) continue;
    std::size_t end = at + kText.size();
    while (end < block.size() && block[end] != 0) ++end;
    return scan.BytesBeforeBlock() + end;
  }
  return scan.Length();
}

// The 128-byte ID3v1 tag closes the file.
std::uint64_t FindId3v2Length(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindByLastCandidate(ctx, 2 * kGiB, [](std::span<const std::uint8_t> block) {
    const std::size_t at = FirstOf(block, "TAG");
    return at == kNotFound ? at : at + 128;
  });
}

// An APE tag of version 2000 has a header and a footer; the footer's 32 bytes end the file.
std::uint64_t FindMonkeysAudioLength(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  constexpr std::string_view kTag = "APETAGEX\xD0\x07"sv;
  ForwardScan scan(ctx, 2 * kGiB);
  while (scan.NextBlock()) {
    const auto block = BlockOf(scan);
    const std::size_t header = FirstOf(block, kTag);
    if (header == kNotFound) continue;
    const std::size_t footer = FirstOf(block.subspan(header + kTag.size()), kTag);
    if (footer == kNotFound) return scan.BytesBeforeBlock() + block.size();
    return scan.BytesBeforeBlock() + header + kTag.size() + footer + 32;
  }
  return scan.Length();
}

// An incremental update appends another trailer and end line: the last one counts.
std::uint64_t FindPdfLength(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  ForwardScan scan(ctx, kGiB);
  while (scan.NextBlock()) {
    const auto block = BlockOf(scan);
    if (const std::size_t at = LastOf(block, "%%EOF"); at != kNotFound) {
      // The line end after the marker belongs to the file (CR LF, LF or CR).
      std::size_t end = at + 5;
      if (end < block.size() && block[end] == '\r') ++end;
      if (end < block.size() && block[end] == '\n') ++end;
      return scan.BytesBeforeBlock() + end;
    }
    if (const std::size_t at = LastOf(block, "trailer"); at != kNotFound)
      return scan.BytesBeforeBlock() + at + 7;
  }
  return scan.Length();
}

// The end of central directory record with its comment: an archive cut before its comment
// ends in a record that says more bytes follow than there are.
std::uint64_t FindZipEnd(CarveContext& ctx, std::uint64_t limit) {
  ForwardScan scan(ctx, limit);
  while (scan.NextBlock()) {
    const auto block = BlockOf(scan);
    const std::size_t at = LastOf(block, "PK\x05\x06"sv);
    if (at == kNotFound) continue;
    const std::size_t comment = at + 22 <= block.size() ? LoadLe16(block.data() + at + 20) : 0;
    return scan.BytesBeforeBlock() + at + 22 + comment;
  }
  return scan.Length();
}
std::uint64_t FindZipLength(CarveContext& ctx, const std::uint8_t*, std::size_t) { return FindZipEnd(ctx, 4 * kGiB); }
std::uint64_t FindZipPackageLength(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindZipEnd(ctx, kOfficeLimit);
}

// The encoded end header of an LZMA-compressed archive.
std::uint64_t Find7ZipLength(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindByStructure(ctx, "\x00\x07\x0B\x01\x00\x01\x23\x03\x01\x01\x05\x5D"sv, 27, 4 * kGiB, true);
}

// The end-of-archive block (of format 5: the one every writer makes, flagged "skip when unknown").
std::uint64_t FindRarLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count) {
  const bool five = first != nullptr && MagicAt(first, count, 0, "Rar!\x1A\x07\x01\x00"sv);
  const std::string_view end = five ? "\x1D\x77\x56\x51\x03\x05\x04\x00"sv : "\xC4\x3D\x7B\x00\x40\x07\x00"sv;
  return FindByQualifiedMarker(ctx, first, count, end, 4 * kGiB, false);
}

std::uint64_t FindLengthUpTo128MiB(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindByNextHeader(ctx, 128 * kMiB);
}
std::uint64_t FindLengthUpTo256MiB(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindByNextHeader(ctx, 256 * kMiB);
}
std::uint64_t FindLengthUpTo2GiB(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindByNextHeader(ctx, 2 * kGiB);
}
std::uint64_t FindLengthUpTo4GiB(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindByNextHeader(ctx, 4 * kGiB);
}
std::uint64_t FindLengthUpTo6GiB(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindByNextHeader(ctx, 6 * kGiB);
}
std::uint64_t FindLengthUpTo64GiB(CarveContext& ctx, const std::uint8_t*, std::size_t) {
  return FindByNextHeader(ctx, 64 * kGiB);
}

}  // namespace palisade::carving
