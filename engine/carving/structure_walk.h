#pragma once
// Structure walkers: each follows one format's own structure from the file's first byte (segment
// and chunk lengths, box and element sizes, tables of offsets, a compressed stream) to where the
// format says the file ends. A walker stops at the first inconsistency: the length finders then
// fall back to their marker or next-header rule, and a structure that fails at once tells the
// carver the header was a chance match.

#include <cstdint>

#include "engine/carving/walk_source.h"

namespace palisade::carving {

struct Walk {
  enum class Outcome : std::uint8_t {
    kEnd,     // the structure ends at `length`
    kBroken,   // it began soundly but broke (cut short or overwritten)
    kUnknown,  // a variant of the format that is not walked: no judgement either way
    kJunk,     // it fails at its very start: no file of this format starts here
  };
  Outcome outcome = Outcome::kBroken;
  std::uint64_t length = 0;
};

inline Walk WalkEnd(std::uint64_t length) { return {Walk::Outcome::kEnd, length}; }
inline Walk WalkBroken() { return {Walk::Outcome::kBroken, 0}; }
inline Walk WalkUnknown() { return {Walk::Outcome::kUnknown, 0}; }
inline Walk WalkJunk() { return {Walk::Outcome::kJunk, 0}; }
// What a walk asked only about the start answers once the start held (length not known).
inline Walk WalkStartHolds() { return {Walk::Outcome::kEnd, 0}; }

using StructureWalker = Walk (*)(WalkSource& src);

// Pictures.
Walk WalkJpeg(WalkSource& src);
Walk WalkPng(WalkSource& src);
Walk WalkGif(WalkSource& src);
Walk WalkTiff(WalkSource& src);
Walk WalkPhotoshop(WalkSource& src);
// Audio and video.
Walk WalkIsoMedia(WalkSource& src);
Walk WalkMatroska(WalkSource& src);
Walk WalkFlv(WalkSource& src);
Walk WalkMpegAudio(WalkSource& src);
Walk WalkId3v2(WalkSource& src);
Walk WalkMp3(WalkSource& src);  // ID3v2 first, or bare frames
Walk WalkSmaf(WalkSource& src);
Walk WalkMidi(WalkSource& src);
Walk WalkMxf(WalkSource& src);
Walk WalkAvchd(WalkSource& src);
Walk WalkMpegStream(WalkSource& src);
// Archives, documents, databases, programs.
Walk WalkGzip(WalkSource& src);
Walk Walk7Zip(WalkSource& src);
Walk WalkZip(WalkSource& src);
Walk WalkRar(WalkSource& src);
Walk WalkOle2(WalkSource& src);
Walk WalkSqlite(WalkSource& src);
Walk WalkOutlook(WalkSource& src);
Walk WalkExecutable(WalkSource& src);
Walk WalkOutlookExpress(WalkSource& src);
Walk WalkSwf(WalkSource& src);
// The kinds carved beyond the first 49 types.
Walk WalkOgg(WalkSource& src);
Walk WalkFlac(WalkSource& src);
Walk WalkAmr(WalkSource& src);
Walk WalkAiff(WalkSource& src);
Walk WalkWebp(WalkSource& src);
Walk WalkIcns(WalkSource& src);
Walk WalkXz(WalkSource& src);
Walk WalkChm(WalkSource& src);
Walk WalkPostScript(WalkSource& src);
Walk WalkWoff(WalkSource& src);
Walk WalkRtf(WalkSource& src);
Walk WalkXml(WalkSource& src);
Walk WalkAdts(WalkSource& src);  // AAC
Walk WalkVhd(WalkSource& src);
// Camera raw.
Walk WalkCameraTiff(WalkSource& src);
Walk WalkCr3(WalkSource& src);  // TIFF-based raw (and an IIQ file's own directory)
Walk WalkRaf(WalkSource& src);
Walk WalkMrw(WalkSource& src);
Walk WalkX3f(WalkSource& src);
Walk WalkCrw(WalkSource& src);
// Still pictures beyond the first types.
Walk WalkJxl(WalkSource& src);
Walk WalkDjvu(WalkSource& src);
// Disk and disc images.
Walk WalkIso9660(WalkSource& src);
Walk WalkVmdk(WalkSource& src);
Walk WalkVhdx(WalkSource& src);
// A database's write-ahead log (to its last frame whose checksum holds).
Walk WalkSqliteWal(WalkSource& src);

// Inflates the raw deflate stream that starts at `pos`: the offset just after its end, or
// kNotFound; outSize gets the inflated byte count; failedAtOnce tells data that is no deflate
// stream from one cut short. A start-only source stops after the first 4 KiB that inflate.
[[nodiscard]] std::uint64_t InflateStream(WalkSource& src, std::uint64_t pos, std::uint32_t& outSize,
                                          bool& failedAtOnce);

}  // namespace palisade::carving
