// Headers of disk and disc images: ISO 9660 (a zero system area or a hybrid image's boot record,
// then the primary volume descriptor 32 KiB in), VMDK sparse extents ("KDMV") and VHDX ("vhdxfile"). Each image's
// structure walk proves where it ends.
#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

constexpr std::uint64_t kIsoDescriptorOffset = 32768;

// Zero units fill most of a card's free space: compared a block at a time with zeros.
bool AllZero(const std::uint8_t* bytes, std::size_t count) {
  static constexpr std::uint8_t kZeros[4096] = {};
  for (std::size_t at = 0; at < count; at += sizeof kZeros)
    if (std::memcmp(bytes + at, kZeros, std::min(sizeof kZeros, count - at)) != 0) return false;
  return true;
}

}  // namespace

// Most writers leave the 16 sectors of the system area zero; a hybrid image (one that boots from
// a stick as well) starts with a master boot record. Either way the unit 32 KiB on starts the
// primary volume descriptor.
FileTypeId RecogniseIso9660(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count < 512 || ctx.reader == nullptr || ctx.unitSize == 0 ||
      kIsoDescriptorOffset % ctx.unitSize != 0)
    return NoType;
  const bool bootRecord = bytes[510] == 0x55 && bytes[511] == 0xAA;
  if (!bootRecord && (bytes[0] != 0 || !AllZero(bytes, count))) return NoType;
  const std::uint64_t unit = ctx.cursor + kIsoDescriptorOffset / ctx.unitSize;
  if (unit >= ctx.reader->totalSectors) return NoType;
  std::span<const std::uint8_t> descriptor = ViewUnits(ctx, unit, 1);
  if (descriptor.size() < 8) {
    std::uint8_t* probe = ProbeBuffer(ctx, ctx.unitSize);
    if (!ReadUnits(ctx, unit, 1, probe)) return NoType;
    descriptor = {probe, ctx.unitSize};
  }
  return MagicAt(descriptor.data(), descriptor.size(), 0, "\x01" "CD001\x01"sv) ? kTypeIso : NoType;
}

// A VMDK sparse extent: its magic and a version the format has had (1 to 3).
FileTypeId RecogniseVmdk(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 512 || !MagicAt(bytes, count, 0, "KDMV")) return NoType;
  const std::uint32_t version = LoadLe32(bytes + 4);
  return version >= 1 && version <= 3 ? kTypeVmdk : NoType;
}

// A VHDX file: its file type identifier (the headers and region tables that follow it are the
// walk's to check).
FileTypeId RecogniseVhdx(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 512 && MagicAt(bytes, count, 0, "vhdxfile") ? kTypeVhdx : NoType;
}

}  // namespace palisade::carving
