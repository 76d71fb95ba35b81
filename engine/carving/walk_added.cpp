// Structure walkers of the kinds carved beyond the first 49 types.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/byte_order.h"
#include "engine/carving/adts_frame.h"
#include "engine/carving/structure_walk.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

bool IsChunkId(std::span<const std::uint8_t> id) {
  return id.size() == 4 && std::all_of(id.begin(), id.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// The chunks of a RIFF or IFF form, from offset 12 to the form's stated end: each chunk's id
// printable, its size inside the form, odd sizes padded to even. The form is exact when they
// meet its end.
Walk WalkFormChunks(WalkSource& src, std::uint64_t formEnd, bool bigEndian) {
  if (formEnd < 20) return WalkJunk();
  std::uint64_t pos = 12;
  for (int chunk = 0; pos < formEnd; ++chunk) {
    std::uint32_t size = 0;
    const auto id = src.Get(pos, 4);
    if (id.empty() || !(bigEndian ? src.Be32(pos + 4, size) : src.Le32(pos + 4, size))) return WalkBroken();
    if (!IsChunkId(id) || size > formEnd - pos - 8) return chunk == 0 ? WalkJunk() : WalkBroken();
    if (src.StartOnly()) return WalkStartHolds();
    pos += 8 + std::uint64_t{size} + (size & 1);
  }
  // A last chunk of odd size may leave its pad byte out of the form's size.
  if (pos > formEnd + 1 || formEnd > src.Limit()) return WalkBroken();
  return WalkEnd(formEnd);
}

// Ogg's page checksum: CRC-32 with the polynomial 04C11DB7, not reflected, starting from zero.
std::array<std::uint32_t, 256> MakeOggCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}

std::uint32_t OggCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> kTable = MakeOggCrcTable();
  for (const std::uint8_t b : bytes) crc = (crc << 8) ^ kTable[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

// The checksum of a page whose header (27 bytes and segment table) and body lie at pos.
bool OggPageSound(WalkSource& src, std::uint64_t pos, std::uint64_t headerBytes, std::uint64_t pageBytes) {
  const auto header = src.Get(pos, static_cast<std::size_t>(headerBytes));
  if (header.empty()) return false;
  std::array<std::uint8_t, 4> zero{};
  std::uint32_t crc = OggCrc(0, header.first(22));
  crc = OggCrc(crc, zero);
  crc = OggCrc(crc, header.subspan(26));
  for (std::uint64_t at = pos + headerBytes; at < pos + pageBytes;) {
    const auto body = src.Get(at, static_cast<std::size_t>(std::min<std::uint64_t>(WalkSource::kMaxSpan, pos + pageBytes - at)));
    if (body.empty()) return false;
    crc = OggCrc(crc, body);
    at += body.size();
  }
  return crc == LoadLe32(header.data() + 22);
}

}  // namespace

// Pages with their checksums; the file ends after the page that ends its last open logical
// stream (the end-of-stream flag) when no chained stream's first page follows.
Walk WalkOgg(WalkSource& src) {
  std::vector<std::uint32_t> open;
  std::uint64_t pos = 0;
  for (std::uint64_t page = 0;; ++page) {
    const auto head = src.Get(pos, 27);
    if (head.empty()) return page == 0 ? WalkJunk() : WalkBroken();
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 5) != "OggS\x00"sv || (head[5] & 0xF8) != 0)
      return page == 0 ? WalkJunk() : WalkBroken();
    const std::uint32_t flags = head[5];
    const std::uint32_t serial = LoadLe32(head.data() + 14);
    const auto table = src.Get(pos + 27, head[26]);
    if (head[26] != 0 && table.empty()) return WalkBroken();
    std::uint64_t body = 0;
    for (const std::uint8_t lace : table) body += lace;
    const std::uint64_t headerBytes = 27 + std::uint64_t{head[26]};
    if (!OggPageSound(src, pos, headerBytes, headerBytes + body)) return page == 0 ? WalkJunk() : WalkBroken();
    const auto known = std::find(open.begin(), open.end(), serial);
    if ((flags & 2) != 0) {
      if (known != open.end()) return WalkBroken();
      open.push_back(serial);
    } else if (known == open.end()) {
      return WalkBroken();  // a page of a stream that never began here
    }
    if (src.StartOnly()) return WalkStartHolds();
    pos += headerBytes + body;
    if ((flags & 4) != 0) {
      open.erase(std::find(open.begin(), open.end(), serial));
      // Another stream may be chained on (a recording split into songs): its first page follows.
      const auto next = src.GetUpTo(pos, 6);
      const bool chained = next.size() == 6 && std::string_view(reinterpret_cast<const char*>(next.data()), 6) == "OggS\x00\x02"sv;
      if (open.empty() && !chained) return WalkEnd(pos);
    }
  }
}

namespace {

// FLAC's frame checksum: CRC-16 with the polynomial 8005, not reflected, starting from zero.
std::array<std::uint16_t, 256> MakeFlacCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 8;
    for (int k = 0; k < 8; ++k) r = (r & 0x8000u) != 0 ? (r << 1) ^ 0x8005u : r << 1;
    table[i] = static_cast<std::uint16_t>(r);
  }
  return table;
}

// CRC-8 of a frame header (polynomial 07).
std::uint8_t FlacCrc8(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80u) != 0 ? ((crc << 1) ^ 0x07u) & 0xFF : (crc << 1) & 0xFF;
  }
  return static_cast<std::uint8_t>(crc);
}

struct FlacFrame {
  std::uint32_t headerBytes = 0;  // 0: no frame header here
  std::uint32_t samples = 0;
};

// A sound frame header at pos (sync code, block size and rate codes, coded number, optional
// sizes, CRC-8).
FlacFrame FlacFrameHeader(WalkSource& src, std::uint64_t pos) {
  const auto h = src.GetUpTo(pos, 16);
  if (h.size() < 6 || h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return {};
  const std::uint32_t blockCode = h[2] >> 4, rateCode = h[2] & 0x0F;
  const std::uint32_t sampleSize = (h[3] >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || (h[3] >> 4) > 10 || (h[3] & 1) != 0 || sampleSize == 3 || sampleSize == 7)
    return {};
  // The frame or sample number in the UTF-8 style coding: the lead byte tells how many follow.
  std::uint32_t at = 4;
  const std::uint32_t lead = h[at];
  std::uint32_t more = 0;
  if (lead < 0x80) more = 0;
  else if ((lead & 0xE0) == 0xC0) more = 1;
  else if ((lead & 0xF0) == 0xE0) more = 2;
  else if ((lead & 0xF8) == 0xF0) more = 3;
  else if ((lead & 0xFC) == 0xF8) more = 4;
  else if ((lead & 0xFE) == 0xFC) more = 5;
  else if (lead == 0xFE) more = 6;
  else return {};
  at += 1 + more;
  std::uint32_t samples = 0;
  if (blockCode == 1) samples = 192;
  else if (blockCode <= 5) samples = 576u << (blockCode - 2);
  else if (blockCode >= 8) samples = 256u << (blockCode - 8);
  const std::uint32_t sizeAt = at;
  if (blockCode == 6) at += 1;
  if (blockCode == 7) at += 2;
  if (rateCode == 12) at += 1;
  if (rateCode == 13 || rateCode == 14) at += 2;
  if (at >= h.size()) return {};
  if (blockCode == 6) samples = h[sizeAt] + 1u;
  if (blockCode == 7) samples = ((std::uint32_t{h[sizeAt]} << 8) | h[sizeAt + 1]) + 1u;
  if (FlacCrc8(h.first(at)) != h[at]) return {};
  return {at + 1, samples};
}

}  // namespace

// The marker, the metadata blocks to the one flagged last, then the sound frames until they hold
// the stream's stated sample count.
Walk WalkFlac(WalkSource& src) {
  std::uint64_t pos = 4;
  std::uint64_t totalSamples = 0;
  std::uint32_t minFrame = 0, maxFrame = 0;
  for (int block = 0;; ++block) {
    const auto head = src.Get(pos, 4);
    if (head.empty()) return WalkBroken();
    const std::uint32_t type = head[0] & 0x7F;
    const std::uint64_t length = (std::uint32_t{head[1]} << 16) | (std::uint32_t{head[2]} << 8) | head[3];
    if (type == 127 || (block == 0 && (type != 0 || length != 34)) || (block > 0 && type == 0))
      return block == 0 ? WalkJunk() : WalkBroken();
    if (block == 0) {
      const auto info = src.Get(pos + 4, 34);
      if (info.empty()) return WalkBroken();
      minFrame = (std::uint32_t{info[4]} << 16) | (std::uint32_t{info[5]} << 8) | info[6];
      maxFrame = (std::uint32_t{info[7]} << 16) | (std::uint32_t{info[8]} << 8) | info[9];
      totalSamples = (std::uint64_t{info[13]} & 0x0F) << 32 | std::uint64_t{info[14]} << 24 |
                     std::uint64_t{info[15]} << 16 | std::uint64_t{info[16]} << 8 | info[17];
      if (src.StartOnly()) return WalkStartHolds();
    }
    pos += 4 + length;
    if ((head[0] & 0x80) != 0) break;
  }
  // Without the stream's sample count and largest frame the frames' end cannot be told.
  if (totalSamples == 0 || maxFrame == 0) return WalkUnknown();
  static const std::array<std::uint16_t, 256> kCrc = MakeFlacCrcTable();
  std::uint64_t samples = 0;
  while (true) {
    const FlacFrame frame = FlacFrameHeader(src, pos);
    if (frame.headerBytes == 0) return WalkBroken();
    samples += frame.samples;
    const bool last = samples >= totalSamples;
    // A running CRC-16 over the frame's bytes is zero where they end in their own checksum; the
    // frame ends at such a point followed by the next frame's header, the last frame at the
    // first such point no shorter than the stream's smallest frame.
    std::uint32_t crc = 0;
    std::uint64_t at = pos, end = 0;
    const std::uint64_t most = pos + std::uint64_t{maxFrame} + 2;
    while (end == 0 && at < most) {
      const auto chunk = src.GetUpTo(at, static_cast<std::size_t>(std::min<std::uint64_t>(4096, most - at)));
      if (chunk.empty()) return WalkBroken();
      for (std::size_t i = 0; i < chunk.size() && end == 0; ++i) {
        crc = ((crc << 8) ^ kCrc[((crc >> 8) ^ chunk[i]) & 0xFF]) & 0xFFFF;
        const std::uint64_t here = at + i + 1;
        if (crc == 0 && here >= pos + std::max<std::uint64_t>(frame.headerBytes + 2, minFrame) &&
            (last || FlacFrameHeader(src, here).headerBytes != 0))
          end = here;
      }
      at += chunk.size();
    }
    if (end == 0) return WalkBroken();
    if (last) return WalkEnd(end);
    pos = end;
  }
}

namespace {

// The speech frame sizes (after the frame's one-byte header) of the narrow- and wide-band codecs
// by frame type; -1: a type that does not occur.
constexpr std::array<int, 16> kAmrNarrow{12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};
constexpr std::array<int, 16> kAmrWide{17, 23, 32, 36, 40, 46, 50, 58, 60, 5, -1, -1, -1, -1, 0, 0};

}  // namespace

// The magic line, then frames whose headers have the padding bits clear and the quality bit set
// (an encoder writes only good frames); the file ends at the first byte that is no such header.
Walk WalkAmr(WalkSource& src) {
  const bool wide = src.Find(0, 1, "#!AMR-WB\n"sv) == 0;
  if (!wide && src.Find(0, 1, "#!AMR\n"sv) != 0) return WalkJunk();
  const auto& sizes = wide ? kAmrWide : kAmrNarrow;
  std::uint64_t pos = wide ? 9 : 6;
  for (std::uint64_t frames = 0;; ++frames) {
    std::uint32_t header = 0;
    const bool there = src.U8(pos, header);
    const int size = there ? sizes[(header >> 3) & 0x0F] : -1;
    if (!there || (header & 0x83) != 0 || (header & 0x04) == 0 || size < 0) {
      if (frames < 2) return there || frames == 0 ? WalkJunk() : WalkBroken();
      return WalkEnd(pos);
    }
    if (pos + 1 + static_cast<std::uint64_t>(size) > src.Limit()) return WalkBroken();
    pos += 1 + static_cast<std::uint64_t>(size);
    if (src.StartOnly() && frames >= 2) return WalkStartHolds();
  }
}

// The FORM's big-endian size and its chunks.
Walk WalkAiff(WalkSource& src) {
  std::uint32_t size = 0;
  if (!src.Be32(4, size)) return WalkBroken();
  return WalkFormChunks(src, 8 + std::uint64_t{size}, true);
}

// The RIFF size and its chunks.
Walk WalkWebp(WalkSource& src) {
  std::uint32_t size = 0;
  if (!src.Le32(4, size)) return WalkBroken();
  return WalkFormChunks(src, 8 + std::uint64_t{size}, false);
}

// The file's stated length met exactly by its icon elements (type, big-endian length).
Walk WalkIcns(WalkSource& src) {
  std::uint32_t length = 0;
  if (!src.Be32(4, length) || length < 16) return WalkJunk();
  std::uint64_t pos = 8;
  for (int element = 0; pos < length; ++element) {
    std::uint32_t size = 0;
    const auto type = src.Get(pos, 4);
    if (type.empty() || !src.Be32(pos + 4, size)) return WalkBroken();
    if (!IsChunkId(type) || size < 8 || size > length - pos) return element == 0 ? WalkJunk() : WalkBroken();
    if (src.StartOnly()) return WalkStartHolds();
    pos += size;
  }
  return length <= src.Limit() ? WalkEnd(length) : WalkBroken();
}

// The stream footer that closes the stream: at a multiple of 4, its CRC32 sound, its flags the
// header's, and the index it points back to beginning with its indicator byte (and, when small,
// its own CRC32 sound). Streams may follow one another, with zero padding between them.
Walk WalkXz(WalkSource& src) {
  const auto head = src.Get(0, 12);
  if (head.empty()) return WalkBroken();
  if (crc32(0, head.data() + 6, 2) != LoadLe32(head.data() + 8)) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  for (std::uint64_t from = 12 + 10;;) {
    const std::uint64_t magic = src.Find(from, src.Limit(), "YZ"sv);
    if (magic == kNotFound) return WalkBroken();
    from = magic + 1;
    if (magic < 22 || (magic - 10) % 4 != 0) continue;
    const std::uint64_t footer = magic - 10;
    const auto f = src.Get(footer, 12);
    if (f.empty() || f[8] != head[6] || f[9] != head[7]) continue;
    if (crc32(0, f.data() + 4, 6) != LoadLe32(f.data())) continue;
    const std::uint64_t backward = (std::uint64_t{LoadLe32(f.data() + 4)} + 1) * 4;
    if (backward + 12 > footer) continue;
    const std::uint64_t index = footer - backward;
    std::uint32_t indicator = 1;
    if (!src.U8(index, indicator) || indicator != 0) continue;
    if (backward <= WalkSource::kMaxSpan) {
      const auto bytes = src.Get(index, static_cast<std::size_t>(backward));
      if (bytes.empty() || crc32(0, bytes.data(), static_cast<uInt>(backward - 4)) != LoadLe32(bytes.data() + backward - 4))
        continue;
    }
    return WalkEnd(footer + 12);
  }
}

// Header section 0, named by the header's section table, states the file's size.
Walk WalkChm(WalkSource& src) {
  std::uint32_t headerLength = 0, marker = 0;
  std::uint64_t section = 0, sectionLength = 0, size = 0;
  if (!src.Le32(8, headerLength) || !src.Le64(0x38, section) || !src.Le64(0x40, sectionLength)) return WalkBroken();
  if (section < headerLength || section > 65536 || sectionLength < 0x18) return WalkJunk();
  if (!src.Le32(section, marker) || !src.Le64(section + 8, size)) return WalkBroken();
  if (marker != 0x01FE || size < section + sectionLength) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  return size <= src.Limit() ? WalkEnd(size) : WalkBroken();
}

namespace {

bool IsTextByte(std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The offset of the first byte from `from` on that is not text, or the end of what can be read.
std::uint64_t TextEnd(WalkSource& src, std::uint64_t from) {
  from = std::min(from, src.Limit());
  while (from < src.Limit()) {
    const auto chunk = src.GetUpTo(from, WalkSource::kMaxSpan);
    if (chunk.empty()) return from;
    const auto it = std::find_if_not(chunk.begin(), chunk.end(), IsTextByte);
    if (it != chunk.end()) return from + static_cast<std::uint64_t>(it - chunk.begin());
    from += chunk.size();
  }
  return from;
}

}  // namespace

// A document that follows the structuring conventions ("%!PS-Adobe-") ends after the "%%EOF"
// line that is not inside an embedded document ("%%BeginDocument" to "%%EndDocument"), with its line
// end; it may hold binary data before it. A plain program ("%!PS" and a line end) is text: it
// ends at such a "%%EOF" or where the text stops.
Walk WalkPostScript(WalkSource& src) {
  if (src.StartOnly()) return WalkStartHolds();
  if (!src.Has(0, 5)) return WalkBroken();
  const bool conforming = src.Find(0, 1, "%!PS-Adobe-"sv) == 0;
  const std::uint64_t limit = conforming ? src.Limit() : TextEnd(src, 4);
  int depth = 0;
  for (std::uint64_t from = 4;;) {
    const std::uint64_t at = src.Find(from, limit, "%%"sv);
    if (at == kNotFound) return conforming ? WalkBroken() : WalkEnd(limit);
    from = at + 2;
    // Structuring comments begin a line; "%%" elsewhere is program text.
    std::uint32_t before = 0;
    if (!src.U8(at - 1, before) || (before != '\n' && before != '\r')) continue;
    const auto word = src.GetUpTo(at + 2, 14);
    const std::string_view text(reinterpret_cast<const char*>(word.data()), word.size());
    if (text.starts_with("BeginDocument")) {
      ++depth;
    } else if (text.starts_with("EndDocument")) {
      depth = std::max(0, depth - 1);
    } else if (text.starts_with("EOF") && depth == 0) {
      std::uint64_t end = at + 5;
      std::uint32_t c = 0;
      if (src.U8(end, c) && c == '\r') ++end;
      if (src.U8(end, c) && c == '\n') ++end;
      return WalkEnd(end);
    }
  }
}

// The header's total length, its reserved field zero, and a table directory (WOFF) whose
// tables lie inside the file.
Walk WalkWoff(WalkSource& src) {
  std::uint32_t length = 0, tables = 0, reserved = 0;
  if (!src.Be32(8, length) || !src.Be16(12, tables) || !src.Be16(14, reserved)) return WalkBroken();
  if (length < 48 || tables == 0 || reserved != 0) return WalkJunk();
  const bool woff2 = src.Find(0, 1, "wOF2"sv) == 0;
  if (!woff2) {
    for (std::uint32_t i = 0; i < tables; ++i) {
      std::uint32_t offset = 0, packed = 0;
      if (!src.Be32(44 + 20 * std::uint64_t{i} + 4, offset) || !src.Be32(44 + 20 * std::uint64_t{i} + 8, packed))
        return WalkBroken();
      if (offset < 44 || packed > length || offset > length - packed) return WalkJunk();
      if (src.StartOnly()) return WalkStartHolds();
    }
  }
  if (src.StartOnly()) return WalkStartHolds();
  return length <= src.Limit() ? WalkEnd(length) : WalkBroken();
}

namespace {

// Text of a document that may hold UTF-8 or a code page: no control bytes but white space.
bool IsDocumentByte(std::uint8_t c) { return c >= 0x80 || IsTextByte(c); }

// One line end (CR LF, LF or CR) at pos, if there is one: writers close a text file with it.
std::uint64_t AfterLineEnd(WalkSource& src, std::uint64_t pos) {
  std::uint32_t c = 0;
  if (src.U8(pos, c) && c == '\r') ++pos;
  if (src.U8(pos, c) && c == '\n') ++pos;
  return pos;
}

}  // namespace

// Groups in braces from the first one to the brace that closes it; a backslash escapes the next
// byte, and "\binN" is followed by N bytes of raw data.
Walk WalkRtf(WalkSource& src) {
  if (src.StartOnly()) return WalkStartHolds();
  std::uint64_t depth = 0;
  for (std::uint64_t pos = 0; pos < src.Limit();) {
    const auto chunk = src.GetUpTo(pos, WalkSource::kMaxSpan);
    if (chunk.empty()) return WalkBroken();
    std::size_t i = 0;
    for (; i < chunk.size(); ++i) {
      const std::uint8_t c = chunk[i];
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (depth == 0) return WalkBroken();
        if (--depth == 0) return WalkEnd(AfterLineEnd(src, pos + i + 1));
      } else if (c == '\\') {
        if (i + 4 < chunk.size() && chunk[i + 1] == 'b' && chunk[i + 2] == 'i' && chunk[i + 3] == 'n') {
          std::uint64_t raw = 0;
          std::size_t k = i + 4;
          while (k < chunk.size() && chunk[k] >= '0' && chunk[k] <= '9' && raw < (std::uint64_t{1} << 40))
            raw = raw * 10 + (chunk[k++] - '0');
          if (k < chunk.size() && chunk[k] == ' ') ++k;
          pos += k + raw;
          break;
        }
        ++i;  // the escaped byte
      } else if (!IsDocumentByte(c)) {
        return WalkBroken();
      }
      if (pos == 0 && i == 0 && depth != 1) return WalkJunk();
    }
    if (i >= chunk.size()) pos += i;
  }
  return WalkBroken();
}

// The prolog, then markup to the end tag that closes the root element (or the root element
// that closes itself), with the line end after it. Comments, processing instructions, CDATA
// sections and the document type declaration are stepped over; quoted attribute values may hold
// any character.
Walk WalkXml(WalkSource& src) {
  const std::uint64_t prologEnd = src.Find(5, 1024, "?>"sv);
  if (prologEnd == kNotFound) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  constexpr std::uint64_t kLongestTag = 65536;
  std::uint64_t depth = 0;
  for (std::uint64_t pos = prologEnd + 2;;) {
    // Everything up to the next tag must be text.
    const std::uint64_t lt = src.FindByte(pos, src.Limit(), '<');
    if (lt == kNotFound) return WalkBroken();
    for (std::uint64_t at = pos; at < lt;) {
      const auto chunk = src.GetUpTo(at, static_cast<std::size_t>(std::min<std::uint64_t>(WalkSource::kMaxSpan, lt - at)));
      if (chunk.empty() || !std::all_of(chunk.begin(), chunk.end(), IsDocumentByte)) return WalkBroken();
      at += chunk.size();
    }
    const auto peek = src.GetUpTo(lt + 1, 8);
    const std::string_view next(reinterpret_cast<const char*>(peek.data()), peek.size());
    std::string_view closer = ">";
    if (next.starts_with("?")) closer = "?>";
    else if (next.starts_with("!--")) closer = "-->";
    else if (next.starts_with("![CDATA[")) closer = "]]>";
    else if (next.starts_with("!DOCTYPE") && depth == 0) closer = "]>";  // tried first, see below
    std::uint64_t gt = kNotFound;
    if (closer == ">" && !next.starts_with("!")) {
      // A start or end tag: the first '>' outside quotes.
      std::uint8_t quote = 0;
      for (std::uint64_t at = lt + 1; at < lt + kLongestTag && gt == kNotFound; ++at) {
        std::uint32_t c = 0;
        if (!src.U8(at, c)) return WalkBroken();
        if (!IsDocumentByte(static_cast<std::uint8_t>(c))) return WalkBroken();
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = static_cast<std::uint8_t>(c);
        } else if (c == '>') {
          gt = at;
        }
      }
      if (gt == kNotFound) return WalkBroken();
      std::uint32_t before = 0;
      (void)src.U8(gt - 1, before);
      if (next.starts_with("/")) {
        if (depth == 0) return WalkBroken();
        --depth;
      } else if (before != '/') {
        ++depth;
      }
      if (depth == 0) return WalkEnd(AfterLineEnd(src, gt + 1));
      pos = gt + 1;
      continue;
    }
    if (closer == "]>") {
      // A declaration with an internal subset ends at "]>"; one without at its first '>'.
      const std::uint64_t bracket = src.FindByte(lt, lt + kLongestTag, '[');
      const std::uint64_t plain = src.FindByte(lt, lt + kLongestTag, '>');
      closer = bracket != kNotFound && (plain == kNotFound || bracket < plain) ? "]>" : ">";
    }
    const std::uint64_t end = src.Find(lt + 1, src.Limit(), closer);
    if (end == kNotFound) return WalkBroken();
    pos = end + closer.size();
  }
}

// AAC in ADTS: frames back to back to the first place that holds no frame of the stream. A file
// is a few frames at least.
Walk WalkAdts(WalkSource& src) {
  constexpr std::uint64_t kLeastFrames = 4;
  std::uint64_t pos = 0;
  std::uint32_t stream = 0;
  for (std::uint64_t frames = 0;; ++frames) {
    const auto head = src.GetUpTo(pos, 7);
    AdtsFrame frame;
    if (!ParseAdtsFrame(head.data(), head.size(), frame) || (frames > 0 && frame.stream != stream) ||
        pos + frame.length > src.Limit()) {
      if (frames < kLeastFrames) return frames == 0 || head.size() == 7 ? WalkJunk() : WalkBroken();
      return WalkEnd(pos);
    }
    stream = frame.stream;
    pos += frame.length;
    if (src.StartOnly() && frames + 1 >= kLeastFrames) return WalkStartHolds();
  }
}

// A dynamic virtual hard disk: the footer's copy, the dynamic header it points at, the block
// allocation table that header points at, the blocks the table gives (each a sector bitmap and
// the block's data), then the footer. The file ends after the footer that follows the furthest
// block (or the table, when no block is in use).
Walk WalkVhd(WalkSource& src) {
  std::uint64_t header = 0, table = 0;
  std::uint32_t entries = 0, blockBytes = 0;
  const auto cookie = src.Get(0, 8);
  if (cookie.empty() || !src.Be64(16, header) || header < 512 || header % 512 != 0 || header > 65536) return WalkJunk();
  const auto sparse = src.Get(header, 8);
  if (sparse.empty() || std::string_view(reinterpret_cast<const char*>(sparse.data()), 8) != "cxsparse" ||
      !src.Be64(header + 16, table) || !src.Be32(header + 28, entries) || !src.Be32(header + 32, blockBytes))
    return WalkJunk();
  if (table < header + 1024 || table % 512 != 0 || entries == 0 || entries > (1u << 24) || blockBytes < 512 ||
      (blockBytes & (blockBytes - 1)) != 0)
    return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  const std::uint64_t bitmap = (std::uint64_t{blockBytes} / 512 / 8 + 511) / 512 * 512;
  std::uint64_t end = (table + 4 * std::uint64_t{entries} + 511) / 512 * 512;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint32_t sector = 0;
    if (!src.Be32(table + 4 * std::uint64_t{i}, sector)) return WalkBroken();
    if (sector == 0xFFFFFFFFu) continue;
    end = std::max(end, std::uint64_t{sector} * 512 + bitmap + blockBytes);
  }
  const auto footer = src.Get(end, 8);
  if (footer.empty() || std::string_view(reinterpret_cast<const char*>(footer.data()), 8) != "conectix")
    return WalkBroken();
  return WalkEnd(end + 512);
}

}  // namespace palisade::carving
