// Structure walkers of the picture formats.
#include <algorithm>
#include <array>

#include "engine/carving/structure_walk.h"

namespace palisade::carving {

namespace {

// Markers that may stand between the entropy-coded segments of a baseline or progressive image.
bool MarkerAfterScan(std::uint32_t m) {
  return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xDF) || (m >= 0xE0 && m <= 0xEF) || m == 0xFE || m == 0xD9;
}

}  // namespace

// From SOI through the marker segments and the entropy-coded data (FF 00 stuffing, restart
// markers) to the EOI of the main image. A thumbnail's EOI lies inside its APP1 segment, which is
// skipped by its length.
Walk WalkJpeg(WalkSource& src) {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  if (!src.U8(0, a) || !src.U8(1, b) || a != 0xFF || b != 0xD8) return WalkJunk();
  std::uint64_t pos = 2;
  int segments = 0;
  bool inScan = false;
  const auto fail = [&] { return segments == 0 ? WalkJunk() : WalkBroken(); };
  while (true) {
    if (inScan) {
      // Entropy-coded data: the next FF not followed by 00 or a restart marker is a marker.
      while (true) {
        const std::uint64_t ff = src.FindByte(pos, src.Limit(), 0xFF);
        if (ff == kNotFound) return WalkBroken();
        std::uint32_t next = 0;
        if (!src.U8(ff + 1, next)) return WalkBroken();
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
          pos = ff + (next == 0xFF ? 1 : 2);
          continue;
        }
        if (!MarkerAfterScan(next)) return WalkBroken();
        pos = ff;
        break;
      }
      inScan = false;
    }
    std::uint32_t ff = 0;
    if (!src.U8(pos, ff)) return WalkBroken();
    if (ff != 0xFF) return fail();
    std::uint32_t marker = 0xFF;
    while (marker == 0xFF) {  // fill bytes
      ++pos;
      if (!src.U8(pos, marker)) return WalkBroken();
    }
    ++pos;  // past the marker byte
    if (marker == 0xD9) return WalkEnd(pos);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0x00 || marker == 0xD8) return fail();
    std::uint32_t length = 0;
    if (!src.Be16(pos, length)) return WalkBroken();
    if (length < 2) return fail();
    pos += length;
    ++segments;
    if (marker == 0xDA) inScan = true;
    if (src.StartOnly() && segments >= 2) return WalkStartHolds();
  }
}

// The signature, then chunks (length, type, data, checksum) from IHDR to IEND.
Walk WalkPng(WalkSource& src) {
  std::uint64_t pos = 8;
  for (int chunk = 0;; ++chunk) {
    std::uint32_t length = 0;
    const auto type = src.Get(pos + 4, 4);
    if (!src.Be32(pos, length) || type.empty()) return chunk == 0 ? WalkJunk() : WalkBroken();
    const bool letters = std::all_of(type.begin(), type.end(), [](std::uint8_t c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (!letters || length > 0x7FFFFFFF) return chunk == 0 ? WalkJunk() : WalkBroken();
    const std::string_view name(reinterpret_cast<const char*>(type.data()), 4);
    if (chunk == 0 && (name != "IHDR" || length != 13)) return WalkJunk();
    pos += 12 + std::uint64_t{length};
    if (pos > src.Limit()) return WalkBroken();
    if (name == "IEND") return WalkEnd(pos);
    if (src.StartOnly()) return WalkStartHolds();
  }
}

// Header and logical screen, the global colour table, then images and extensions, each carrying
// sub-blocks, to the trailer.
Walk WalkGif(WalkSource& src) {
  std::uint32_t flags = 0;
  if (!src.U8(10, flags)) return WalkBroken();
  std::uint64_t pos = 13;
  if ((flags & 0x80) != 0) pos += 3u << ((flags & 7) + 1);
  const auto subBlocks = [&](std::uint64_t at) -> std::uint64_t {
    while (true) {
      std::uint32_t size = 0;
      if (!src.U8(at, size)) return kNotFound;
      ++at;
      if (size == 0) return at;
      at += size;
    }
  };
  for (int block = 0;; ++block) {
    std::uint32_t kind = 0;
    if (!src.U8(pos, kind)) return WalkBroken();
    if (kind == 0x3B) return WalkEnd(pos + 1);
    if (kind == 0x2C) {
      std::uint32_t local = 0;
      if (!src.U8(pos + 9, local)) return WalkBroken();
      pos += 10;
      if ((local & 0x80) != 0) pos += 3u << ((local & 7) + 1);
      std::uint32_t codeSize = 0;
      if (!src.U8(pos, codeSize) || codeSize < 1 || codeSize > 11) return block == 0 ? WalkJunk() : WalkBroken();
      pos = subBlocks(pos + 1);
    } else if (kind == 0x21) {
      pos = subBlocks(pos + 2);
    } else {
      return block == 0 ? WalkJunk() : WalkBroken();
    }
    if (pos == kNotFound) return WalkBroken();
    if (src.StartOnly()) return WalkStartHolds();
  }
}

namespace {

// One TIFF file's byte order and the furthest byte its directories name. Offsets in a directory
// count from a base: the file's start, or for some makers' notes the note's own start or header.
class TiffWalk {
 public:
  TiffWalk(WalkSource& src, bool bigEndian) : m_src(src), m_big(bigEndian) {}

  bool U16(std::uint64_t at, std::uint32_t& v) { return m_big ? m_src.Be16(at, v) : m_src.Le16(at, v); }
  bool U32(std::uint64_t at, std::uint32_t& v) { return m_big ? m_src.Be32(at, v) : m_src.Le32(at, v); }

  // Walks the directory at file offset `ifd` and the chain after it; false at the first
  // inconsistency.
  bool Chain(std::uint64_t ifd, int depth, std::uint64_t base = 0) {
    for (int hops = 0; ifd != 0; ++hops) {
      if (hops > 64 || depth > 5 || ++m_directories > 256 || ifd < 8 || ifd >= m_src.Limit()) return false;
      std::uint32_t entries = 0;
      if (!U16(ifd, entries) || entries == 0 || entries > 1000) return false;
      const std::uint64_t end = ifd + 2 + 12 * std::uint64_t{entries} + 4;
      Reach(end);
      std::uint64_t offsets = 0, counts = 0, offsetsAt = 0, countsAt = 0;
      // A block named by its offset and length in two tags (an old-style JPEG stream, a maker's
      // preview image).
      std::array<std::uint64_t, kBlockTags.size()> blockAt{}, blockBytes{};
      std::uint32_t offsetsType = 0, countsType = 0;
      for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t e = ifd + 2 + 12 * std::uint64_t{i};
        std::uint32_t tag = 0, type = 0, count = 0, value = 0;
        if (!U16(e, tag) || !U16(e + 2, type) || !U32(e + 4, count) || !U32(e + 8, value)) return false;
        static constexpr std::array<std::uint32_t, 19> kTypeBytes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
        if (type == 0 || type >= kTypeBytes.size() || kTypeBytes[type] == 0) return false;
        const std::uint64_t bytes = std::uint64_t{count} * kTypeBytes[type];
        if (bytes > 4) {
          Reach(base + value + bytes);
          m_src.MarkOwnStart(base + value);
        }
        for (std::size_t b = 1; m_inNote && b < kBlockTags.size(); ++b) {
          if (tag == kBlockTags[b].start && count == 1 && type == 4) blockAt[b] = base + value;
          if (tag == kBlockTags[b].length && count == 1 && type == 4) blockBytes[b] = value;
        }
        if (tag == 273 || tag == 324) {
          offsets = count, offsetsType = type, offsetsAt = bytes > 4 ? base + value : e + 8;
        } else if (tag == 279 || tag == 325) {
          counts = count, countsType = type, countsAt = bytes > 4 ? base + value : e + 8;
        } else if (tag == 513 && count == 1) {
          blockAt[0] = base + value;
        } else if (tag == 514 && count == 1) {
          blockBytes[0] = value;
        } else if (tag == 37500 && !m_inNote && bytes > 4) {
          MakerNote(base + value, bytes, depth + 1);
        } else if (tag == 330 || tag == 34665 || tag == 34853 || tag == 40965 ||
                   (m_inNote && (type == 13 || (m_nikon && tag == 0x0011 && type == 4 && count == 1)))) {
          // Sub-directories: one offset each, in the entry or in an array. Those of a maker's note
          // count when they hold together.
          const std::uint64_t at = bytes > 4 ? base + value : e + 8;
          for (std::uint32_t k = 0; k < std::min<std::uint32_t>(count, 16); ++k) {
            std::uint32_t sub = 0;
            if (!U32(at + 4 * std::uint64_t{k}, sub)) return false;
            if (m_inNote) {
              Tentative([&] { return Chain(base + sub, depth + 1, base); });
            } else if (!Chain(sub, depth + 1)) {
              return false;
            }
          }
        }
      }
      if (offsets != 0 && !Data(base, offsets, offsetsAt, offsetsType, counts, countsAt, countsType)) return false;
      for (std::size_t b = 0; b < kBlockTags.size(); ++b)
        if (blockAt[b] != 0 && (b == 0 || blockBytes[b] != 0)) {
          Reach(blockAt[b] + blockBytes[b]);
          m_src.MarkOwnStart(blockAt[b]);
        }
      std::uint32_t next = 0;
      if (!U32(ifd + 2 + 12 * std::uint64_t{entries}, next)) return false;
      ifd = next == 0 ? 0 : base + next;
    }
    return true;
  }

  [[nodiscard]] std::uint64_t Furthest() const { return m_furthest; }

 private:
  // Blocks named by an offset and a length tag: a JPEG stream in any directory, then the preview
  // images of makers' notes (Olympus camera settings, Pentax).
  struct BlockTags {
    std::uint32_t start;
    std::uint32_t length;
  };
  static constexpr std::array<BlockTags, 3> kBlockTags{{{513, 514}, {0x0101, 0x0102}, {0x0004, 0x0003}}};

  void Reach(std::uint64_t end) { m_furthest = std::max(m_furthest, end); }

  // Runs a walk of a maker's structure; when it does not hold together (or names bytes past the
  // walk's limit) what it reached is forgotten: the note is the maker's own business.
  template <typename F>
  void Tentative(F walk) {
    const std::uint64_t furthest = m_furthest;
    const bool big = m_big;
    const bool held = walk() && m_furthest <= m_src.Limit();
    m_big = big;
    if (!held) m_furthest = furthest;
  }

  // The maker's note: a directory of the camera maker's own, after a header that tells where it
  // starts and what its offsets count from.
  void MakerNote(std::uint64_t at, std::uint64_t bytes, int depth) {
    const auto head = m_src.GetUpTo(at, 16);
    if (head.size() < 16 || bytes < 18) return;
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    const auto order = [&](std::size_t i) {
      const std::string_view mark = text.substr(i, 2);
      return mark == "MM" || (mark != "II" && m_big);
    };
    std::uint64_t ifd = at, base = 0;
    bool big = m_big;
    if (text.starts_with(std::string_view("Nikon\0", 6))) {
      big = order(10);
      base = at + 10;
      std::uint32_t first = 0;
      if (!(big ? m_src.Be32(at + 14, first) : m_src.Le32(at + 14, first))) return;
      ifd = base + first;
    } else if (text.starts_with(std::string_view("OLYMPUS\0", 8))) {
      big = order(8), base = at, ifd = at + 12;
    } else if (text.starts_with("OM SYSTEM")) {
      big = order(12), base = at, ifd = at + 16;
    } else if (text.starts_with(std::string_view("OLYMP\0", 6)) || text.starts_with("EPSON")) {
      ifd = at + 8;
    } else if (text.starts_with("SONY DSC ") || text.starts_with("SONY CAM ") || text.starts_with("Panasonic")) {
      ifd = at + 12;
    } else if (text.starts_with(std::string_view("AOC\0", 4))) {
      ifd = at + 6;
      if (text.substr(4, 2) == "MM" || text.substr(4, 2) == "II") big = order(4), base = at;
    } else if (text.starts_with("PENTAX ")) {
      big = order(8), base = at, ifd = at + 10;
    } else if (text.starts_with("FUJIFILM")) {
      big = false, base = at, ifd = at + (std::uint64_t{head[8]} | std::uint64_t{head[9]} << 8);
    }
    m_inNote = true;
    m_nikon = text.starts_with("Nikon");  // its preview directory is a plain long
    Tentative([&] {
      m_big = big;
      return Chain(ifd, depth, base);
    });
    m_inNote = m_nikon = false;
  }

  bool Value(std::uint64_t at, std::uint32_t type, std::uint32_t& v) {
    if (type == 3) return U16(at, v);
    if (type == 4) return U32(at, v);
    return false;
  }

  // Strips or tiles: the furthest offset + byte count.
  bool Data(std::uint64_t base, std::uint64_t n, std::uint64_t offsetsAt, std::uint32_t offsetsType, std::uint64_t counts,
            std::uint64_t countsAt, std::uint32_t countsType) {
    if (counts != n || n > 1'000'000) return false;
    const std::uint32_t ow = offsetsType == 3 ? 2 : 4;
    const std::uint32_t cw = countsType == 3 ? 2 : 4;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t offset = 0, count = 0;
      if (!Value(offsetsAt + ow * i, offsetsType, offset) || !Value(countsAt + cw * i, countsType, count)) return false;
      Reach(base + offset + count);
      m_src.MarkOwnStart(base + offset);
    }
    return true;
  }

  WalkSource& m_src;
  bool m_big;
  bool m_inNote = false;
  bool m_nikon = false;
  int m_directories = 0;
  std::uint64_t m_furthest = 8;
};

}  // namespace

// The directory chain with its sub-directories: the furthest of the directories, the values they
// point at, and the strips and tiles.
Walk WalkTiff(WalkSource& src) {
  const auto head = src.Get(0, 4);
  if (head.empty()) return WalkBroken();
  TiffWalk tiff(src, head[0] == 'M');
  std::uint32_t first = 0;
  if (!tiff.U32(4, first) || first < 8 || first >= src.Limit()) return WalkJunk();
  // A first directory at the file's end may be lost with a cut: that is a broken file, not junk.
  std::uint32_t entries = 0;
  if (!tiff.U16(first, entries) || entries == 0 || entries > 1000) return WalkBroken();
  if (src.StartOnly()) return WalkStartHolds();
  if (!tiff.Chain(first, 0) || tiff.Furthest() > src.Limit()) return WalkBroken();
  // Writers pad the last item to a 4-byte boundary with zeros.
  std::uint64_t end = tiff.Furthest();
  for (std::uint32_t b = 0; end % 4 != 0 && src.U8(end, b) && b == 0;) ++end;
  return WalkEnd(end);
}

// The header, the colour mode data, image resources and layer sections by their lengths, then
// the merged image by its compression (raw, or run-length with its table of row lengths).
Walk WalkPhotoshop(WalkSource& src) {
  std::uint32_t version = 0, channels = 0, height = 0, width = 0, depth = 0;
  if (!src.Be16(4, version) || !src.Be16(12, channels) || !src.Be32(14, height) || !src.Be32(18, width) ||
      !src.Be16(22, depth))
    return WalkBroken();
  const bool big = version == 2;
  if ((version != 1 && version != 2) || channels == 0 || channels > 56 || height == 0 || width == 0 ||
      (depth != 1 && depth != 8 && depth != 16 && depth != 32))
    return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  std::uint64_t pos = 26;
  for (int section = 0; section < 3; ++section) {
    std::uint64_t length = 0;
    std::uint32_t l32 = 0;
    if (big && section == 2) {
      if (!src.Be64(pos, length)) return WalkBroken();
      pos += 8;
    } else {
      if (!src.Be32(pos, l32)) return WalkBroken();
      length = l32;
      pos += 4;
    }
    pos += length;
    if (pos > src.Limit()) return WalkBroken();
  }
  std::uint32_t compression = 0;
  if (!src.Be16(pos, compression)) return WalkBroken();
  pos += 2;
  const std::uint64_t rows = std::uint64_t{channels} * height;
  if (compression == 0) {
    pos += rows * ((std::uint64_t{width} * depth + 7) / 8);
  } else if (compression == 1) {
    const std::uint32_t entry = big ? 4 : 2;
    if (rows > (std::uint64_t{1} << 24)) return WalkBroken();
    std::uint64_t data = 0;
    for (std::uint64_t r = 0; r < rows; ++r) {
      std::uint32_t n = 0;
      if (!(big ? src.Be32(pos + r * entry, n) : src.Be16(pos + r * entry, n))) return WalkBroken();
      data += n;
    }
    pos += rows * entry + data;
  } else if (compression == 2 || compression == 3) {
    return WalkUnknown();  // zip-compressed image data: its length is not stated
  } else {
    return WalkBroken();
  }
  return pos <= src.Limit() ? WalkEnd(pos) : WalkBroken();
}

}  // namespace palisade::carving
