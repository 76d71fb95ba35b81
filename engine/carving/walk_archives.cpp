// Structure walkers of archives, documents, databases and programs.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "engine/carving/structure_walk.h"

namespace palisade::carving {

using namespace std::string_view_literals;

std::uint64_t InflateStream(WalkSource& src, std::uint64_t pos, std::uint32_t& outSize, bool& failedAtOnce) {
  z_stream z{};
  failedAtOnce = false;
  if (inflateInit2(&z, -15) != Z_OK) return kNotFound;
  std::array<std::uint8_t, 32768> out{};
  std::uint64_t at = pos;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const auto in = src.GetUpTo(at, WalkSource::kMaxSpan);
    if (in.empty()) break;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK && z.avail_in != 0);
    at += in.size() - z.avail_in;
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // wants more input
    if (src.StartOnly() && at - pos >= 4096 && rc == Z_OK) break;
  }
  outSize = static_cast<std::uint32_t>(z.total_out);
  const bool done = rc == Z_STREAM_END;
  failedAtOnce = rc == Z_DATA_ERROR && at - pos < 4096;
  const bool startHeld = src.StartOnly() && rc == Z_OK;
  inflateEnd(&z);
  if (startHeld) return at;
  return done ? at : kNotFound;
}

namespace {

// The end of a gzip member's header, or kNotFound.
std::uint64_t MemberHeaderEnd(WalkSource& src, std::uint64_t pos) {
  const auto head = src.Get(pos, 10);
  if (head.empty() || head[0] != 0x1F || head[1] != 0x8B || head[2] != 8 || (head[3] & 0xE0) != 0) return kNotFound;
  const std::uint32_t flags = head[3];
  std::uint64_t at = pos + 10;
  if ((flags & 4) != 0) {
    std::uint32_t extra = 0;
    if (!src.Le16(at, extra)) return kNotFound;
    at += 2 + extra;
  }
  for (const std::uint32_t text : {8u, 16u}) {
    if ((flags & text) == 0) continue;
    const std::uint64_t zero = src.FindByte(at, at + 65536, 0);
    if (zero == kNotFound) return kNotFound;
    at = zero + 1;
  }
  if ((flags & 2) != 0) at += 2;
  return at;
}

}  // namespace

// Each member: its header, the deflate stream inflated to its end, the 8-byte trailer whose
// length field matches; members in a row.
Walk WalkGzip(WalkSource& src) {
  std::uint64_t pos = 0;
  for (int member = 0;; ++member) {
    const std::uint64_t data = MemberHeaderEnd(src, pos);
    if (data == kNotFound) return member == 0 ? WalkJunk() : WalkEnd(pos);
    std::uint32_t inflated = 0;
    bool failedAtOnce = false;
    const std::uint64_t end = InflateStream(src, data, inflated, failedAtOnce);
    if (end == kNotFound) return member == 0 && failedAtOnce ? WalkJunk() : (member == 0 ? WalkBroken() : WalkEnd(pos));
    if (src.StartOnly()) return WalkStartHolds();
    std::uint32_t isize = 0;
    if (!src.Le32(end + 4, isize) || isize != inflated) return member == 0 ? WalkBroken() : WalkEnd(pos);
    pos = end + 8;
  }
}

// The signature header names the next header (the archive's last part) by offset and size; its
// own checksum and the next header's tell a chance match or a cut archive.
Walk Walk7Zip(WalkSource& src) {
  const auto head = src.Get(0, 32);
  if (head.empty()) return WalkBroken();
  std::uint32_t stored = 0;
  std::uint64_t offset = 0, size = 0;
  std::uint32_t nextCrc = 0;
  if (!src.Le32(8, stored) || !src.Le64(12, offset) || !src.Le64(20, size) || !src.Le32(28, nextCrc)) return WalkBroken();
  if (head[6] != 0 || crc32(0, head.data() + 12, 20) != stored) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  if (size == 0 || offset > src.Limit() || size > src.Limit() - offset || 32 + offset + size > src.Limit())
    return WalkBroken();
  if (size <= WalkSource::kMaxSpan) {
    const auto next = src.Get(32 + offset, static_cast<std::size_t>(size));
    if (next.empty() || crc32(0, next.data(), static_cast<uInt>(next.size())) != nextCrc) return WalkBroken();
  }
  return WalkEnd(32 + offset + size);
}

// Local headers checked at the start; then the end of central directory record whose directory
// lies just before it, plus its comment.
Walk WalkZip(WalkSource& src) {
  const auto local = src.Get(0, 30);
  if (local.empty()) return WalkBroken();
  std::uint32_t needed = 0, flags = 0, method = 0, packed = 0, nameLength = 0;
  if (!src.Le16(4, needed) || !src.Le16(6, flags) || !src.Le16(8, method) || !src.Le32(18, packed) ||
      !src.Le16(26, nameLength))
    return WalkBroken();
  constexpr std::array<std::uint32_t, 11> kMethods{0, 1, 6, 8, 9, 12, 14, 93, 95, 98, 99};
  const bool sized = (flags & 8) == 0 && packed != 0xFFFFFFFF;
  if ((needed & 0xFF) > 63 || nameLength == 0 || nameLength > 1024 ||
      std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end() ||
      (sized && packed > src.Limit()))
    return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  for (std::uint64_t from = 30;;) {
    const std::uint64_t end = src.Find(from, src.Limit(), "PK\x05\x06"sv);
    if (end == kNotFound) return WalkBroken();
    std::uint32_t cdSize = 0, cdOffset = 0, comment = 0;
    if (!src.Le32(end + 12, cdSize) || !src.Le32(end + 16, cdOffset) || !src.Le16(end + 20, comment))
      return WalkBroken();
    // A zip64 archive says 0xFFFFFFFF here; its own records follow the same layout before it.
    const bool zip64 = cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF;
    if (zip64 || std::uint64_t{cdOffset} + cdSize == end) {
      const std::uint64_t length = end + 22 + comment;
      return length <= src.Limit() ? WalkEnd(length) : WalkBroken();
    }
    from = end + 1;
  }
}

// The highest sector the FAT marks in use, plus one, times the sector size.
Walk WalkOle2(WalkSource& src) {
  std::uint32_t shift = 0, fatSectors = 0, difatFirst = 0, difatCount = 0;
  if (!src.Le16(0x1E, shift) || !src.Le32(0x2C, fatSectors) || !src.Le32(0x44, difatFirst) ||
      !src.Le32(0x48, difatCount))
    return WalkBroken();
  if ((shift != 9 && shift != 12) || fatSectors == 0) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  const std::uint64_t sector = std::uint64_t{1} << shift;
  const std::uint64_t entriesPerSector = sector / 4;
  if (fatSectors > src.Limit() / sector) return WalkBroken();
  // The FAT's sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<std::uint32_t> fat;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(fatSectors, 109); ++i) {
    std::uint32_t s = 0;
    if (!src.Le32(0x4C + 4 * i, s)) return WalkBroken();
    fat.push_back(s);
  }
  for (std::uint32_t d = difatFirst, hops = 0; fat.size() < fatSectors && d < 0xFFFFFFFA; ++hops) {
    if (hops > difatCount) return WalkBroken();
    const std::uint64_t at = (std::uint64_t{d} + 1) * sector;
    for (std::uint64_t k = 0; k + 1 < entriesPerSector && fat.size() < fatSectors; ++k) {
      std::uint32_t s = 0;
      if (!src.Le32(at + 4 * k, s)) return WalkBroken();
      fat.push_back(s);
    }
    if (!src.Le32(at + sector - 4, d)) return WalkBroken();
  }
  if (fat.size() < fatSectors) return WalkBroken();
  // Highest sector in use: scan the FAT from its last sector backwards.
  for (std::size_t f = fat.size(); f-- > 0;) {
    const std::uint64_t at = (std::uint64_t{fat[f]} + 1) * sector;
    for (std::uint64_t k = entriesPerSector; k-- > 0;) {
      std::uint32_t entry = 0;
      if (!src.Le32(at + 4 * k, entry)) return WalkBroken();
      if (entry != 0xFFFFFFFF) {
        const std::uint64_t highest = f * entriesPerSector + k;
        const std::uint64_t length = (highest + 2) * sector;
        return length <= src.Limit() ? WalkEnd(length) : WalkBroken();
      }
    }
  }
  return WalkBroken();
}

// Page size times page count, when the header's change counters agree (else the count may be
// stale).
Walk WalkSqlite(WalkSource& src) {
  std::uint32_t pageSize = 0, changes = 0, pages = 0, validFor = 0;
  if (!src.Be16(16, pageSize) || !src.Be32(24, changes) || !src.Be32(28, pages) || !src.Be32(92, validFor))
    return WalkBroken();
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  if (pages == 0 || changes != validFor) return WalkBroken();
  const std::uint64_t length = std::uint64_t{pageSize} * pages;
  return length <= src.Limit() ? WalkEnd(length) : WalkBroken();
}

// The header's end-of-file field: 64-bit in a Unicode file, 32-bit in an ANSI one.
Walk WalkOutlook(WalkSource& src) {
  std::uint32_t version = 0;
  if (!src.Le16(10, version)) return WalkBroken();
  std::uint64_t length = 0;
  if (version == 14 || version == 15) {
    std::uint32_t l32 = 0;
    if (!src.Le32(168, l32)) return WalkBroken();
    length = l32;
  } else if (version >= 23) {
    if (!src.Le64(184, length)) return WalkBroken();
  } else {
    return WalkJunk();
  }
  if (src.StartOnly()) return WalkStartHolds();
  return length >= 512 && length <= src.Limit() ? WalkEnd(length) : WalkBroken();
}

// An Outlook Express store: the class of a message or folder store, then the file's size at 7C
// hex (the header alone is 24BC hex bytes).
Walk WalkOutlookExpress(WalkSource& src) {
  const auto head = src.Get(0, 0x80);
  if (head.empty()) return WalkBroken();
  const std::string_view cls(reinterpret_cast<const char*>(head.data()) + 4, 4);
  const bool store = cls == "\xC5\xFD\x74\x6F"sv || cls == "\xC6\xFD\x74\x6F"sv || cls == "\xC7\xFD\x74\x6F"sv ||
                     cls == "\x30\x9D\xFE\x26"sv;
  std::uint32_t length = 0;
  if (!src.Le32(0x7C, length)) return WalkBroken();
  if (!store || length < 0x24BC) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  return length <= src.Limit() ? WalkEnd(length) : WalkBroken();
}

// The section table's furthest raw data, the headers, and the certificate table when the data
// directory names one (it lies after the sections, by file offset).
Walk WalkExecutable(WalkSource& src) {
  std::uint32_t pe = 0, sections = 0, optionalSize = 0, magic = 0;
  if (!src.Le32(0x3C, pe) || !src.Le16(pe + 6, sections) || !src.Le16(pe + 20, optionalSize) ||
      !src.Le16(pe + 24, magic))
    return WalkBroken();
  if (sections == 0 || sections > 96 || (magic != 0x10B && magic != 0x20B)) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  const std::uint64_t optional = pe + 24;
  std::uint32_t headers = 0;
  if (!src.Le32(optional + 60, headers)) return WalkBroken();
  std::uint64_t end = headers;
  const std::uint64_t table = optional + optionalSize;
  for (std::uint32_t i = 0; i < sections; ++i) {
    std::uint32_t rawSize = 0, rawOffset = 0;
    if (!src.Le32(table + 40 * i + 16, rawSize) || !src.Le32(table + 40 * i + 20, rawOffset)) return WalkBroken();
    if (rawSize != 0) end = std::max(end, std::uint64_t{rawOffset} + rawSize);
  }
  const std::uint64_t directories = optional + (magic == 0x10B ? 96 : 112);
  std::uint32_t count = 0;
  if (src.Le32(directories - 4, count) && count > 4) {
    std::uint32_t certOffset = 0, certSize = 0;
    if (src.Le32(directories + 32, certOffset) && src.Le32(directories + 36, certSize) && certOffset != 0)
      end = std::max(end, std::uint64_t{certOffset} + certSize);
  }
  return end > 0 && end <= src.Limit() ? WalkEnd(end) : WalkBroken();
}

}  // namespace palisade::carving
