// Office documents: OLE2 compound files (doc, xls, ppt) told apart by their first stream or their
// directory, ZIP packages (docx, xlsx, pptx) by their member names, and PDF.
#include <algorithm>
#include <array>
#include <cctype>

#include "platform/byte_order.h"
#include "engine/carving/recognisers.h"

namespace palisade::carving {

using namespace std::string_view_literals;

namespace {

constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv;
constexpr std::size_t kDirEntryBytes = 128;
constexpr std::size_t kRootClassIdOffset = 0x50;
constexpr std::string_view kWordClassId = "\x06\x09\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46"sv;
constexpr std::string_view kExcelClassIdTail = "\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46"sv;
constexpr std::string_view kPowerPointClassId = "\x10\x8D\x81\x64\x9B\x4F\xCF\x11\x86\xEA\x00\xAA\x00\xB9\x29\xE8"sv;

struct StreamName {
  std::string_view name;
  FileTypeId type;
};
constexpr std::array<StreamName, 3> kStreamNames{{
    {"WordDocument", kTypeDoc}, {"Workbook", kTypeXls}, {"PowerPoint Document", kTypePpt}}};

std::uint16_t AsciiLower(std::uint16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint16_t>(c + 32) : c; }

// The entry's UTF-16 name begins with name, compared without regard to case.
bool EntryNameIs(const std::uint8_t* entry, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint16_t c = LoadLe16(entry + 2 * i);
    if (AsciiLower(c) != AsciiLower(static_cast<std::uint8_t>(name[i]))) return false;
  }
  return true;
}

FileTypeId TypeOfDirectory(const std::uint8_t* dir, std::size_t unit) {
  if (unit < kRootClassIdOffset + 16) return kTypeOle;
  const std::string_view classId(reinterpret_cast<const char*>(dir + kRootClassIdOffset), 16);
  if (classId == kWordClassId) return kTypeDoc;
  if ((classId.substr(0, 4) == "\x20\x08\x02\x00"sv || classId.substr(0, 4) == "\x10\x08\x02\x00"sv) &&
      classId.substr(4) == kExcelClassIdTail)
    return kTypeXls;
  if (classId == kPowerPointClassId) return kTypePpt;
  for (std::size_t at = 0; at + kDirEntryBytes <= unit; at += kDirEntryBytes)
    for (const StreamName& s : kStreamNames)
      if (EntryNameIs(dir + at, s.name)) return s.type;
  return kTypeOle;
}

bool StartsWithNoCase(const std::uint8_t* text, std::size_t length, std::string_view prefix) {
  if (length < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(text[i]) != prefix[i]) return false;
  return true;
}

// The package type a member name gives, or NoType.
FileTypeId TypeOfMemberName(const std::uint8_t* name, std::size_t length) {
  if (StartsWithNoCase(name, length, "word")) return kTypeDocx;
  if (StartsWithNoCase(name, length, "ppt")) return kTypePptx;
  if (StartsWithNoCase(name, length, "xl")) return kTypeXlsx;
  return NoType;
}

// Finds the next header of one kind in block[from, limit) whose name lies inside the block.
struct HeaderKind {
  std::string_view signature;
  std::size_t nameLengthOffset;
  std::size_t nameOffset;
};
constexpr HeaderKind kLocalHeader{"PK\x03\x04"sv, 26, 30};
constexpr HeaderKind kCentralHeader{"PK\x01\x02"sv, 28, 46};

// Looks at headers of one kind from `from` on; returns the first whose name decides, or NoType
// with from moved past the header looked at (or to limit when none is left).
FileTypeId NextMemberDecision(const HeaderKind& kind, const std::uint8_t* block, std::size_t blockBytes,
                              std::size_t limit, std::size_t& from, bool& exhausted) {
  while (from < limit) {
    const std::size_t at = FindBytes(block, limit, kind.signature, from);
    if (at == kNotFound) break;
    from = at + 1;
    if (at + kind.nameOffset > blockBytes) continue;
    const std::size_t nameLength = LoadLe16(block + at + kind.nameLengthOffset);
    if (nameLength > blockBytes - at - kind.nameOffset) continue;
    return TypeOfMemberName(block + at + kind.nameOffset, nameLength);
  }
  from = limit;
  exhausted = true;
  return NoType;
}

}  // namespace

FileTypeId RecogniseOle2(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (!MagicAt(bytes, count, 0, kOleMagic)) return NoType;
  return ClassifyOleDocument(ctx, bytes, count);
}

// A compound file with 512-byte sectors keeps sector 0 in its second unit: the Word file
// information block or a workbook's BOF record show there. Otherwise the root directory entry's
// class id, then the stream names decide.
FileTypeId ClassifyOleDocument(CarveContext& ctx, const std::uint8_t* header, std::size_t count) {
  const std::uint32_t unit = ctx.unitSize;
  if (unit < 8 || count < 0x34) return kTypeOle;
  std::uint8_t* probe = ProbeBuffer(ctx, unit);
  if (!ReadUnits(ctx, ctx.cursor + 1, 1, probe)) return kTypeOle;
  if (LoadLe16(probe) == 0xA5EC) return kTypeDoc;
  if (LoadLe16(probe) == 0x0809 && LoadLe16(probe + 2) == 0x0010 && LoadLe16(probe + 4) == 0x0600) return kTypeXls;
  if (!ReadUnits(ctx, ctx.cursor + 1 + LoadLe32(header + 0x30), 1, probe)) return kTypeOle;
  return TypeOfDirectory(probe, unit);
}

FileTypeId RecogniseZipPackage(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count) {
  if (count < 31) return NoType;
  if (MagicAt(bytes, count, 0, "PK\x03\x04"sv) || MagicAt(bytes, count, 31, "[Content_Types].xml"))
    return ClassifyZipPackage(ctx);
  return NoType;
}

// Reads up to 20 units from the cursor, four at a time, and decides on the first member name
// that names a package part. The last 4 bytes of a block lead the next, so a signature across
// the boundary is found.
FileTypeId ClassifyZipPackage(CarveContext& ctx) {
  constexpr std::uint32_t kUnitsPerBlock = 4;
  constexpr std::uint32_t kMostUnits = 20;
  constexpr std::size_t kCarry = 4;
  const std::size_t unit = ctx.unitSize;
  if (unit < kCarry) return NoType;
  const std::size_t blockBytes = kCarry + kUnitsPerBlock * unit;
  std::vector<std::uint8_t> block(blockBytes, 0);

  for (std::uint32_t unitsRead = 0; unitsRead < kMostUnits; unitsRead += kUnitsPerBlock) {
    if (!ReadUnits(ctx, ctx.cursor + unitsRead, kUnitsPerBlock, block.data() + kCarry)) return NoType;
    constexpr std::string_view kEnd = "PK\x05\x06"sv;
    const std::size_t end = FindBytes(block.data(), blockBytes, kEnd);
    const std::size_t limit = end == kNotFound ? blockBytes : end;
    std::size_t localFrom = 0;
    std::size_t centralFrom = 0;
    bool localDone = false;
    bool centralDone = false;
    while (!localDone || !centralDone) {
      if (!localDone) {
        const FileTypeId t = NextMemberDecision(kLocalHeader, block.data(), blockBytes, limit, localFrom, localDone);
        if (t != NoType) return t;
      }
      if (!centralDone) {
        const FileTypeId t =
            NextMemberDecision(kCentralHeader, block.data(), blockBytes, limit, centralFrom, centralDone);
        if (t != NoType) return t;
      }
    }
    std::copy(block.end() - kCarry, block.end(), block.begin());
  }
  return NoType;
}

FileTypeId RecognisePdf(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return MagicAt(bytes, count, 0, "%PDF-") ? kTypePdf : NoType;
}

}  // namespace palisade::carving
