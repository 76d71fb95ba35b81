// Camera raw headers. Most raw formats are TIFF files: they are told from a plain TIFF by their own
// header magic (CR2, ORF, RW2, IIQ), by the DNG version tag, or by the camera's make together with
// a sign of sensor data (sub-directories, a colour filter array, a maker's compression), so a TIFF
// a scanner or an editor wrote under a camera maker's name stays a TIFF.
#include <algorithm>
#include <array>

#include "platform/byte_order.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

std::uint32_t LoadBe16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t LoadBe32(const std::uint8_t* p) { return LoadBe16(p) << 16 | LoadBe16(p + 2); }

// The first directory is looked for this far into the file (raw writers put it near the start).
constexpr std::size_t kHeadBytes = 16384;

struct MakeType {
  std::string_view make;  // the start of the Make text
  FileTypeId type;
};
constexpr std::array<MakeType, 9> kMakes{{{"NIKON", kTypeNef},
                                          {"SONY", kTypeArw},
                                          {"PENTAX", kTypePef},
                                          {"RICOH IMAGING", kTypePef},
                                          {"SAMSUNG", kTypeSrw},
                                          {"Hasselblad", kType3fr},
                                          {"HASSELBLAD", kType3fr},
                                          {"Phase One", kTypeIiq},
                                          {"Leaf", kTypeIiq}}};

// Compressions only raw writers use, photometric values of sensor data.
bool RawCompression(std::uint32_t c) {
  return c == 34713 || c == 65535 || c == 32767 || c == 32769 || c == 32770 || c == 34316;
}
bool RawPhotometric(std::uint32_t p) { return p == 32803 || p == 34892; }

class Head {
 public:
  Head(const std::uint8_t* bytes, std::size_t count, bool big) : m_bytes(bytes), m_count(count), m_big(big) {}
  bool U16(std::size_t at, std::uint32_t& v) const {
    if (at > m_count || m_count - at < 2) return false;
    v = m_big ? LoadBe16(m_bytes + at) : LoadLe16(m_bytes + at);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& v) const {
    if (at > m_count || m_count - at < 4) return false;
    v = m_big ? LoadBe32(m_bytes + at) : LoadLe32(m_bytes + at);
    return true;
  }
  [[nodiscard]] std::string_view Text(std::size_t at, std::size_t n) const {
    if (at > m_count || m_count - at < n) return {};
    return {reinterpret_cast<const char*>(m_bytes + at), n};
  }

 private:
  const std::uint8_t* m_bytes;
  std::size_t m_count;
  bool m_big;
};

// The type the first directory's tags give: a raw type, or kTypeTif.
FileTypeId TypeOfFirstDirectory(const Head& head, std::uint32_t ifd) {
  std::uint32_t entries = 0;
  if (!head.U16(ifd, entries) || entries == 0 || entries > 1000) return kTypeTif;
  std::string_view make;
  bool sensor = false;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t e = ifd + 2 + 12 * std::size_t{i};
    std::uint32_t tag = 0, type = 0, count = 0, value = 0;
    if (!head.U16(e, tag) || !head.U16(e + 2, type) || !head.U32(e + 4, count)) break;
    if (tag == 50706) return kTypeDng;  // DNGVersion
    if (tag == 271 && type == 2 && count > 1 && count < 64) {
      if (count <= 4) {
        make = head.Text(e + 8, count);
      } else if (head.U32(e + 8, value)) {
        make = head.Text(value, count);
      }
    }
    if (tag == 330 || tag == 33421 || tag == 33422 || tag == 34665) sensor = sensor || tag != 34665;
    if ((tag == 259 || tag == 262) && type == 3) {
      std::uint32_t v = 0;
      if (head.U16(e + 8, v)) sensor = sensor || (tag == 259 ? RawCompression(v) : RawPhotometric(v));
    }
  }
  if (make.empty() || !sensor) return kTypeTif;
  for (const MakeType& m : kMakes)
    if (make.substr(0, m.make.size()) == m.make) return m.type;
  return kTypeTif;
}

}  // namespace

FileTypeId ClassifyTiff(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16) return NoType;
  if (MagicAt(bytes, count, 0, "IIRO"sv) || MagicAt(bytes, count, 0, "IIRS"sv) || MagicAt(bytes, count, 0, "MMOR"sv))
    return kTypeOrf;
  if (MagicAt(bytes, count, 0, "IIU\x00"sv)) return kTypeRw2;
  const bool little = MagicAt(bytes, count, 0, "II\x2A\x00"sv);
  const bool big = MagicAt(bytes, count, 0, "MM\x00\x2A"sv);
  if (!little && !big) return NoType;
  if (little && MagicAt(bytes, count, 8, "CR\x02"sv)) return kTypeCr2;
  if (little && MagicAt(bytes, count, 8, "IIII"sv)) return kTypeIiq;
  const std::uint32_t ifd = big ? LoadBe32(bytes + 4) : LoadLe32(bytes + 4);
  if (ifd < 8 || ifd >= kHeadBytes) return kTypeTif;
  // The directory and the Make text may lie past the unit: the first units are read then.
  const std::uint8_t* head = bytes;
  std::size_t have = count;
  if (ifd + 2 + 12 * 64 > count && ctx.unitSize != 0 && ctx.reader != nullptr) {
    const std::uint32_t units = static_cast<std::uint32_t>((kHeadBytes + ctx.unitSize - 1) / ctx.unitSize);
    std::uint8_t* probe = ProbeBuffer(ctx, std::size_t{units} * ctx.unitSize);
    for (std::uint32_t n = units; n > 0; n /= 2) {
      if (ReadUnits(ctx, ctx.cursor, n, probe)) {
        head = probe;
        have = std::size_t{n} * ctx.unitSize;
        break;
      }
    }
  }
  return TypeOfFirstDirectory(Head(head, have, big), ifd);
}

FileTypeId RecogniseTiff(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  return ClassifyTiff(ctx, bytes, count);
}

// The Canon CIFF heap: byte order, header length and the heap's signature.
FileTypeId RecogniseCrw(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 26 || !MagicAt(bytes, count, 0, "II") || !MagicAt(bytes, count, 6, "HEAPCCDR")) return NoType;
  const std::uint32_t header = LoadLe32(bytes + 2);
  return header >= 14 && header <= 256 ? kTypeCrw : NoType;
}

// The Fujifilm header: its magic, then a format version of four digits.
FileTypeId RecogniseRaf(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 108 || !MagicAt(bytes, count, 0, "FUJIFILMCCD-RAW ")) return NoType;
  return std::all_of(bytes + 16, bytes + 20, [](std::uint8_t c) { return c >= '0' && c <= '9'; }) ? kTypeRaf : NoType;
}

// The Minolta header: its magic, then the first block, the picture parameters.
FileTypeId RecogniseMrw(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "\x00MRM"sv) && MagicAt(bytes, count, 8, "\x00PRD"sv) ? kTypeMrw : NoType;
}

// The Sigma/Foveon header: its magic and a version of 2 or more.
FileTypeId RecogniseX3f(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 40 || !MagicAt(bytes, count, 0, "FOVb")) return NoType;
  const std::uint32_t major = LoadLe16(bytes + 6);
  return major >= 2 && major <= 4 ? kTypeX3f : NoType;
}

}  // namespace palisade::carving
