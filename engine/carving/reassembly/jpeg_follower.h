#pragma once
// A baseline JPEG read the way a decoder reads it, without making pixels: the file's own Huffman
// tables (DHT), frame (SOF0/SOF1, 8-bit) and scan (SOS) headers, then the entropy-coded data MCU by
// MCU, restart markers in their order, to the EOI after the image's last MCU. Data that is not the
// file's shows as a code no table has, a coefficient past the 63rd, a DC value out of range, a
// restart marker out of turn or a marker before the last MCU. Progressive, lossless, arithmetic-
// coded and multi-scan files are not followed (Start says false).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/carving/reassembly/fragment_search.h"

namespace palisade::carving::reassembly {

struct HuffmanTable {
  bool present = false;
  // Codes of up to 9 bits by lookup: the symbol and the code's length (0: longer or no code).
  std::array<std::uint8_t, 512> fastSymbol{};
  std::array<std::uint8_t, 512> fastLength{};
  // Canonical decoding for the rest: each length's first code, how many there are and where
  // their symbols begin.
  std::array<std::int32_t, 17> firstCode{};
  std::array<std::int32_t, 17> count{};
  std::array<std::int32_t, 17> valueOffset{};
  std::array<std::uint8_t, 256> symbols{};
};

struct ScanComponent {
  std::uint8_t dcTable = 0;
  std::uint8_t acTable = 0;
  std::uint8_t blocks = 1;  // blocks of it in one MCU
};

// What the headers say, up to the first byte of the entropy-coded data.
struct JpegLayout {
  std::array<HuffmanTable, 4> dc{};
  std::array<HuffmanTable, 4> ac{};
  std::vector<ScanComponent> components;  // in scan order
  std::uint64_t mcuCount = 0;
  std::uint32_t restartInterval = 0;
  std::uint64_t dataStart = 0;  // file offset of the entropy-coded data
};

// Reads the headers from the file's first bytes: false for anything but a baseline single-scan
// Huffman JPEG whose headers all lie in `head`; needMore, when given, tells headers that `head`
// cut off from those that are not followed.
[[nodiscard]] bool ReadJpegLayout(std::span<const std::uint8_t> head, JpegLayout& layout, bool* needMore = nullptr);

class JpegFollower final : public Follower {
 public:
  explicit JpegFollower(MediumBytes& medium) : m_medium(medium) {}

  [[nodiscard]] bool Start(const Pieces& pieces) override;
  [[nodiscard]] bool Rewind(std::uint64_t upTo) override;
  [[nodiscard]] Followed Run(const Pieces& pieces, std::uint64_t stopAt) override;
  [[nodiscard]] bool MayContinue(std::span<const std::uint8_t> first) const override;
  [[nodiscard]] std::uint64_t WholeFileAt(std::uint64_t offset) override;
  [[nodiscard]] std::uint64_t Work() const override { return m_work; }
  // MCUs read soundly so far.
  [[nodiscard]] std::uint64_t McusRead() const { return m_state.mcu; }

 private:
  // Everything the decoding depends on at an MCU boundary: a checkpoint is one of these.
  struct State {
    std::uint64_t next = 0;  // file offset of the next byte to take in
    std::uint64_t bits = 0;  // bitCount bits taken in and not used yet, the oldest highest
    std::int32_t bitCount = 0;
    std::int32_t fakeBits = 0;  // zero bits put in after a marker (the lowest of those bits)
    bool atMarker = false;      // a marker starts at `next`
    std::array<std::int32_t, 4> dcPredictor{};
    std::uint64_t mcu = 0;
    std::uint32_t sinceRestart = 0;
    std::uint8_t nextRestart = 0;
  };
  enum class Fault : std::uint8_t { kNone, kData, kShort };

  [[nodiscard]] int ByteAt(const Pieces& pieces, std::uint64_t at);
  [[nodiscard]] [[gnu::noinline]] bool Fill(const Pieces& pieces, std::int32_t want);
  [[nodiscard]] bool Decode(const Pieces& pieces, const HuffmanTable& table, std::uint32_t& symbol);
  [[nodiscard]] bool Receive(const Pieces& pieces, std::uint32_t size, std::int32_t& value);
  [[nodiscard]] bool DecodeMcu(const Pieces& pieces);
  // After an interval's or the scan's last MCU: the padding, then the marker `marker`; false when
  // anything else is there.
  [[nodiscard]] bool TakeMarker(const Pieces& pieces, std::uint32_t marker);
  void Checkpoint();

  MediumBytes& m_medium;
  JpegLayout m_layout;
  State m_state;
  std::vector<State> m_checkpoints;
  std::uint64_t m_reached = 0;  // the file offset after the furthest byte looked at
  std::uint64_t m_work = 0;
  // The piece bytes last got from the medium: file offsets [m_viewStart, m_viewStart + size).
  // Forgotten at each Run: the pieces may differ from one run to the next.
  std::span<const std::uint8_t> m_view;
  std::uint64_t m_viewStart = 0;
};

// The entropy-coded data of a JPEG held whole in memory, read to its end (the fuzz target's way in,
// and a check of a copy): kEnd with the file's length when it reads soundly to the EOI after the
// last MCU, else kBroken with the offset reached; mcus gets the MCUs read. False when the file's
// headers are not followed at all.
[[nodiscard]] bool FollowJpeg(std::span<const std::uint8_t> file, Followed& result, std::uint64_t& mcus);

}  // namespace palisade::carving::reassembly
