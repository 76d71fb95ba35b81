/*
 * Follows a sequential Huffman-coded JPEG across the pieces it may lie in, decoding its scan only
 * to see whether the data still makes sense. Start parses the headers into a layout and places the
 * reading state at the first entropy-coded byte; it has to succeed before Run. Run then decodes
 * MCU by MCU, pulling bytes through the pieces into a bit buffer, and checks the restart and end
 * markers where the layout puts them. Copies of the state saved between MCUs let Rewind take the
 * reading back, so that Run can go on over different pieces.
 */
#include "engine/carving/reassembly/jpeg_follower.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace palisade::carving::reassembly {

namespace {

constexpr std::size_t kMostHeaderBytes = 1 << 20;  // Exif and maker segments included
// Once this many are kept, Checkpoint adds no new ones, and a later Rewind goes back further and
// decodes more again.
constexpr std::size_t kMostCheckpoints = 1 << 20;
constexpr std::uint64_t kMostWholeBytes = std::uint64_t{256} << 20;  // a whole file passed over
constexpr std::int32_t kLargestDc = 2047;  // an 8-bit image's DC coefficient stays well inside

// Big-endian, as JPEG stores its numbers; the caller has checked that two bytes lie at `at`.
std::uint32_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 8 | b[at + 1];
}

// One DHT segment's tables: class and id, 16 counts, the symbols; false when a table is not a
// prefix code or the segment ends inside one.
bool ReadHuffmanTables(std::span<const std::uint8_t> seg, JpegLayout& layout) {
  // One segment may hold several tables back to back, so the loop runs until its bytes are used up
  // exactly.
  std::size_t at = 0;
  while (at < seg.size()) {
    if (seg.size() - at < 17) return false;
    const std::uint8_t cls = seg[at] >> 4;
    const std::uint8_t id = seg[at] & 15;
    if (cls > 1 || id > 3) return false;
    HuffmanTable table;
    std::size_t total = 0;
    for (int len = 1; len <= 16; ++len) {
      table.count[len] = seg[at + len];
      total += seg[at + len];
    }
    at += 17;
    if (total == 0 || total > 256 || seg.size() - at < total) return false;
    std::copy_n(seg.begin() + static_cast<std::ptrdiff_t>(at), total, table.symbols.begin());
    at += total;
    // Canonical codes: each length's codes follow the last one of the length before, doubled.
    std::int32_t code = 0;
    std::int32_t k = 0;
    // With one code of length 2 and two of length 3, length 2 gets 00; the code then steps to 1
    // and doubles to 2, so length 3 starts at 010 with firstCode 2 and valueOffset 1.
    for (int len = 1; len <= 16; ++len) {
      table.firstCode[len] = code;
      table.valueOffset[len] = k;
      for (std::int32_t i = 0; i < table.count[len]; ++i, ++code, ++k) {
        if (code >= (1 << len)) return false;  // more codes than the length has room for
        // Codes of up to 9 bits are found by one lookup of the next 9 bits, so a code fills every
        // index that begins with it: 010 takes the 64 entries from 128 to 191. Longer codes leave
        // no entry, and Decode searches for them by length.
        if (len <= 9) {
          const int spread = 9 - len;
          for (int fill = 0; fill < (1 << spread); ++fill) {
            const auto index = static_cast<std::size_t>((code << spread) | fill);
            table.fastSymbol[index] = table.symbols[static_cast<std::size_t>(k)];
            table.fastLength[index] = static_cast<std::uint8_t>(len);
          }
        }
      }
      code <<= 1;
    }
    // A later table of the same class and id replaces the earlier one, so the scan uses those in
    // force when its header comes.
    table.present = true;
    (cls == 0 ? layout.dc : layout.ac)[id] = table;
  }
  return true;
}

struct FrameComponent {
  std::uint8_t id = 0;
  std::uint8_t h = 1;
  std::uint8_t v = 1;
};

}  // namespace

// Parses from the first byte at each call, with `layout` cleared first; after a failure it may be
// partly filled. `needMore` tells a header cut off by the end of `head` from a malformed one, so
// the caller knows whether a longer `head` could help.
bool ReadJpegLayout(std::span<const std::uint8_t> head, JpegLayout& layout, bool* needMore) {
  layout = {};
  bool cutOff = false;
  const auto shortOf = [&] {
    cutOff = true;
    return false;
  };
  if (needMore != nullptr) *needMore = false;
  // The parse sits in a lambda so that each of its returns passes through the line that sets
  // `needMore`.
  const bool read = [&] {
  if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return false;
  std::vector<FrameComponent> frame;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t pos = 2;
  while (true) {
    if (pos >= head.size()) return shortOf();
    if (head[pos] != 0xFF) return false;
    while (pos < head.size() && head[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= head.size()) return shortOf();
    const std::uint8_t marker = head[pos++];
    // TEM and the restart markers stand alone, with no length field to skip.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9) return false;
    if (head.size() - pos < 2) return shortOf();
    // The length counts its own two bytes: the payload is two shorter, and moving `pos` on by the
    // whole length lands on the next marker.
    const std::uint32_t length = Be16(head, pos);
    if (length < 2) return false;
    if (head.size() - pos < length) return shortOf();
    const std::span<const std::uint8_t> seg = head.subspan(pos + 2, length - 2);
    pos += length;
    switch (marker) {
      case 0xC4:
        if (!ReadHuffmanTables(seg, layout)) return false;
        break;
      case 0xC0:
      case 0xC1: {
        // A second frame header is refused, as is any sample precision but 8 bits.
        if (!frame.empty() || seg.size() < 6 || seg[0] != 8) return false;
        height = Be16(seg, 1);
        width = Be16(seg, 3);
        const std::uint8_t count = seg[5];
        if (height == 0 || width == 0 || count == 0 || count > 4 || seg.size() < 6 + 3u * count) return false;
        for (std::uint8_t c = 0; c < count; ++c) {
          FrameComponent fc{seg[6 + 3u * c], static_cast<std::uint8_t>(seg[7 + 3u * c] >> 4),
                            static_cast<std::uint8_t>(seg[7 + 3u * c] & 15)};
          if (fc.h < 1 || fc.h > 4 || fc.v < 1 || fc.v > 4) return false;
          frame.push_back(fc);
        }
        break;
      }
      case 0xDD:
        if (seg.size() < 2) return false;
        layout.restartInterval = Be16(seg, 0);
        break;
      case 0xDA: {
        if (frame.empty() || seg.empty()) return false;
        const std::uint8_t count = seg[0];
        // Only a scan of every component at once (or of the only one) is read.
        if (count != frame.size() || seg.size() < 1 + 2u * count + 3) return false;
        const std::size_t tail = 1 + 2u * count;
        // The scan must cover coefficients 0 to 63 with no successive approximation, that is, hold
        // whole blocks.
        if (seg[tail] != 0 || seg[tail + 1] != 63 || seg[tail + 2] != 0) return false;
        std::uint32_t hMax = 1;
        std::uint32_t vMax = 1;
        for (const FrameComponent& fc : frame) {
          hMax = std::max<std::uint32_t>(hMax, fc.h);
          vMax = std::max<std::uint32_t>(vMax, fc.v);
        }
        std::uint32_t blocks = 0;
        for (std::uint8_t c = 0; c < count; ++c) {
          const std::uint8_t id = seg[1 + 2u * c];
          const auto found = std::find_if(frame.begin(), frame.end(), [&](const FrameComponent& fc) { return fc.id == id; });
          if (found == frame.end()) return false;
          ScanComponent sc;
          sc.dcTable = seg[2 + 2u * c] >> 4;
          sc.acTable = seg[2 + 2u * c] & 15;
          // Both tables must have been defined before the scan header, since DecodeMcu uses them
          // without a check.
          if (sc.dcTable > 3 || sc.acTable > 3 || !layout.dc[sc.dcTable].present || !layout.ac[sc.acTable].present)
            return false;
          // A scan of a single component is not interleaved: its MCU is one block whatever the
          // sampling factors say.
          sc.blocks = count == 1 ? 1 : static_cast<std::uint8_t>(found->h * found->v);
          blocks += sc.blocks;
          layout.components.push_back(sc);
        }
        // The standard allows at most ten blocks in an interleaved MCU.
        if (blocks > 10) return false;
        if (count == 1) {
          const std::uint64_t w = (static_cast<std::uint64_t>(width) * frame[0].h + hMax - 1) / hMax;
          const std::uint64_t h = (static_cast<std::uint64_t>(height) * frame[0].v + vMax - 1) / vMax;
          // Partly filled blocks at the edges count as whole ones: 100 by 50 pixels give 13 * 7 =
          // 91.
          layout.mcuCount = ((w + 7) / 8) * ((h + 7) / 8);
        } else {
          // An MCU spans 8 * hMax by 8 * vMax pixels. With both at 2, a 1920 by 1080 image has 120
          // * 68 = 8160 of them.
          layout.mcuCount = ((width + 8 * hMax - 1) / (8 * hMax)) * static_cast<std::uint64_t>((height + 8 * vMax - 1) / (8 * vMax));
        }
        layout.dataStart = pos;
        return true;
      }
      default:
        // Progressive, lossless, hierarchical and arithmetic-coded frames are not followed.
        if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4) return false;
        break;
    }
  }
  }();
  if (needMore != nullptr) *needMore = !read && cutOff;
  return read;
}

bool JpegFollower::Start(const Pieces& pieces) {
  m_view = {};
  m_checkpoints.clear();
  m_state = {};
  m_reached = 0;
  // The headers, from the file's first bytes on (they lie in its first piece).
  std::vector<std::uint8_t> head;
  // The headers are gathered in steps of up to 64 KiB and parsed again from the start after each,
  // so a small header costs one read and a large Exif segment a few.
  while (head.size() < kMostHeaderBytes) {
    std::uint64_t medium = 0;
    std::uint64_t left = 0;
    if (!MediumOffset(pieces, head.size(), medium, left)) break;
    const std::span<const std::uint8_t> got =
        m_medium.Get(medium, static_cast<std::size_t>(std::min<std::uint64_t>({left, 65536, kMostHeaderBytes - head.size()})));
    if (got.empty()) break;
    head.insert(head.end(), got.begin(), got.end());
    bool needMore = false;
    if (ReadJpegLayout(head, m_layout, &needMore)) {
      // Decoding begins right after the scan header, with an empty bit buffer and all predictors
      // at zero.
      m_state.next = m_layout.dataStart;
      m_reached = m_state.next;
      return true;
    }
    // Only headers cut off by the bytes read so far are worth reading more for.
    if (!needMore) return false;
  }
  return false;
}

// `next` lies past every byte already in the bit buffer, so a checkpoint with `next` at or before
// `upTo` depends on nothing after it. One exactly at `upTo` is kept.
bool JpegFollower::Rewind(std::uint64_t upTo) {
  while (!m_checkpoints.empty() && m_checkpoints.back().next > upTo) m_checkpoints.pop_back();
  if (m_checkpoints.empty()) return false;
  m_state = m_checkpoints.back();
  // A marker seen at `next` belongs to the pieces of then; the bits read in stay.
  if (m_state.atMarker) {
    // The made-up zeros sit at the low end of the buffer, so the shift drops just those. Fill then
    // looks at `next` afresh, where other pieces may hold ordinary data instead of the marker.
    m_state.bits >>= m_state.fakeBits;
    m_state.bitCount -= m_state.fakeBits;
    m_state.fakeBits = 0;
    m_state.atMarker = false;
  }
  // Set back too, or a break in the next trial would be reported at the furthest byte of the one
  // before.
  m_reached = m_state.next;
  return true;
}

// Only a start of image rules a cluster out; fewer than three bytes rule out nothing.
bool JpegFollower::MayContinue(std::span<const std::uint8_t> first) const {
  // Another JPEG's start is another file.
  return !(first.size() >= 3 && first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF);
}

std::uint64_t JpegFollower::WholeFileAt(std::uint64_t offset) {
  m_view = {};
  // Its headers, then its markers: a scan that runs to an EOI is a whole file. Looking for the
  // markers is enough (and far quicker than decoding): its clusters are only to be passed over.
  JpegFollower other(m_medium);
  const Pieces pieces{{offset, kOpen}};
  if (!other.Start(pieces)) return 0;
  std::uint64_t at = offset + other.m_layout.dataStart;
  for (std::uint64_t read = 0; read < kMostWholeBytes;) {
    const std::span<const std::uint8_t> chunk = m_medium.Get(at, 65536);
    if (chunk.size() < 2) return 0;
    // The last byte is left out of the search so that the byte after a found FF is in the chunk.
    // When none is found, that last byte is read again as the first of the next chunk, in case it
    // is an FF.
    const void* ff = std::memchr(chunk.data(), 0xFF, chunk.size() - 1);
    if (ff == nullptr) {
      at += chunk.size() - 1;
      read += chunk.size() - 1;
      continue;
    }
    const auto i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - chunk.data());
    const std::uint8_t marker = chunk[i + 1];
    // The size includes both marker bytes: with `offset` 4096 and the FF at 10000, it is 5906.
    if (marker == 0xD9) return at + i + 2 - offset;
    // Stuffed zeros, fill bytes and restart markers belong to a scan; any other marker, such as
    // that of a further scan, gives 0.
    if (marker != 0x00 && marker != 0xFF && (marker < 0xD0 || marker > 0xD7)) return 0;
    // Steps past the FF only, so in a run of FFs the next one is examined as a marker's start.
    at += i + 1;
    read += i + 1;
  }
  return 0;
}

// The byte at file offset `at`, or -1 past the pieces or where the medium gives nothing.
int JpegFollower::ByteAt(const Pieces& pieces, std::uint64_t at) {
  // The subtraction is unsigned: an offset before the view wraps to a huge number and is fetched
  // anew, as is any offset while the view is empty.
  if (at - m_viewStart >= m_view.size()) {
    std::uint64_t medium = 0;
    std::uint64_t left = 0;
    m_view = {};
    if (!MediumOffset(pieces, at, medium, left)) return -1;
    // Cut to what is left of the piece, so a view never runs on into medium bytes that belong to
    // no piece.
    m_view = m_medium.Get(medium, static_cast<std::size_t>(std::min<std::uint64_t>(left, 65536)));
    m_viewStart = at;
    if (m_view.empty()) return -1;
  }
  // Remembers the furthest byte looked at; Run reports a break there, since the fault lies
  // somewhere before it.
  m_reached = std::max(m_reached, at + 1);
  return m_view[static_cast<std::size_t>(at - m_viewStart)];
}

// Tops up the bit buffer, newest bits lowest. Running out of pieces is a failure only when fewer
// than `want` bits are there.
bool JpegFollower::Fill(const Pieces& pieces, std::int32_t want) {
  State& s = m_state;
  if (s.bitCount >= want) return true;
  // Up to 56 bits at a time: a checkpoint's bits then hold a few bytes read ahead, all before
  // its `next`.
  while (s.bitCount <= 48) {
    if (!s.atMarker) {
      int b = 0;
      int after = 0;
      const std::uint64_t at = s.next - m_viewStart;
      // The quick path needs the byte and its follower both in the view; at a view's or piece's
      // edge ByteAt fetches them one by one.
      if (at + 1 < m_view.size()) {
        b = m_view[static_cast<std::size_t>(at)];
        after = m_view[static_cast<std::size_t>(at) + 1];
      } else {
        b = ByteAt(pieces, s.next);
        if (b < 0) break;
        if (b == 0xFF) after = ByteAt(pieces, s.next + 1);
        if (after < 0) break;
      }
      ++m_work;
      if (b != 0xFF) {
        s.bits = s.bits << 8 | static_cast<std::uint64_t>(b);
        s.bitCount += 8;
        ++s.next;
        continue;
      }
      if (after == 0x00) {  // a stuffed FF
        s.bits = s.bits << 8 | 0xFF;
        s.bitCount += 8;
        s.next += 2;
        continue;
      }
      // `next` stays on the marker's FF, where TakeMarker expects to find it.
      s.atMarker = true;
    }
    // Past a marker a decoder reads zeros; using them is a fault (see Consume's callers).
    s.bits <<= 8;
    s.bitCount += 8;
    s.fakeBits += 8;
  }
  // The quick path goes round ByteAt, so the furthest byte is brought up to date here.
  m_reached = std::max(m_reached, s.next + 1);
  return s.bitCount >= want;
}

inline bool JpegFollower::Decode(const Pieces& pieces, const HuffmanTable& table, std::uint32_t& symbol) {
  State& s = m_state;
  if (s.bitCount < 16 && !Fill(pieces, 16)) return false;
  // The 16 bits secured above keep this shift and those of the longer codes from going negative.
  const auto peek = static_cast<std::size_t>((s.bits >> (s.bitCount - 9)) & 511);
  std::int32_t length = table.fastLength[peek];
  if (length != 0) {
    symbol = table.fastSymbol[peek];
  } else {
    for (length = 10; length <= 16; ++length) {
      const auto code = static_cast<std::int32_t>((s.bits >> (s.bitCount - length)) & ((1u << length) - 1));
      // Codes of one length are consecutive: with firstCode 1020 and a count of 3, code 1021 has
      // index 1 and takes the second symbol of that length.
      const std::int32_t index = code - table.firstCode[length];
      if (index >= 0 && index < table.count[length]) {
        symbol = table.symbols[static_cast<std::size_t>(table.valueOffset[length] + index)];
        break;
      }
    }
    if (length > 16) return false;  // no code of the table
  }
  s.bitCount -= length;
  // Used bits are cleared, because TakeMarker compares all that is left in the buffer with the
  // padding.
  s.bits &= (std::uint64_t{1} << s.bitCount) - 1;
  // Fewer bits left than made-up ones means the code reached into the zeros: with 5 real and 48
  // made-up bits, a 7-bit code leaves 46 and fails.
  return s.bitCount >= s.fakeBits;
}

inline bool JpegFollower::Receive(const Pieces& pieces, std::uint32_t size, std::int32_t& value) {
  value = 0;
  if (size == 0) return true;
  State& s = m_state;
  if (s.bitCount < static_cast<std::int32_t>(size) && !Fill(pieces, static_cast<std::int32_t>(size))) return false;
  const auto raw = static_cast<std::int32_t>((s.bits >> (s.bitCount - static_cast<std::int32_t>(size))) & ((1u << size) - 1));
  s.bitCount -= static_cast<std::int32_t>(size);
  s.bits &= (std::uint64_t{1} << s.bitCount) - 1;
  // A leading zero bit marks a negative value: for size 3, raw 4 to 7 stand for themselves and raw
  // 0 to 3 for -7 to -4, so raw 2 gives -5.
  value = raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
  return s.bitCount >= s.fakeBits;
}

// Decodes one MCU and keeps no coefficients but the DC predictors. Foreign data shows itself by a
// code no table has, an impossible size, a block running past 63 or a DC value out of range.
bool JpegFollower::DecodeMcu(const Pieces& pieces) {
  for (std::size_t c = 0; c < m_layout.components.size(); ++c) {
    const ScanComponent& sc = m_layout.components[c];
    const HuffmanTable& dc = m_layout.dc[sc.dcTable];
    const HuffmanTable& ac = m_layout.ac[sc.acTable];
    for (std::uint8_t block = 0; block < sc.blocks; ++block) {
      std::uint32_t symbol = 0;
      std::int32_t value = 0;
      if (!Decode(pieces, dc, symbol) || symbol > 11 || !Receive(pieces, symbol, value)) return false;
      std::int32_t& predictor = m_state.dcPredictor[c];
      // DC values are coded as differences, so wrong ones add up across MCUs until the range check
      // catches them.
      predictor += value;
      if (std::abs(predictor) > kLargestDc) return false;
      for (std::uint32_t k = 1; k < 64;) {
        if (!Decode(pieces, ac, symbol)) return false;
        const std::uint32_t run = symbol >> 4;
        const std::uint32_t size = symbol & 15;
        if (size == 0) {
          if (run != 15) break;  // end of block
          k += 16;               // sixteen zeros, then a coefficient
          // A coefficient still has to follow the sixteen zeros, so 47 may become 63 but 48 may
          // not become 64.
          if (k > 63) return false;
          continue;
        }
        // Symbol 0x35 at k = 1 skips three zeros and reads a 5-bit coefficient at 4; the next is
        // 5. A block filled up to 63 ends without an end-of-block code.
        k += run;
        if (k > 63 || size > 10 || !Receive(pieces, size, value)) return false;
        ++k;
      }
    }
  }
  return true;
}

// Ends a stretch of entropy-coded data: checks the padding, then that `marker` comes next, and
// leaves `next` just after it with an empty buffer.
bool JpegFollower::TakeMarker(const Pieces& pieces, std::uint32_t marker) {
  State& s = m_state;
  // An encoder pads the last byte with one bits; a whole byte left over is data nothing used.
  const std::int32_t real = s.bitCount - s.fakeBits;
  if (real < 0 || real >= 8) return false;
  // With 3 real bits left they must read 111; with none left, the comparison is 0 with 0.
  if ((s.bits >> s.fakeBits) != (std::uint64_t{1} << real) - 1) return false;
  s.bits = 0;
  s.bitCount = 0;
  s.fakeBits = 0;
  std::uint64_t at = s.next;
  if (ByteAt(pieces, at) != 0xFF) return false;
  int b = 0;
  while ((b = ByteAt(pieces, at + 1)) == 0xFF) ++at;
  if (b < 0 || static_cast<std::uint32_t>(b) != marker) return false;
  s.next = at + 2;
  s.atMarker = false;
  return true;
}

void JpegFollower::Checkpoint() {
  // Rounds up, so with a spacing of 4096 offsets 4097 to 8192 share a bucket. As the newest state
  // in a bucket replaces the older, the one kept is the last before the boundary, which is what
  // Rewind to a cluster's end wants.
  const auto bucket = [this](std::uint64_t next) { return (next + m_spacing - 1) / m_spacing; };
  if (!m_checkpoints.empty() && bucket(m_checkpoints.back().next) == bucket(m_state.next)) {
    m_checkpoints.back() = m_state;
  } else if (m_checkpoints.size() < kMostCheckpoints) {
    m_checkpoints.push_back(m_state);
  }
}

Followed JpegFollower::Run(const Pieces& pieces, std::uint64_t stopAt) {
  using Step = Followed::Step;
  // The view is keyed by file offset, and other pieces may put other bytes at the same offset.
  m_view = {};
  // Checkpoint divides by the spacing.
  if (m_spacing == 0) m_spacing = 512;
  while (true) {
    // The buffer reads ahead, so the offset returned may lie a little past `stopAt`. The state is
    // kept, and another Run goes on from it.
    if (m_state.next >= stopAt) return {Step::kStopped, m_state.next};
    Checkpoint();
    // Tested before the restart interval: after the last MCU the end marker is due, even where the
    // interval divides the count.
    if (m_state.mcu == m_layout.mcuCount) {
      if (!TakeMarker(pieces, 0xD9)) return {Step::kBroken, m_reached};
      return {Step::kEnd, m_state.next};
    }
    if (m_layout.restartInterval != 0 && m_state.sinceRestart == m_layout.restartInterval) {
      if (!TakeMarker(pieces, 0xD0 + m_state.nextRestart)) return {Step::kBroken, m_reached};
      // Restart markers count from D0 to D7 and round again; one out of turn is a break.
      m_state.nextRestart = (m_state.nextRestart + 1) & 7;
      m_state.sinceRestart = 0;
      m_state.dcPredictor = {};
    }
    if (!DecodeMcu(pieces)) return {Step::kBroken, m_reached};
    ++m_state.mcu;
    ++m_state.sinceRestart;
  }
}

// Follows a file held in memory as one closed piece. True means only that the headers were read:
// `result` tells whether the data ended or broke.
bool FollowJpeg(std::span<const std::uint8_t> file, Followed& result, std::uint64_t& mcus) {
  MemoryBytes medium(file);
  JpegFollower follower(medium);
  const Pieces pieces{{0, file.size()}};
  mcus = 0;
  if (!follower.Start(pieces)) return false;
  result = follower.Run(pieces, kOpen);
  mcus = follower.McusRead();
  return true;
}

}  // namespace palisade::carving::reassembly
