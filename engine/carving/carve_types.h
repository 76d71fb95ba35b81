#pragma once
// Types shared by the carver's recognisers, length finders and engine: the type ids, the context a
// carve step runs in, and the list of transport-stream extents already carved.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "storage/disk_reader.h"

namespace palisade::carving {

// Type ids of the carver. Stored nowhere but stable: the signature table's rows name them.
enum FileTypeId : std::uint8_t {
  kTypeDoc = 0, kTypeDocx = 1, kTypeOle = 2, kTypeXls = 3, kTypeXlsx = 4, kTypePpt = 5,
  kTypePptx = 6, kTypeMso07 = 7, kTypePdf = 8, kTypeGho = 9, kTypeJpg = 10, kTypeMp2 = 11,
  kTypeMp3 = 12, kTypeMid = 13, kTypeMmf = 14, kTypeMpeg = 15, kType3gp = 16, kTypeMov = 17,
  kTypeMp4 = 18, kTypeMkv = 19, kTypeTs = 20, kTypeWav = 21, kTypeAvi = 22, kTypeRm = 23,
  kTypeWmv = 24, kTypeApe = 25, kTypeSwf = 26, kTypeFlv = 27, kTypePsd = 28, kTypeBmp = 29,
  kTypePng = 30, kTypeGif = 31, kTypeTif = 32, kTypeCab = 33, kType7z = 34, kTypeZip = 35,
  kTypeGz = 36, kTypeRar = 37, kTypePst = 38, kTypeDb = 39, kTypeDbx = 40, kTypeExe = 41,
  kTypeDll = 42, kTypeSys = 43, kTypeFla = 44, kTypeTtf = 45, kTypeIco = 46, kTypeMts = 47,
  kTypeMxf = 48,
  NoType = 49,
  // Kinds carved beyond the 49 above, with ids after NoType so that those keep their numbers.
  kTypeOgg = 50, kTypeFlac = 51, kTypeM4a = 52, kTypeAiff = 53, kTypeAmr = 54, kTypeWebp = 55,
  kTypeHeic = 56, kTypeIcns = 57, kTypeXz = 58, kTypeChm = 59, kTypePs = 60, kTypeWoff = 61, kTypeRtf = 62, kTypeXml = 63,
  // Camera raw photos.
  kTypeCr2 = 64, kTypeCr3 = 65, kTypeCrw = 66, kTypeNef = 67, kTypeArw = 68, kTypeDng = 69, kTypeOrf = 70,
  kTypeRw2 = 71, kTypeRaf = 72, kTypePef = 73, kTypeSrw = 74, kTypeX3f = 75, kTypeMrw = 76, kTypeIiq = 77,
  kType3fr = 78,
  kTypeWebm = 79, kTypeOpus = 80, kTypeAac = 81, kTypeVhd = 82,
  // ISO-family and camera side files, document packages and further stills, numbered apart from
  // the rows above so that kinds added beside them keep their own numbers.
  kTypeAvif = 100, kTypeLrv = 101, kTypeThm = 102, kTypeEpub = 103, kTypeOdt = 104, kTypeOds = 105,
  kTypeOdp = 106, kTypeJxl = 107, kTypeDjvu = 108, kTypePsb = 109,
  // Text carved by its content, typed by what it begins with; ids from 150 on, apart from the
  // other added kinds.
  kTypeTxt = 150, kTypeCsv = 151, kTypeHtml = 152, kTypeJson = 153, kTypeLog = 154, kTypeCSource = 155,
  kTypePython = 156, kTypeShell = 157,
  // Disk and disc images, a database's write-ahead log, an offline mail store.
  kTypeIso = 160, kTypeVmdk = 161, kTypeVhdx = 162, kTypeWal = 163, kTypeOst = 164,
  // Types the user adds in signatures.txt take the ids from here on, in the file's order.
  kFirstUserType = 200,
};
inline constexpr unsigned kMostUserTypes = 48;

inline constexpr std::uint32_t kScratchBytes = 65536;

struct TsExtent {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
using TsExtentList = std::vector<TsExtent>;

// What is known of units before the carver looks at them (the professional pass tests every unit
// ahead of it on other threads): one flag a unit, 0 for a unit that starts no file the recognisers
// know and holds no file-system structure, whatever the stream flags; nonzero for one that may.
struct SizedAhead;
class IKnownUnits {
 public:
  virtual ~IKnownUnits() = default;
  // The flags of units [first, first + count), or an empty span when they are not all known.
  [[nodiscard]] virtual std::span<const std::uint8_t> Flags(std::uint64_t first, std::uint32_t count) = 0;
  // The length of a file that starts at `unit`, worked out ahead (see SizedAhead); false when none is known.
  [[nodiscard]] virtual bool Sized(std::uint64_t /*unit*/, SizedAhead& /*answer*/) { return false; }
};

// How sizing a recognised file ended: with a length, without one, as junk (its structure failed at
// once), or stopped by the progress callback (never the outcome of a file sized ahead).
enum class SizeOutcome : std::uint8_t { kLength, kNoLength, kJunk, kCancelled };

// A file's length worked out ahead of the carver, from the same bytes and with the stream flags
// the carver sizes that type with: what sizing a file of `type` at `unit` comes to. Only types
// whose sizing depends on nothing carved before are sized ahead (not the transport streams).
struct SizedAhead {
  using Outcome = SizeOutcome;
  std::uint64_t unit = 0;
  std::uint64_t length = 0;
  std::uint64_t rejected = 0;  // headers the sizing's own tests met and rejected at once
  FileTypeId type = NoType;
  Outcome outcome = Outcome::kNoLength;
};

// What recognisers and length finders need besides the unit they are given. One per engine; one
// carve runs at a time.
struct CarveContext {
  std::uint32_t unitSize = kDefaultSectorBytes;
  DiskReader* reader = nullptr;
  std::uint64_t startUnit = 0;  // the unit being carved
  std::uint64_t cursor = 0;     // the unit a recogniser is looking at

  // Progress of the whole scan, from the caller, passed on to the progress callback.
  std::uint64_t unitsDone = 0;
  std::uint64_t totalUnits = 0;
  std::uint32_t secondsLeft = 0;
  std::uint64_t filesFound = 0;
  ScanProgressCallback progress = nullptr;
  void* user = nullptr;
  std::int32_t scale = 0;
  std::int32_t lastCallbackResult = 0;

  // Steer the transport-stream and MTS recognisers (see the recognisers).
  bool tsFlag = true;
  bool mtsFlag = false;

  std::uint8_t* scratch = nullptr;       // kScratchBytes, for the length finders' blocks
  TsExtentList* tsExtents = nullptr;     // may be null: no extents known
  std::vector<std::uint8_t> probe;       // the few recognisers that read further units use this
  std::vector<std::uint8_t> walkWindow;  // the structure walkers' window (WalkSource)
  std::uint64_t rejectedAtStart = 0;     // headers whose structure failed at once (not carved)
  // Set while a length rule looks for the header of the file after this one: headers that may
  // as well continue the file being carved (a bare MPEG audio frame) do not count then.
  bool seekingEnd = false;
  IKnownUnits* knownUnits = nullptr;     // none: every unit is tested
  // The unit after the file carved last: a text run that starts before it lies inside that file
  // (a document's text, an archive's stored member) and is that file's.
  std::uint64_t carvedUntil = 0;
};

// Offset of the first occurrence of `what` (raw bytes, written as a string literal) in
// data[from, size), or kNotFound; FindLastBytes gives the last one.
inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
[[nodiscard]] std::size_t FindBytes(const std::uint8_t* data, std::size_t size, std::string_view what,
                                    std::size_t from = 0);
[[nodiscard]] std::size_t FindLastBytes(const std::uint8_t* data, std::size_t size, std::string_view what);

// Reads `count` units from `first` into buffer through the context's reader; true when all came.
[[nodiscard]] bool ReadUnits(CarveContext& ctx, std::uint64_t first, std::uint32_t count, std::uint8_t* buffer);

// Those of the same units that the reader already holds in memory (a read-ahead's windows, a
// memory source), from the first on, without a copy: all, fewer or none (ViewSectors).
[[nodiscard]] std::span<const std::uint8_t> ViewUnits(CarveContext& ctx, std::uint64_t first, std::uint32_t count);

// The probe buffer, grown to at least `bytes` (it only grows, so steady carving allocates nothing).
[[nodiscard]] std::uint8_t* ProbeBuffer(CarveContext& ctx, std::size_t bytes);

}  // namespace palisade::carving
