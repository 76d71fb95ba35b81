#pragma once
// The table of carved types: 84 rows (then the added kinds' rows, the text rows last) in the order they are tried, each naming its type, its
// header recogniser and its length finder. The name of a type is the extension of its first row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/carving/carve_types.h"
#include "engine/carving/length_finders.h"
#include "engine/carving/recognisers.h"
#include "engine/carving/structure_walk.h"

namespace palisade::carving {

// What the rows of one file format share.
struct CarveFormat {
  Recogniser recognise;
  LengthFinder findLength;  // null: recognised (so it ends other files) but never carved
  bool advanceOneUnit;      // the length is a header field or an estimate: look at the next unit
  // The values byte 0 of a unit can have for the recogniser to claim it; empty: any value.
  std::string_view firstBytes;
  // The format's structure walk (null: none) and how far it may go. A walk that ends gives the
  // length; one that breaks leaves it to findLength; one that fails at once rejects the header.
  StructureWalker walk = nullptr;
  std::uint64_t walkLimit = 0;
  // A disk image whose end its structure proves (a footer where its tables say): the files and
  // file-system sectors inside it are its own, and end it nowhere.
  bool holdsFiles = false;
};

struct SignatureRow {
  std::string_view extension;  // lower case, no dot
  FileTypeId type;
  const CarveFormat* format;
};

inline constexpr std::size_t kSignatureRowCount = 84;
// Rows of the kinds carved beyond the first 49 types; they come after the 84 and claim no header
// that one of those claims.
inline constexpr std::size_t kAddedRowCount = 36;
// Rows of the ISO-family and camera side files, document packages and further stills, after those.
inline constexpr std::size_t kFamilyRowCount = 11;
// Disk and disc images, a write-ahead log and an offline mail store, after the added kinds.
inline constexpr std::size_t kMoreAddedRowCount = 5;
// One row stands for the types the user adds (user_signatures.h): its recogniser answers their
// ids, and the lookups below give their own rows. Then the text rows, last of all: a text run is
// what is left when no typed format claims a unit.
inline constexpr std::size_t kUserRowCount = 1;
inline constexpr std::size_t kTextRowCount = 8;

[[nodiscard]] std::span<const SignatureRow> SignatureTable();
// The first row of a type (it gives the type's name and length finder), or null; the user's
// types included.
[[nodiscard]] const SignatureRow* FirstRowOfType(FileTypeId type);
// The first row whose extension equals ext without regard to ASCII case, or null; the user's
// types included.
[[nodiscard]] const SignatureRow* FindRowByExtension(std::string_view ext);

// The types the carver finds, one entry a type in table order (the user's types where their row
// stands): its name (the extension of its first row) and every extension its rows give it.
struct CarvedType {
  FileTypeId type = NoType;
  std::string_view name;
  std::vector<std::string_view> extensions;
};
[[nodiscard]] std::vector<CarvedType> CarvedTypes();

struct Recognition {
  const SignatureRow* row = nullptr;  // the row whose recogniser answered
  FileTypeId type = NoType;           // what it answered (may be another row's type)
};

// Tries the rows in table order on one unit; the first answer other than NoType wins. Only the
// rows whose recogniser can claim the unit's first byte are called (an index built once). With
// checkStart, a header whose structure fails at its start (ctx.cursor is the unit's number) is
// no answer: a chance match in other data neither becomes a file nor ends one.
[[nodiscard]] Recognition RecogniseUnit(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count,
                                        bool checkStart = false);

}  // namespace palisade::carving
