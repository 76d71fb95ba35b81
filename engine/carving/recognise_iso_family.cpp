// Files of the ISO media family that share their brands with others and are told apart by what
// their boxes hold: a song in an MP4 file (sound tracks and no picture), a camera's low-resolution
// copy of a video (LRV), and still pictures coded in AV1 (AVIF).
#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t LoadBe64(const std::uint8_t* p) { return (std::uint64_t{LoadBe32(p)} << 32) | LoadBe32(p + 4); }

// The movie box is read whole; one larger than this (hours of video with many tracks) is left as
// the plain type.
constexpr std::uint64_t kMostMovieBox = 8u << 20;
constexpr int kMostTopLevelBoxes = 64;
// Below this width a camera's video track is its low-resolution copy (their copies are 432 to
// 864 pixels wide; the recordings themselves start at 1280).
constexpr std::uint32_t kLowResolutionWidth = 1280;

// Bytes [offset, offset + count) of the file that starts at ctx.cursor, read through whole units.
bool ReadFileBytes(CarveContext& ctx, std::uint64_t offset, std::uint64_t count, std::vector<std::uint8_t>& out) {
  const std::uint64_t unit = ctx.unitSize;
  if (unit == 0 || ctx.reader == nullptr || count == 0 || offset > std::numeric_limits<std::uint64_t>::max() - count - unit)
    return false;
  const std::uint64_t first = offset / unit;
  const std::uint64_t units = (offset + count + unit - 1) / unit - first;
  if (units > std::numeric_limits<std::uint32_t>::max() / unit) return false;
  out.resize(static_cast<std::size_t>(units * unit));
  if (!ReadUnits(ctx, ctx.cursor + first, static_cast<std::uint32_t>(units), out.data())) return false;
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset - first * unit));
  out.resize(static_cast<std::size_t>(count));
  return true;
}

struct Box {
  std::string_view type;
  std::size_t body = 0;  // offset of its contents
  std::size_t end = 0;
};

// The boxes inside [from, to) of data, in order; stops at the first whose size does not fit.
template <typename Visit>
void ForEachBox(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to, Visit visit) {
  for (std::size_t pos = from; pos + 8 <= to;) {
    std::uint64_t size = LoadBe32(data.data() + pos);
    std::size_t header = 8;
    if (size == 1) {
      if (pos + 16 > to) return;
      size = LoadBe64(data.data() + pos + 8);
      header = 16;
    }
    if (size < header || size > to - pos) return;
    const Box box{std::string_view(reinterpret_cast<const char*>(data.data()) + pos + 4, 4), pos + header,
                  pos + static_cast<std::size_t>(size)};
    visit(box);
    pos = box.end;
  }
}

struct Tracks {
  bool known = false;  // the movie box was found and read
  bool video = false;
  bool sound = false;
  bool camera = false;         // a handler named by the camera maker whose side files these are
  std::uint32_t widestVideo = 0;
};

// One track: its header's width (16.16 fixed point, after the version's times and the matrix) and
// its media handler's type and name.
void ReadTrack(const std::vector<std::uint8_t>& movie, const Box& trak, Tracks& tracks) {
  std::uint32_t width = 0;
  std::string_view handler;
  bool camera = false;
  ForEachBox(movie, trak.body, trak.end, [&](const Box& child) {
    if (child.type == "tkhd"sv && child.end > child.body) {
      const std::size_t at = child.body + (movie[child.body] == 1 ? 88 : 76);
      if (at + 4 <= child.end) width = LoadBe32(movie.data() + at) >> 16;
    }
    if (child.type != "mdia"sv) return;
    ForEachBox(movie, child.body, child.end, [&](const Box& media) {
      if (media.type != "hdlr"sv || media.body + 24 > media.end) return;
      handler = std::string_view(reinterpret_cast<const char*>(movie.data()) + media.body + 8, 4);
      const std::string_view name(reinterpret_cast<const char*>(movie.data()) + media.body + 24,
                                  media.end - media.body - 24);
      camera = name.find("GoPro"sv) != std::string_view::npos;
    });
  });
  if (handler == "vide"sv) {
    tracks.video = true;
    tracks.widestVideo = std::max(tracks.widestVideo, width);
  }
  if (handler == "soun"sv) tracks.sound = true;
  tracks.camera = tracks.camera || camera;
}

// The top-level boxes by their headers alone (the media data is skipped, not read) to the movie
// box, then its tracks.
Tracks ReadTracks(CarveContext& ctx) {
  Tracks tracks;
  std::vector<std::uint8_t> head;
  std::uint64_t pos = 0;
  for (int box = 0; box < kMostTopLevelBoxes; ++box) {
    if (!ReadFileBytes(ctx, pos, 16, head)) return tracks;
    std::uint64_t size = LoadBe32(head.data());
    if (size == 1) size = LoadBe64(head.data() + 8);
    if (size < 8 || size > std::numeric_limits<std::uint64_t>::max() - pos) return tracks;  // 0: to the end
    if (std::string_view(reinterpret_cast<const char*>(head.data()) + 4, 4) == "moov"sv) {
      std::vector<std::uint8_t> movie;
      if (size > kMostMovieBox || !ReadFileBytes(ctx, pos, size, movie)) return tracks;
      const std::size_t body = LoadBe32(movie.data()) == 1 ? 16 : 8;
      ForEachBox(movie, body, movie.size(), [&](const Box& child) {
        if (child.type == "trak"sv) ReadTrack(movie, child, tracks);
      });
      tracks.known = true;
      return tracks;
    }
    pos += size;
  }
  return tracks;
}

}  // namespace

FileTypeId ClassifyIsoMovie(CarveContext& ctx, FileTypeId plain) {
  // Where the header of the file after another is looked for, that one starts here is enough.
  if (ctx.seekingEnd) return plain;
  const Tracks tracks = ReadTracks(ctx);
  if (!tracks.known) return plain;
  if (tracks.sound && !tracks.video) return kTypeM4a;
  if (tracks.video && tracks.camera && tracks.widestVideo > 0 && tracks.widestVideo < kLowResolutionWidth)
    return kTypeLrv;
  return plain;
}

// A file type box whose major brand is an AV1 still picture or picture sequence.
FileTypeId RecogniseAvif(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 32 || !MagicAt(bytes, count, 4, "ftyp")) return NoType;
  const std::uint32_t box = LoadBe32(bytes);
  if (box < 16 || box > 4096) return NoType;
  return MagicAt(bytes, count, 8, "avif") || MagicAt(bytes, count, 8, "avis") ? kTypeAvif : NoType;
}

}  // namespace palisade::carving
