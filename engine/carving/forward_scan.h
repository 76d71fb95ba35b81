#pragma once
// The frame every length finder that reads on shares: the units after the first, 64 KiB at a
// time into the scratch buffer, with a progress report per block, until the next header, a read
// failure, the caller's stop or the type's limit.

#include <cstddef>
#include <cstdint>

#include "engine/carving/carve_types.h"

namespace palisade::carving {

class ForwardScan {
 public:
  // limitBytes: how far past the first unit the file may run.
  ForwardScan(CarveContext& ctx, std::uint64_t limitBytes, bool mpegVariant = false);

  // Takes the block examined last into the length (unless a header stopped it) and reads the
  // next. False when the scan is over; Length() then stands.
  [[nodiscard]] bool NextBlock();

  // The block's bytes that may belong to the file: up to the unit that stopped the scan.
  // In the reader's memory where it held them, else in the context's scratch buffer.
  [[nodiscard]] const std::uint8_t* Block() const { return m_block; }
  [[nodiscard]] std::size_t BlockBytes() const { return m_blockBytes; }
  [[nodiscard]] std::uint64_t BytesBeforeBlock() const { return m_bytesBeforeBlock; }
  [[nodiscard]] std::uint64_t Length() const { return m_length; }
  // Whether the scan ended at a unit that starts another file or holds file-system structures.
  [[nodiscard]] bool MetAHeader() const { return m_stopped; }

 private:
  CarveContext& m_ctx;
  bool m_mpegVariant;
  std::uint64_t m_length;
  std::uint64_t m_bytesBeforeBlock;
  std::uint64_t m_unitsDone = 0;
  std::uint64_t m_unitsLeft;
  const std::uint8_t* m_block = nullptr;
  std::size_t m_blockBytes = 0;
  std::uint32_t m_blockUnits = 0;
  bool m_stopped = false;
  bool m_haveBlock = false;
};

}  // namespace palisade::carving
