// Still pictures beyond the first types: JPEG XL, as a bare codestream or in its box container,
// and DjVu documents.
#include <array>
#include <string_view>

#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

// The codestream's fields are packed least significant bit first.
class BitReader {
 public:
  BitReader(const std::uint8_t* bytes, std::size_t count) : m_bytes(bytes), m_count(count) {}
  std::uint32_t Bits(std::uint32_t n) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (m_pos >= m_count * 8) {
        m_ok = false;
        return 0;
      }
      value |= static_cast<std::uint32_t>((m_bytes[m_pos >> 3] >> (m_pos & 7)) & 1) << i;
      ++m_pos;
    }
    return value;
  }
  bool Bool() { return Bits(1) != 0; }
  // A U32 field: two bits choose one of four distributions, each a constant plus some bits.
  std::uint32_t U32(const std::array<std::uint32_t, 4>& offsets, const std::array<std::uint32_t, 4>& bits) {
    const std::uint32_t choice = Bits(2);
    return offsets[choice] + Bits(bits[choice]);
  }
  std::uint32_t Enum() { return U32({0, 1, 2, 18}, {0, 0, 4, 6}); }
  [[nodiscard]] bool ok() const { return m_ok; }
  [[nodiscard]] std::uint32_t BitsToByte() const { return static_cast<std::uint32_t>((8 - m_pos % 8) % 8); }

 private:
  const std::uint8_t* m_bytes;
  std::size_t m_count;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

constexpr std::uint32_t kMostSide = 1u << 20;  // no picture a camera or editor writes is wider

// The size header: both sides, multiples of 8 up to 256 when "small".
bool SoundSize(BitReader& r) {
  const bool small = r.Bool();
  const auto side = [&]() {
    return small ? (r.Bits(5) + 1) * 8 : r.U32({1, 1, 1, 1}, {9, 13, 18, 30});
  };
  const std::uint32_t height = side();
  const std::uint32_t ratio = r.Bits(3);
  const std::uint32_t width = ratio == 0 ? side() : 1;
  return r.ok() && height <= kMostSide && width <= kMostSide;
}

bool OneOf(std::uint32_t value, std::initializer_list<std::uint32_t> allowed) {
  for (const std::uint32_t a : allowed)
    if (value == a) return true;
  return false;
}

bool SoundColourEncoding(BitReader& r);

// The image metadata, every enumerated field within its values.
bool SoundMetadata(BitReader& r) {
  if (r.Bool()) return r.ok();  // all default
  const bool extraFields = r.Bool();
  if (extraFields) {
    r.Bits(3);                  // orientation
    if (r.Bool() && !SoundSize(r)) return false;  // intrinsic size
    if (r.Bool()) {                               // preview
      const bool div8 = r.Bool();
      const auto side = [&]() {
        return div8 ? r.U32({16, 32, 1, 33}, {0, 0, 5, 9}) : r.U32({1, 65, 321, 1345}, {6, 8, 10, 12});
      };
      side();
      if (r.Bits(3) == 0) side();
    }
    if (r.Bool()) {  // animation
      r.U32({100, 1000, 1, 1}, {0, 0, 10, 30});
      r.U32({1, 1001, 1, 1}, {0, 0, 8, 10});
      r.U32({0, 0, 0, 0}, {0, 3, 16, 32});
      r.Bool();
    }
  }
  if (r.Bool()) {  // floating-point samples
    r.U32({32, 16, 24, 1}, {0, 0, 0, 6});
    r.Bits(4);
  } else if (r.U32({8, 10, 12, 1}, {0, 0, 0, 6}) > 31) {
    return false;
  }
  r.Bool();                                                  // 16-bit buffers suffice
  // Extra channels (an alpha channel) are not followed: such a bare codestream is left unclaimed.
  if (r.U32({0, 1, 2, 1}, {0, 0, 4, 12}) != 0) return false;
  r.Bool();  // XYB encoded
  if (!r.Bool() && !SoundColourEncoding(r)) return false;
  if (extraFields && !r.Bool()) {  // tone mapping: three half floats and a flag
    r.Bits(16), r.Bits(16), r.Bool(), r.Bits(16);
  }
  return r.U32({0, 1, 17, 0}, {0, 4, 8, 12}) == 0 && r.ok();  // no extensions (their sizes are not followed)
}

// The colour encoding unless it is the default; an ICC profile (entropy coded) is not followed.
bool SoundColourEncoding(BitReader& r) {
  if (r.Bool()) return false;  // an ICC profile
  const std::uint32_t space = r.Enum();
  if (space > 3) return false;
  const auto custom = [&]() {
    for (int i = 0; i < 2; ++i) r.U32({0, 524288, 1048576, 2097152}, {19, 19, 20, 21});
  };
  if (space != 2) {  // not XYB: a white point
    const std::uint32_t white = r.Enum();
    if (!OneOf(white, {1, 2, 10, 11})) return false;
    if (white == 2) custom();
    if (space != 1) {  // not grey: primaries
      const std::uint32_t primaries = r.Enum();
      if (!OneOf(primaries, {1, 2, 9, 11})) return false;
      if (primaries == 2)
        for (int i = 0; i < 3; ++i) custom();
    }
  }
  if (r.Bool()) {
    r.Bits(24);  // gamma
  } else if (!OneOf(r.Enum(), {1, 2, 8, 13, 16, 17, 18})) {
    return false;
  }
  return r.Enum() <= 3 && r.ok();  // rendering intent
}

// The image metadata as far as its colour encoding, every enumerated field within its values.
// The default transform data, then zero bits to the byte boundary, where the first frame starts.
bool SoundHeaders(BitReader& r) {
  return SoundSize(r) && SoundMetadata(r) && r.Bool() && r.Bits(r.BitsToByte()) == 0 && r.ok();
}

}  // namespace

// The box container's signature box and file type box, or a bare codestream's signature FF 0A
// with a size header and image metadata whose fields hold.
// Two bytes are a weak mark (sensor data and compressed streams hold them now and then): a bare
// codestream's headers must hold to the byte where its first frame starts, with every
// enumerated value in range and the padding bits zero. One whose headers are not followed here
// (extra channels, an ICC profile, extensions) is left to its container form.
FileTypeId RecogniseJxl(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (MagicAt(bytes, count, 0, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv))
    return MagicAt(bytes, count, 16, "ftypjxl "sv) ? kTypeJxl : NoType;
  if (ctx.seekingEnd || count < 16 || !MagicAt(bytes, count, 0, "\xFF\x0A"sv)) return NoType;
  BitReader r(bytes + 2, count - 2);
  return SoundHeaders(r) ? kTypeJxl : NoType;
}

// An IFF form behind the "AT&T" magic: a single page, a bundled document, shared data or
// thumbnails.
FileTypeId RecogniseDjvu(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 24 || !MagicAt(bytes, count, 0, "AT&TFORM")) return NoType;
  static constexpr std::array<std::string_view, 4> kForms{"DJVU"sv, "DJVM"sv, "DJVI"sv, "THUM"sv};
  const std::string_view form(reinterpret_cast<const char*>(bytes) + 12, 4);
  for (const std::string_view f : kForms)
    if (form == f) return kTypeDjvu;
  return NoType;
}

}  // namespace palisade::carving
