// Structure walkers of the audio and video formats.
#include <algorithm>
#include <array>
#include <string_view>

#include "engine/carving/mpeg_audio_frame.h"
#include "engine/carving/structure_walk.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

bool KnownTopLevelBox(std::string_view type) {
  static constexpr std::array<std::string_view, 22> kBoxes{
      "ftyp"sv, "moov"sv, "mdat"sv, "free"sv, "skip"sv, "wide"sv, "uuid"sv, "meta"sv, "pdin"sv, "moof"sv, "mfra"sv,
      "styp"sv, "sidx"sv, "ssix"sv, "prft"sv, "emsg"sv, "udta"sv, "pnot"sv, "PICT"sv, "junk"sv, "mdia"sv, "iinf"sv};
  return std::find(kBoxes.begin(), kBoxes.end(), type) != kBoxes.end();
}

}  // namespace

// The top-level boxes (32- and 64-bit sizes) while their types are known; the file ends where
// they stop, or where another file's type box begins.
Walk WalkIsoMedia(WalkSource& src) {
  // A unit that begins with a movie box's type, not its size, is left to the next-header rule.
  if (src.Find(0, 1, "moov"sv) == 0) return WalkUnknown();
  std::uint64_t pos = 0;
  bool media = false;  // a movie or media data box was met
  for (int box = 0;; ++box) {
    std::uint32_t size32 = 0;
    const auto typeBytes = src.Get(pos + 4, 4);
    if (!src.Be32(pos, size32) || typeBytes.empty()) {
      if (box > 0 && media && pos == src.Limit()) return WalkEnd(pos);
      return box == 0 ? WalkJunk() : WalkBroken();
    }
    const std::string_view type(reinterpret_cast<const char*>(typeBytes.data()), 4);
    if (!KnownTopLevelBox(type) || (box > 0 && type == "ftyp")) {
      if (box == 0) return WalkJunk();
      return media ? WalkEnd(pos) : WalkBroken();
    }
    std::uint64_t size = size32;
    if (size32 == 1 && !src.Be64(pos + 8, size)) return WalkBroken();
    if (size32 == 0) return WalkUnknown();  // runs to the end of a file whose end is not known
    if (size < (size32 == 1 ? 16u : 8u)) return box == 0 ? WalkJunk() : WalkBroken();
    if (box == 0 && type == "ftyp" && size > 4096) return WalkJunk();
    if (type == "moov" || type == "mdat" || type == "moof") media = true;
    if (src.StartOnly()) return WalkStartHolds();
    if (size > src.Limit() - pos) return WalkBroken();
    pos += size;
  }
}

namespace {

// An EBML variable-length integer: its width from the leading zeros of the first byte. With
// keepMarker the marker bit stays (element ids); unknown tells a size of all ones.
bool ReadVint(WalkSource& src, std::uint64_t at, bool keepMarker, std::uint64_t& value, std::uint32_t& width,
              bool& unknown) {
  std::uint32_t first = 0;
  if (!src.U8(at, first) || first == 0) return false;
  width = 1;
  while ((first & (0x80u >> (width - 1))) == 0) ++width;
  if (width > 8) return false;
  value = keepMarker ? first : (first & ((0x80u >> (width - 1)) - 1));
  bool allOnes = value == ((0x80u >> (width - 1)) - 1);
  for (std::uint32_t i = 1; i < width; ++i) {
    std::uint32_t b = 0;
    if (!src.U8(at + i, b)) return false;
    value = (value << 8) | b;
    allOnes = allOnes && b == 0xFF;
  }
  unknown = !keepMarker && allOnes;
  return true;
}

constexpr std::uint64_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint64_t kSegment = 0x18538067;

bool KnownSegmentChild(std::uint64_t id) {
  switch (id) {
    case 0x114D9B74: case 0x1549A966: case 0x1654AE6B: case 0x1F43B675: case 0x1C53BB6B: case 0x1941A469:
    case 0x1043A770: case 0x1254C367: case 0xEC: case 0xBF:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The EBML header and the Segment by its size; a Segment of unknown size by its children.
Walk WalkMatroska(WalkSource& src) {
  std::uint64_t id = 0, size = 0;
  std::uint32_t idWidth = 0, sizeWidth = 0;
  bool unknown = false;
  if (!ReadVint(src, 0, true, id, idWidth, unknown) || id != kEbmlHeader ||
      !ReadVint(src, idWidth, false, size, sizeWidth, unknown) || unknown || size > 4096)
    return WalkJunk();
  std::uint64_t pos = idWidth + sizeWidth + size;
  if (!ReadVint(src, pos, true, id, idWidth, unknown)) return WalkBroken();
  if (id != kSegment) return WalkJunk();
  if (!ReadVint(src, pos + idWidth, false, size, sizeWidth, unknown)) return WalkBroken();
  if (src.StartOnly()) return WalkStartHolds();
  pos += idWidth + sizeWidth;
  // A stated size must be met exactly by the Segment's children; an unknown size (a live
  // recording) ends where its children stop.
  const std::uint64_t end = unknown ? src.Limit() : pos + size;
  if (!unknown && size > src.Limit() - std::min(pos, src.Limit())) return WalkBroken();
  while (pos < end) {
    std::uint64_t child = 0, childSize = 0;
    bool childUnknown = false;
    if (!ReadVint(src, pos, true, child, idWidth, childUnknown) || !KnownSegmentChild(child))
      return unknown ? WalkEnd(pos) : WalkBroken();
    if (!ReadVint(src, pos + idWidth, false, childSize, sizeWidth, childUnknown)) return WalkBroken();
    if (childUnknown) return WalkUnknown();  // a cluster of unknown size too: its end is not stated
    pos += idWidth + sizeWidth;
    if (childSize > end - std::min(pos, end)) return WalkBroken();
    pos += childSize;
  }
  return WalkEnd(pos);
}

// The header, then tags (audio, video, script data), each followed by its PreviousTagSize.
Walk WalkFlv(WalkSource& src) {
  std::uint32_t headerSize = 0, previous = 0;
  if (!src.Be32(5, headerSize) || headerSize != 9 || !src.Be32(9, previous) || previous != 0) return WalkJunk();
  std::uint64_t pos = 13;
  for (int tag = 0;; ++tag) {
    std::uint32_t type = 0, dataSize = 0, stream = 0;
    const auto head = src.Get(pos, 11);
    if (head.empty()) return tag > 0 && pos == src.Limit() ? WalkEnd(pos) : WalkBroken();
    type = head[0] & 0x1F;
    dataSize = (std::uint32_t{head[1]} << 16) | (std::uint32_t{head[2]} << 8) | head[3];
    stream = (std::uint32_t{head[8]} << 16) | (std::uint32_t{head[9]} << 8) | head[10];
    if ((type != 8 && type != 9 && type != 18) || stream != 0 || (head[0] & 0xC0) != 0) {
      if (tag == 0) return WalkJunk();
      return WalkEnd(pos);
    }
    if (!src.Be32(pos + 11 + dataSize, previous)) return WalkBroken();
    if (previous != 11 + dataSize) return tag == 0 ? WalkJunk() : WalkBroken();
    pos += 15 + std::uint64_t{dataSize};
    if (src.StartOnly()) return WalkStartHolds();
  }
}

namespace {

// Frames from `pos` on while each header is sound and alike, then an APE tag and an ID3v1 tag;
// at least `fewest` frames (a start-only walk stops there).
Walk WalkFrames(WalkSource& src, std::uint64_t pos, bool startIsHeader, std::uint64_t fewest = 2) {
  MpegAudioFrame first;
  std::uint64_t frames = 0;
  while (true) {
    MpegAudioFrame frame;
    if (!ParseMpegAudioFrame(src.Get(pos, 4), frame) || (frames > 0 && frame.version != first.version)) break;
    if (frames == 0) first = frame;
    if (frame.length > src.Limit() - std::min(pos, src.Limit())) return WalkBroken();  // cut in a frame
    pos += frame.length;
    ++frames;
    if (src.StartOnly() && frames >= fewest) return WalkStartHolds();
  }
  if (frames < fewest) return startIsHeader ? WalkJunk() : WalkBroken();
  // An APE tag (with its header when flagged) after the audio, then the 128-byte ID3v1 tag.
  if (src.Get(pos, 8).size() == 8 && src.Find(pos, pos + 1, "APETAGEX") == pos) {
    std::uint32_t size = 0, flags = 0;
    if (src.Le32(pos + 12, size) && src.Le32(pos + 20, flags) && size >= 32)
      pos += ((flags >> 29) & 1) != 0 ? 32 + std::uint64_t{size} : size;  // a header is not in the size
  }
  if (pos > src.Limit()) return WalkBroken();
  if (src.Find(pos, pos + 1, "TAG") == pos && src.Has(pos, 128)) pos += 128;
  return WalkEnd(pos);
}

}  // namespace

// An MPEG audio file without a tag in front: the frame walk from the first byte.
Walk WalkMpegAudio(WalkSource& src) { return WalkFrames(src, 0, true); }

// The ID3v2 tag by its size (and footer), then the frames.
Walk WalkId3v2(WalkSource& src) {
  const auto head = src.Get(0, 10);
  if (head.empty()) return WalkBroken();
  std::uint64_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (head[static_cast<std::size_t>(i)] & 0x7F);
  std::uint64_t pos = 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
  // Some writers pad past the size they state: skip zeros up to the first frame.
  std::uint32_t b = 0;
  for (int pad = 0; pad < 65536 && src.U8(pos, b) && b == 0; ++pad) ++pos;
  return WalkFrames(src, pos, false);
}

// A song that starts with its ID3v2 tag, or with its first frame (no tag in front, or only an
// ID3v1 tag at its end): then a run of kBareFrameRun frames, since four bytes alone are too
// common a pattern.
Walk WalkMp3(WalkSource& src) {
  const auto head = src.Get(0, 3);
  if (!head.empty() && head[0] == 'I') return WalkId3v2(src);
  return WalkFrames(src, 0, true, kBareFrameRun);
}

// The file chunk's size.
Walk WalkSmaf(WalkSource& src) {
  std::uint32_t size = 0;
  if (!src.Be32(4, size) || size < 8) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  return 8 + std::uint64_t{size} <= src.Limit() ? WalkEnd(8 + std::uint64_t{size}) : WalkBroken();
}

// KLV packets (a 16-byte key of the SMPTE label prefix, a BER length, the value) to the last
// packet; another file's header partition ends it.
Walk WalkMxf(WalkSource& src) {
  constexpr std::string_view kPrefix = "\x06\x0E\x2B\x34"sv;
  std::uint64_t pos = 0;
  bool footer = false;
  for (int packet = 0;; ++packet) {
    const auto key = src.Get(pos, 17);
    if (key.empty()) return footer && pos == src.Limit() ? WalkEnd(pos) : WalkBroken();
    const bool label = std::string_view(reinterpret_cast<const char*>(key.data()), 4) == kPrefix;
    const bool partition = label && key[4] == 0x02 && key[5] == 0x05 && key[12] == 0x01 && key[11] == 0x01;
    if (!label || (packet > 0 && partition && key[13] == 0x02)) {
      if (packet == 0) return WalkJunk();
      return footer ? WalkEnd(pos) : WalkBroken();
    }
    if (partition && key[13] == 0x04) footer = true;
    std::uint64_t length = key[16];
    std::uint64_t lengthBytes = 1;
    if ((length & 0x80) != 0) {
      const std::uint32_t n = static_cast<std::uint32_t>(length & 0x7F);
      if (n == 0 || n > 8) return packet == 0 ? WalkJunk() : WalkBroken();
      const auto bytes = src.Get(pos + 17, n);
      if (bytes.empty()) return WalkBroken();
      length = 0;
      for (const std::uint8_t v : bytes) length = (length << 8) | v;
      lengthBytes += n;
    }
    if (src.StartOnly()) return WalkStartHolds();
    const std::uint64_t next = pos + 16 + lengthBytes;
    if (length > src.Limit() - std::min(next, src.Limit())) return WalkBroken();
    pos = next + length;
  }
}

// 192-byte packets: a 4-byte time code, then a transport packet with its sync byte. Another
// file's first packet (zero time code, the association table) ends the stream.
Walk WalkAvchd(WalkSource& src) {
  // Each packet's arrival time (the low 30 bits of its 4-byte lead, a 27 MHz clock that wraps)
  // runs on from the one before: a step of more than 2^26 ticks (2.5 s) is another recording's
  // packets, as where a clip was written over part of a deleted one.
  constexpr std::uint32_t kTimeMask = 0x3FFFFFFF;
  constexpr std::uint32_t kMostTimeStep = 1u << 26;
  std::uint64_t pos = 0;
  std::uint32_t lastTime = 0;
  for (std::uint64_t packet = 0;; ++packet) {
    if (pos == src.Limit()) return packet >= 2 ? WalkEnd(pos) : WalkBroken();
    const auto p = src.Get(pos, 16);
    if (p.empty()) return WalkBroken();
    if (p[4] != 0x47) return packet >= 2 ? WalkEnd(pos) : WalkJunk();
    if (pos + 192 > src.Limit()) return WalkBroken();  // cut inside a packet
    if (packet > 0 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 &&
        std::string_view(reinterpret_cast<const char*>(p.data()) + 8, 8) == "\x00\x00\xB0\x11\x00\x00\xC1\x00"sv)
      return WalkEnd(pos);
    const std::uint32_t time =
        ((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]) & kTimeMask;
    if (packet > 0 && ((time - lastTime) & kTimeMask) >= kMostTimeStep) return packet >= 2 ? WalkEnd(pos) : WalkBroken();
    lastTime = time;
    if (src.StartOnly() && packet >= 2) return WalkStartHolds();
    pos += 192;
  }
}

namespace {

// The system clock reference of a pack header (33 bits of a 90 kHz clock, split by marker bits),
// of MPEG-2 (mode bits 01) or MPEG-1 (0010).
std::uint64_t PackClock(std::span<const std::uint8_t> h, bool mpeg2) {
  if (mpeg2)
    return (std::uint64_t{h[4]} >> 3 & 7) << 30 | (std::uint64_t{h[4]} & 3) << 28 | std::uint64_t{h[5]} << 20 |
           (std::uint64_t{h[6]} >> 3) << 15 | (std::uint64_t{h[6]} & 3) << 13 | std::uint64_t{h[7]} << 5 |
           std::uint64_t{h[8]} >> 3;
  return (std::uint64_t{h[4]} >> 1 & 7) << 30 | std::uint64_t{h[5]} << 22 | (std::uint64_t{h[6]} >> 1) << 15 |
         std::uint64_t{h[7]} << 7 | std::uint64_t{h[8]} >> 1;
}

}  // namespace

// A program stream: pack headers and the packets between them to the program end code; a stream
// that stops without one ends after its last whole packet, or where its packs' clock goes back
// (a muxer writes none, or a DVD's recorder: the packs there are another stream's, the next
// file's or an older one's).
Walk WalkMpegStream(WalkSource& src) {
  std::uint64_t pos = 0;
  std::uint64_t packs = 0;
  std::uint64_t lastClock = 0;
  while (true) {
    const auto code = src.Get(pos, 6);
    if (code.empty() && pos > src.Limit() - std::min<std::uint64_t>(src.Limit(), 6) && pos != src.Limit())
      return WalkBroken();  // cut inside a packet
    if (code.empty() || code[0] != 0 || code[1] != 0 || code[2] != 1)
      return packs >= 2 ? WalkEnd(pos) : (pos == 0 ? WalkJunk() : WalkBroken());
    const std::uint32_t id = code[3];
    if (id == 0xB9) return WalkEnd(pos + 4);
    if (id == 0xBA) {
      std::uint32_t mode = 0;
      if (!src.U8(pos + 4, mode)) return WalkBroken();
      const bool mpeg2 = (mode & 0xC0) == 0x40;
      if (mpeg2 || (mode & 0xF0) == 0x20) {
        const auto header = src.Get(pos, 9);
        if (header.empty()) return WalkBroken();
        const std::uint64_t clock = PackClock(header, mpeg2);
        if (packs > 0 && clock < lastClock) return packs >= 2 ? WalkEnd(pos) : WalkBroken();
        lastClock = clock;
      }
      if ((mode & 0xC0) == 0x40) {  // MPEG-2: 14 bytes and stuffing
        std::uint32_t stuffing = 0;
        if (!src.U8(pos + 13, stuffing)) return WalkBroken();
        pos += 14 + (stuffing & 7);
      } else if ((mode & 0xF0) == 0x20) {  // MPEG-1
        pos += 12;
      } else {
        return pos == 0 ? WalkJunk() : WalkBroken();
      }
      ++packs;
      if (src.StartOnly() && packs >= 1 && pos > 0) return WalkStartHolds();
      continue;
    }
    if (id < 0xBB) return pos == 0 ? WalkUnknown() : WalkBroken();  // a video elementary stream is not walked
    pos += 6 + ((std::uint64_t{code[4]} << 8) | code[5]);
  }
}

// The header's file length. An uncompressed movie's tags (each a 10-bit code and a length, long
// lengths in 32 bits) run from the header to the end tag just at that length; a compressed
// one's zlib stream, inflated, ends the file.
Walk WalkSwf(WalkSource& src) {
  const auto head = src.Get(0, 9);
  if (head.empty()) return WalkBroken();
  std::uint32_t length = 0;
  if (!src.Le32(4, length)) return WalkBroken();
  const char kind = static_cast<char>(head[0]);
  if (head[1] != 'W' || head[2] != 'S' || head[3] == 0 || head[3] > 60 || length < 21) return WalkJunk();
  if (kind == 'C') {
    std::uint32_t cmf = 0, flg = 0;
    if (!src.U8(8, cmf) || !src.U8(9, flg)) return WalkBroken();
    if ((cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return WalkJunk();
    std::uint32_t inflated = 0;
    bool failedAtOnce = false;
    const std::uint64_t end = InflateStream(src, 10, inflated, failedAtOnce);
    if (src.StartOnly()) return end == kNotFound && failedAtOnce ? WalkJunk() : WalkStartHolds();
    if (end == kNotFound) return failedAtOnce ? WalkJunk() : WalkBroken();
    if (inflated != length - 8 || end + 4 > src.Limit()) return WalkBroken();
    return WalkEnd(end + 4);  // the stream's Adler-32 follows it
  }
  if (kind != 'F') return WalkUnknown();  // LZMA-compressed movies are not walked
  // The frame rectangle: 5 bits of field width, then four fields of that width.
  const std::uint32_t bits = 5 + 4 * (head[8] >> 3);
  std::uint64_t pos = 8 + (bits + 7) / 8 + 4;
  if (pos > length) return WalkJunk();
  for (int tag = 0;; ++tag) {
    std::uint32_t codeAndLength = 0;
    if (!src.Le16(pos, codeAndLength)) return WalkBroken();
    std::uint64_t size = codeAndLength & 0x3F;
    std::uint64_t headerBytes = 2;
    if (size == 0x3F) {
      std::uint32_t long32 = 0;
      if (!src.Le32(pos + 2, long32)) return WalkBroken();
      size = long32;
      headerBytes = 6;
    }
    if ((codeAndLength >> 6) == 0) {
      pos += headerBytes;
      if (pos != length) return tag == 0 ? WalkJunk() : WalkBroken();
      return WalkEnd(pos);
    }
    if (pos + headerBytes + size > length) return tag == 0 ? WalkJunk() : WalkBroken();
    if (src.StartOnly()) return WalkStartHolds();
    pos += headerBytes + size;
  }
}

// The header chunk (format, track count), then chunks by their lengths: every announced track
// chunk, and chunks of other kinds between them, which readers skip.
Walk WalkMidi(WalkSource& src) {
  std::uint32_t header = 0, tracks = 0;
  if (!src.Be32(4, header) || header < 6 || header > 256 || !src.Be16(10, tracks) || tracks == 0) return WalkJunk();
  std::uint64_t pos = 8 + std::uint64_t{header};
  for (std::uint32_t met = 0; met < tracks;) {
    const auto type = src.Get(pos, 4);
    std::uint32_t length = 0;
    if (type.empty() || !src.Be32(pos + 4, length)) return met == 0 ? WalkJunk() : WalkBroken();
    const bool letters = std::all_of(type.begin(), type.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (!letters) return met == 0 ? WalkJunk() : WalkBroken();
    if (std::string_view(reinterpret_cast<const char*>(type.data()), 4) == "MTrk") ++met;
    pos += 8 + std::uint64_t{length};
    if (pos > src.Limit()) return WalkBroken();
    if (src.StartOnly()) return WalkStartHolds();
  }
  return WalkEnd(pos);
}

// Canon CR3: ISO boxes. The samples of its tracks (the full-size JPEG, the raw images, the timed
// metadata with its TIFF structures) where the chunk offset tables put them, and the metadata
// boxes in the movie box's Canon box (CMT1 to CMT4: TIFF structures), are blocks of the file's own.
Walk WalkCr3(WalkSource& src) {
  const Walk walk = WalkIsoMedia(src);
  if (walk.outcome != Walk::Outcome::kEnd || src.StartOnly()) return walk;
  struct Box {
    std::uint64_t at = 0, size = 0;
    std::string_view type;
  };
  const auto boxAt = [&](std::uint64_t at, std::uint64_t end, Box& box) {
    std::uint32_t size32 = 0;
    const auto t = src.Get(at + 4, 4);
    if (at + 8 > end || !src.Be32(at, size32) || t.empty() || size32 < 8 || size32 > end - at) return false;
    box = {at, size32, std::string_view(reinterpret_cast<const char*>(t.data()), 4)};
    return true;
  };
  // The boxes on the way to the chunk offset tables, and the tables' entries.
  const auto walkInto = [&](auto& self, std::uint64_t from, std::uint64_t end, int depth) -> void {
    Box box;
    for (std::uint64_t at = from; depth < 6 && boxAt(at, end, box); at += box.size) {
      const std::string_view t = box.type;
      if (t == "trak" || t == "mdia" || t == "minf" || t == "stbl") {
        self(self, box.at + 8, box.at + box.size, depth + 1);
      } else if (t == "stco" || t == "co64") {
        std::uint32_t entries = 0;
        if (!src.Be32(box.at + 12, entries)) continue;
        const std::uint32_t width = t == "stco" ? 4 : 8;
        for (std::uint32_t i = 0; i < entries && 16 + std::uint64_t{i + 1} * width <= box.size; ++i) {
          std::uint64_t offset = 0;
          std::uint32_t offset32 = 0;
          if (width == 4 ? src.Be32(box.at + 16 + 4 * std::uint64_t{i}, offset32) : src.Be64(box.at + 16 + 8 * std::uint64_t{i}, offset))
            src.MarkOwnStart(width == 4 ? offset32 : offset);
        }
      } else if (t == "uuid" && depth == 1) {
        Box inner;
        for (std::uint64_t i = box.at + 24; boxAt(i, box.at + box.size, inner); i += inner.size) src.MarkOwnStart(i + 8);
      }
    }
  };
  Box top;
  for (std::uint64_t at = 0; boxAt(at, walk.length, top); at += top.size)
    if (top.type == "moov") walkInto(walkInto, top.at + 8, top.at + top.size, 1);
  // The timed metadata's records (TIFF structures) lie inside its samples, not where a chunk
  // starts: the TIFF headers in the media data are the file's own.
  std::uint64_t mdat = 0, mdatEnd = 0;
  for (std::uint64_t at = 0; at + 16 <= walk.length;) {
    std::uint32_t size32 = 0;
    std::uint64_t size = 0;
    const auto t = src.Get(at + 4, 4);
    if (!src.Be32(at, size32) || t.empty()) break;
    size = size32;
    if (size32 == 1 && !src.Be64(at + 8, size)) break;
    if (size < 8 || size > walk.length - at) break;
    if (std::string_view(reinterpret_cast<const char*>(t.data()), 4) == "mdat") mdat = at, mdatEnd = at + size;
    at += size;
  }
  for (std::uint64_t at = mdat; mdatEnd != 0;) {
    at = src.Find(at, mdatEnd, "II*\x00"sv);
    if (at == kNotFound) break;
    src.MarkOwnStart(at++);
  }
  return walk;
}

}  // namespace palisade::carving
