#include "engine/carving/matches_extension.h"

#include <algorithm>
#include <array>

#include "engine/carving/signature_table.h"
#include "engine/exfat/entry_set.h"
#include "engine/fat/dir_plausibility.h"

namespace palisade::carving {

using namespace std::string_view_literals;

bool MatchesExtension(const std::uint8_t* firstUnit, std::size_t byteCount, std::string_view extension,
                      DiskReader* reader, std::uint32_t unitSize, std::uint64_t firstUnitNumber) {
  const SignatureRow* row = FindRowByExtension(extension);
  if (row == nullptr) return true;
  // The kinds carved beyond the first 49 types are not judged here: their header tests are made
  // for carving (an FLAC file tagged in front, a song with a video brand would fail them), and a
  // deleted file of such a kind keeps the normal icon as before they were carved. (Their ids come
  // after NoType, the user's types' too.)
  if (row->type > NoType) return true;
  CarveContext ctx;
  ctx.unitSize = unitSize;
  ctx.reader = reader;
  ctx.startUnit = firstUnitNumber;
  ctx.cursor = firstUnitNumber;
  ctx.tsFlag = false;
  const FileTypeId type = row->format->recognise(ctx, firstUnit, byteCount);
  // A camera's raw file named as a TIFF, a WebM file named as Matroska, a song or a camera's copy
  // named as MP4, an EPUB named as ZIP, a camera's thumbnail named as JPEG, a large Photoshop
  // document named as PSD, are what they say all the same.
  if (row->type == kTypeTif || row->type == kTypeMkv || row->type == kTypeMp4 || row->type == kTypeZip ||
      row->type == kTypeJpg || row->type == kTypePsd)
    return type != NoType;
  return type == row->type;
}

namespace {

constexpr std::array<std::string_view, 5> kBootOemNames{"MSDOS5.0", "MSWIN4.0", "MSWIN4.1", "NTFS    ", "EXFAT   "};

bool IsBootSector(const std::uint8_t* unit) {
  if (unit[0] != 0xEB || unit[2] != 0x90) return false;
  const std::string_view oem(reinterpret_cast<const char*>(unit + 3), 8);
  return std::find(kBootOemNames.begin(), kBootOemNames.end(), oem) != kBootOemNames.end();
}

bool HoldsUtf16Ntfs(const std::uint8_t* unit, std::size_t size) {
  constexpr std::string_view kText = "N\0T\0F\0S\0"sv;
  return FindBytes(unit, size, kText) != kNotFound;
}

}  // namespace

bool IsFileSystemMetadataUnit(const std::uint8_t* unit, std::uint32_t unitSize) {
  if (unit == nullptr || unitSize < 32) return false;
  if (MagicAt(unit, unitSize, 0, "FILE") || MagicAt(unit, unitSize, 0, "INDX")) return true;
  if (MagicAt(unit, unitSize, 0, "RSTR") && HoldsUtf16Ntfs(unit, unitSize)) return true;
  if (MagicAt(unit, unitSize, 0, "$\0S\0T\0A\0"sv)) return true;
  if (IsBootSector(unit)) return true;
  // exFAT keeps no signature in its directory clusters: an entry set whose checksum holds tells one.
  return fat::IsFatDirectoryUnit(unit, unitSize) || exfat::HoldsEntrySet({unit, unitSize});
}

}  // namespace palisade::carving
