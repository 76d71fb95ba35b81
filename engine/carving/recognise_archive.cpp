// Archives, executables, databases, mail stores, fonts.
#include <zlib.h>

#include "platform/byte_order.h"
#include "engine/carving/rar5_block.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

// Deflate, no flags but a stored name, extra flags of the two compression levels, a known system.
FileTypeId RecogniseGzip(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16 || !MagicAt(bytes, count, 0, "\x1F\x8B\x08"sv)) return NoType;
  if (bytes[3] != 0 && bytes[3] != 8) return NoType;
  if (bytes[8] != 2 && bytes[8] != 4) return NoType;
  return bytes[9] <= 13 || bytes[9] == 0xFF ? kTypeGz : NoType;
}

FileTypeId Recognise7Zip(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "7z\xBC\xAF\x27"sv) ? kType7z : NoType;
}

FileTypeId RecogniseZip(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 48 && MagicAt(bytes, count, 0, "PK\x03\x04"sv) ? ClassifyZipByFirstMember(bytes, count) : NoType;
}

// RAR 1.5 to 4.x by their signature; RAR5 by its signature and a first block (the main header,
// or the encryption header of an archive whose headers are enciphered) whose checksum holds.
FileTypeId RecogniseRar(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (MagicAt(bytes, count, 0, "Rar!\x1A\x07\x00"sv)) return kTypeRar;
  if (!MagicAt(bytes, count, 0, "Rar!\x1A\x07\x01\x00"sv)) return NoType;
  const std::span<const std::uint8_t> head(bytes + 8, count - 8);
  Rar5Block block;
  if (!ParseRar5Block(head, block) || (block.type != kRar5Main && block.type != kRar5Encryption)) return NoType;
  const std::uint64_t checked = block.sizeField + block.headerSize;
  if (4 + checked > head.size()) return NoType;
  return crc32(0, head.data() + 4, static_cast<uInt>(checked)) == block.crc ? kTypeRar : NoType;
}

FileTypeId RecogniseCabinet(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 36 && MagicAt(bytes, count, 0, "MSCF") ? kTypeCab : NoType;
}

// An executable image: system file (sys), library (dll) or program (exe).
FileTypeId RecogniseExecutable(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 512 || !MagicAt(bytes, count, 0, "MZ")) return NoType;
  const std::uint32_t peOffset = LoadLe32(bytes + 0x3C);
  if (peOffset > 0x1E8 || !MagicAt(bytes, count, peOffset, "PE\x00\x00"sv)) return NoType;
  const std::uint16_t characteristics = LoadLe16(bytes + peOffset + 22);
  if ((characteristics & 0x0002) == 0) return NoType;
  if ((characteristics & 0x1000) != 0) return kTypeSys;
  if ((characteristics & 0x2000) != 0) return kTypeDll;
  return kTypeExe;
}

FileTypeId RecogniseDiskImageBackup(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "\xFE\xEF\x00\x00"sv) ? kTypeGho : NoType;
}

FileTypeId RecogniseSqlite(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "SQLite format 3\x00"sv) ? kTypeDb : NoType;
}

FileTypeId RecogniseOutlookExpress(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 16 && MagicAt(bytes, count, 0, "\xCF\xAD\x12\xFE"sv) ? kTypeDbx : NoType;
}

FileTypeId RecogniseOutlook(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 16 && MagicAt(bytes, count, 0, "!BDN") && MagicAt(bytes, count, 8, "SM") ? kTypePst : NoType;
}

FileTypeId RecogniseFlashSource(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 16 && MagicAt(bytes, count, 0, "\xD0\xCF\x11\xE0"sv) ? kTypeFla : NoType;
}

// The sfnt header of version 1.0, a plausible table count and search fields, and right after the
// table directory a table that opens with version 1.0 too (the font header does).
FileTypeId RecogniseTrueType(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (count < 16 || !MagicAt(bytes, count, 0, "\x00\x01\x00\x00"sv)) return NoType;
  const std::size_t tables = (static_cast<std::size_t>(bytes[4]) << 8) | bytes[5];
  if (tables == 0 || LoadLe16(bytes + 6) == 0 || LoadLe16(bytes + 8) == 0 || LoadLe16(bytes + 10) == 0) return NoType;
  if (16 * tables + 16 > count) return NoType;
  return MagicAt(bytes, count, 12 + 16 * tables, "\x00\x01\x00\x00"sv) ? kTypeTtf : NoType;
}

}  // namespace palisade::carving
