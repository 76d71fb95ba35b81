#include "engine/carving/jxl_codestream.h"

#include <array>
#include <initializer_list>

namespace palisade::carving {

namespace {

// The codestream's fields are packed least significant bit first.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  std::uint32_t Bits(std::uint32_t n) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (m_pos >= m_bytes.size() * 8) {
        m_short = true;
        return 0;
      }
      value |= static_cast<std::uint32_t>((m_bytes[m_pos >> 3] >> (m_pos & 7)) & 1) << i;
      ++m_pos;
    }
    return value;
  }
  bool Bool() { return Bits(1) != 0; }
  // Two bits choose one of four distributions, each a constant plus some bits.
  std::uint32_t U32(const std::array<std::uint32_t, 4>& offsets, const std::array<std::uint32_t, 4>& bits) {
    const std::uint32_t choice = Bits(2);
    return offsets[choice] + Bits(bits[choice]);
  }
  std::uint32_t Enum() { return U32({0, 1, 2, 18}, {0, 0, 4, 6}); }
  std::uint64_t U64() {
    switch (Bits(2)) {
      case 0: return 0;
      case 1: return 1 + Bits(4);
      case 2: return 17 + Bits(8);
      default: break;
    }
    std::uint64_t value = Bits(12);
    for (std::uint32_t shift = 12; Bool() && !m_short; shift += 8) {
      if (shift == 60) return value | (std::uint64_t{Bits(4)} << 60);
      value |= std::uint64_t{Bits(8)} << shift;
    }
    return value;
  }
  void Skip(std::uint32_t bits) {
    for (std::uint32_t i = 0; i < bits; ++i) Bits(1);
  }
  // The bits to the next byte boundary, which must be zero.
  [[nodiscard]] bool ZeroPadToByte() { return Bits(static_cast<std::uint32_t>((8 - m_pos % 8) % 8)) == 0; }
  [[nodiscard]] bool IsShort() const { return m_short; }
  [[nodiscard]] std::size_t BytePosition() const { return m_pos / 8; }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
  bool m_short = false;
};

bool OneOf(std::uint32_t value, std::initializer_list<std::uint32_t> allowed) {
  for (const std::uint32_t a : allowed)
    if (value == a) return true;
  return false;
}

JxlRead Outcome(const BitReader& r, JxlRead otherwise) { return r.IsShort() ? JxlRead::kShort : otherwise; }

constexpr std::uint32_t kMostSide = 1u << 20;  // wider than any picture a camera or editor writes

// The size header: both sides, multiples of 8 up to 256 when "small", the width by a ratio to
// the height unless it is stated.
bool ReadSize(BitReader& r, std::uint32_t& width, std::uint32_t& height) {
  const bool small = r.Bool();
  const auto side = [&]() { return small ? (r.Bits(5) + 1) * 8 : r.U32({1, 1, 1, 1}, {9, 13, 18, 30}); };
  height = side();
  static constexpr std::array<std::array<std::uint64_t, 2>, 8> kRatios{
      {{0, 1}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}}};
  const std::uint32_t ratio = r.Bits(3);
  width = ratio == 0 ? side() : static_cast<std::uint32_t>(std::uint64_t{height} * kRatios[ratio][0] / kRatios[ratio][1]);
  return height <= kMostSide && width <= kMostSide;
}

// A custom colour point: two signed 19-to-21-bit values.
void SkipColourPoint(BitReader& r) {
  for (int i = 0; i < 2; ++i) r.U32({0, 524288, 1048576, 2097152}, {19, 19, 20, 21});
}

// The colour encoding unless it is the default.
JxlRead ReadColourEncoding(BitReader& r) {
  if (r.Bool()) return JxlRead::kNotFollowed;  // an ICC profile: entropy coded
  const std::uint32_t space = r.Enum();
  if (space > 3) return JxlRead::kInvalid;
  if (space != 2) {  // not XYB: a white point
    const std::uint32_t white = r.Enum();
    if (!OneOf(white, {1, 2, 10, 11})) return JxlRead::kInvalid;
    if (white == 2) SkipColourPoint(r);
    if (space != 1) {  // not grey: primaries
      const std::uint32_t primaries = r.Enum();
      if (!OneOf(primaries, {1, 2, 9, 11})) return JxlRead::kInvalid;
      if (primaries == 2)
        for (int i = 0; i < 3; ++i) SkipColourPoint(r);
    }
  }
  if (r.Bool()) {
    r.Bits(24);  // gamma
  } else if (!OneOf(r.Enum(), {1, 2, 8, 13, 16, 17, 18})) {
    return JxlRead::kInvalid;
  }
  return r.Enum() <= 3 ? JxlRead::kOk : JxlRead::kInvalid;  // rendering intent
}

JxlRead ReadMetadata(BitReader& r, JxlImage& image) {
  if (r.Bool()) return JxlRead::kOk;  // all default
  const bool extraFields = r.Bool();
  if (extraFields) {
    r.Bits(3);  // orientation
    std::uint32_t w = 0, h = 0;
    if (r.Bool() && !ReadSize(r, w, h)) return JxlRead::kInvalid;  // intrinsic size
    if (r.Bool()) return JxlRead::kNotFollowed;                    // a preview frame comes first
    if (r.Bool()) {                                                // animation
      r.U32({100, 1000, 1, 1}, {0, 0, 10, 30});
      r.U32({1, 1001, 1, 1}, {0, 0, 8, 10});
      r.U32({0, 0, 0, 0}, {0, 3, 16, 32});
      image.animation = true;
      image.timecodes = r.Bool();
    }
  }
  if (r.Bool()) {  // floating-point samples
    r.U32({32, 16, 24, 1}, {0, 0, 0, 6});
    r.Bits(4);
  } else if (r.U32({8, 10, 12, 1}, {0, 0, 0, 6}) > 31) {
    return JxlRead::kInvalid;
  }
  r.Bool();  // 16-bit buffers suffice
  if (r.U32({0, 1, 2, 1}, {0, 0, 4, 12}) != 0) return JxlRead::kNotFollowed;  // extra channels
  image.xyb = r.Bool();
  if (!r.Bool())
    if (const JxlRead colour = ReadColourEncoding(r); colour != JxlRead::kOk) return colour;
  if (extraFields && !r.Bool()) {  // tone mapping: three half floats and a flag
    r.Bits(16), r.Bits(16), r.Bool(), r.Bits(16);
  }
  return r.U64() == 0 ? JxlRead::kOk : JxlRead::kNotFollowed;  // extensions
}

std::uint32_t DivCeil(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

// The loop filter's fields unless they are the default.
JxlRead ReadLoopFilter(BitReader& r, bool modular) {
  if (r.Bool()) return JxlRead::kOk;
  if (r.Bool() && r.Bool()) r.Skip(6 * 16);  // Gabor-like smoothing with custom weights
  if (r.Bits(2) > 0) {                         // edge-preserving filter iterations
    if (r.Bool()) r.Skip(8 * 16);              // sharpness table
    if (r.Bool()) r.Skip(5 * 16);              // channel weights
    if (r.Bool()) r.Skip((modular ? 3 : 4) * 16);  // sigma
  }
  return r.U64() == 0 ? JxlRead::kOk : JxlRead::kNotFollowed;
}

}  // namespace

JxlRead ReadJxlHeaders(std::span<const std::uint8_t> bytes, JxlImage& image) {
  if (bytes.size() < 2) return JxlRead::kShort;
  if (bytes[0] != 0xFF || bytes[1] != 0x0A) return JxlRead::kInvalid;
  BitReader r(bytes.subspan(2));
  image = JxlImage{};
  if (!ReadSize(r, image.width, image.height)) return Outcome(r, JxlRead::kInvalid);
  if (const JxlRead m = ReadMetadata(r, image); m != JxlRead::kOk) return Outcome(r, m);
  // The transform data: only its default is followed.
  if (!r.Bool()) return Outcome(r, JxlRead::kNotFollowed);
  if (!r.ZeroPadToByte()) return Outcome(r, JxlRead::kInvalid);
  if (r.IsShort()) return JxlRead::kShort;
  image.firstFrame = 2 + r.BytePosition();
  return JxlRead::kOk;
}

JxlRead ReadJxlFrame(std::span<const std::uint8_t> bytes, const JxlImage& image, std::uint64_t& length, bool& last) {
  constexpr std::uint32_t kRegular = 0, kDc = 1, kReferenceOnly = 2, kSkipProgressive = 3;
  constexpr std::uint64_t kUseDcFrame = 32;
  BitReader r(bytes);
  std::uint32_t type = kRegular, passes = 1, upsampling = 1, groupShift = 1, dcLevel = 0;
  std::uint32_t width = image.width, height = image.height, hShift = 0, vShift = 0;
  bool modular = false;
  last = true;
  if (!r.Bool()) {
    type = r.Bits(2);
    modular = r.Bool();
    const std::uint64_t flags = r.U64();
    const bool ycbcr = !image.xyb && r.Bool();
    if ((flags & kUseDcFrame) == 0) {
      if (ycbcr) {
        // Each channel's subsampling: 4:4:4, 4:2:0, 4:2:2 or 4:4:0.
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t mode = r.Bits(2);
          hShift = mode == 1 || mode == 2 ? 1 : hShift;
          vShift = mode == 1 || mode == 3 ? 1 : vShift;
        }
      }
      upsampling = r.U32({1, 2, 4, 8}, {0, 0, 0, 0});
    }
    if (modular) groupShift = r.Bits(2);
    if (!modular && image.xyb) r.Bits(6);  // the quantisation scales of X and B
    if (type != kReferenceOnly) {
      passes = r.U32({1, 2, 3, 4}, {0, 0, 0, 3});
      if (passes != 1) {
        const std::uint32_t downsample = r.U32({0, 1, 2, 3}, {0, 0, 0, 1});
        if (downsample > passes) return Outcome(r, JxlRead::kInvalid);
        r.Skip(2 * (passes - 1));  // shifts
        for (std::uint32_t i = 0; i < downsample; ++i) r.Bits(2);
        for (std::uint32_t i = 0; i < downsample; ++i)
          if (r.U32({0, 1, 2, 0}, {0, 0, 0, 3}) >= passes) return Outcome(r, JxlRead::kInvalid);
      }
    }
    if (type == kDc) dcLevel = r.U32({1, 2, 3, 4}, {0, 0, 0, 0});
    bool partial = false;
    if (type != kDc && r.Bool()) {  // a custom size or origin
      const std::array<std::uint32_t, 4> offsets{0, 256, 2304, 18688}, bits{8, 11, 14, 30};
      std::int64_t x0 = 0, y0 = 0;
      if (type == kRegular || type == kSkipProgressive) {
        const auto unpack = [](std::uint32_t u) { return (u & 1) != 0 ? -(std::int64_t{u} + 1) / 2 : std::int64_t{u} / 2; };
        x0 = unpack(r.U32(offsets, bits));
        y0 = unpack(r.U32(offsets, bits));
      }
      width = r.U32(offsets, bits);
      height = r.U32(offsets, bits);
      partial = x0 > 0 || y0 > 0 || x0 + width < image.width || y0 + height < image.height;
    }
    std::uint32_t blend = 0, duration = 0;
    if (type == kRegular || type == kSkipProgressive) {
      blend = r.U32({0, 1, 2, 3}, {0, 0, 0, 2});
      if (blend > 4) return Outcome(r, JxlRead::kInvalid);
      if (blend == 4) r.Bool();  // clamp
      if (blend != 0 || partial) r.Bits(2);  // the frame blended onto
      if (image.animation) duration = r.U32({0, 1, 0, 0}, {0, 0, 8, 32});
      if (image.timecodes) r.Bits(32);
      last = r.Bool();
    }
    if (type != kRegular) last = false;
    std::uint32_t reference = 0;
    if (type != kDc && !last) reference = r.Bits(2);
    // Whether it is kept before the colour transform: asked of a full frame blended by
    // replacing that a later frame may refer to, and of a frame kept for reference only.
    const bool referable = !last && type != kDc && (duration == 0 || reference != 0);
    if (type != kDc) {
      if (referable && blend == 0 && !partial && (type == kRegular || type == kSkipProgressive)) r.Bool();
      else if (type == kReferenceOnly) r.Bool();
    }
    const std::uint32_t name = r.U32({0, 0, 16, 48}, {0, 4, 5, 10});
    r.Skip(8 * name);
    if (const JxlRead filter = ReadLoopFilter(r, modular); filter != JxlRead::kOk) return Outcome(r, filter);
    if (r.U64() != 0) return Outcome(r, JxlRead::kNotFollowed);  // extensions
  }
  if (r.IsShort()) return JxlRead::kShort;

  // The frame's groups: from its size (an LF frame's is the image's by 8 per level), upsampled.
  for (std::uint32_t level = 0; level < dcLevel; ++level) {
    width = DivCeil(width, 8);
    height = DivCeil(height, 8);
  }
  width = DivCeil(width, upsampling);
  height = DivCeil(height, upsampling);
  if (width == 0 || height == 0) return JxlRead::kInvalid;
  const std::uint32_t groupDim = 128u << groupShift;
  const std::uint64_t groups = std::uint64_t{DivCeil(width, groupDim)} * DivCeil(height, groupDim);
  const std::uint32_t blocksWide = DivCeil(width, 8u << hShift) << hShift;
  const std::uint32_t blocksHigh = DivCeil(height, 8u << vShift) << vShift;
  const std::uint64_t dcGroups = std::uint64_t{DivCeil(blocksWide, groupDim)} * DivCeil(blocksHigh, groupDim);
  const std::uint64_t entries = groups == 1 && passes == 1 ? 1 : 2 + dcGroups + groups * passes;
  if (entries > 65536 * 8) return JxlRead::kNotFollowed;

  // The table of contents: a permutation (entropy coded, not followed), then each section's size.
  if (r.Bool()) return Outcome(r, JxlRead::kNotFollowed);
  if (!r.ZeroPadToByte()) return Outcome(r, JxlRead::kInvalid);
  std::uint64_t sections = 0;
  for (std::uint64_t i = 0; i < entries; ++i) sections += r.U32({0, 1024, 17408, 4211712}, {10, 14, 22, 30});
  if (!r.ZeroPadToByte()) return Outcome(r, JxlRead::kInvalid);
  if (r.IsShort()) return JxlRead::kShort;
  // No coding makes sections larger than the samples they hold (three channels of 32-bit floats)
  // and a little room for each section's own tables.
  if (sections > std::uint64_t{width} * height * 12 + 65536 * entries) return JxlRead::kInvalid;
  length = r.BytePosition() + sections;
  return JxlRead::kOk;
}

}  // namespace palisade::carving
