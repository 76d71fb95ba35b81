#pragma once
// File types the user adds to the carver in a signatures file, one type a line:
//
//   extension  offset  header  [footer=BYTES]  [max=SIZE]
//
// header and footer are bytes in hex (4D5A0090, or 0x4D5A0090) or text in double quotes ("%PDF",
// with \" \\ \n \r \t \0 and \xHH); the offset says where in the file the header lies (within the
// first 512 bytes); a file with a footer ends after the first footer that follows its header,
// else (or when none comes) where the next file or file-system structure begins, at most SIZE
// bytes (a number with K, M or G for KiB, MiB or GiB; 64M unless given). "#" starts a comment.
// The carver tries the user's types after its own typed formats and before text; a header of
// fewer than 4 bytes starts files but ends no other file (it matches by chance too often).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/carving/carve_types.h"

namespace palisade::carving {

struct SignatureRow;

struct UserSignature {
  std::string extension;  // lower case, no dot
  std::uint32_t offset = 0;
  std::string header;     // the bytes at offset
  std::string footer;     // empty: none
  std::uint64_t maxSize = 0;
  FileTypeId type = NoType;
};

struct SignatureFileProblem {
  unsigned line = 0;  // 0: the file as a whole
  std::string message;
};

struct UserSignatureFile {
  std::vector<UserSignature> signatures;
  std::vector<SignatureFileProblem> problems;
};

inline constexpr std::size_t kMostSignatureFileBytes = 64 * 1024;
inline constexpr std::uint64_t kDefaultUserMaxSize = std::uint64_t{64} << 20;

// Reads the lines of a signatures file; a bad line is left out and named with its number and
// what is wrong with it. Extensions the carver knows already, and repeated ones, are refused.
[[nodiscard]] UserSignatureFile ParseUserSignatures(std::string_view text);

// Reads a signatures file (at most kMostSignatureFileBytes of it: a longer file is a problem and
// its lines past that are not read). A missing file is no problem and holds no types.
[[nodiscard]] UserSignatureFile ReadUserSignatures(const std::string& path);

// Makes these the user's types the carver knows, in place of any before. Call it before scans
// start: scans read the list while they run without a lock (an earlier list stays readable).
void UseUserSignatures(std::vector<UserSignature> signatures);

// The user's types in use, and their rows (laid out as the table's: extension, type, format).
[[nodiscard]] std::span<const UserSignature> UserSignatures();
[[nodiscard]] std::span<const SignatureRow> UserSignatureRows();

// The recogniser and length finder of the table's row for the user's types.
FileTypeId RecogniseUserSignature(CarveContext& ctx, const std::uint8_t* bytes, std::size_t count);
std::uint64_t FindUserSignatureLength(CarveContext& ctx, const std::uint8_t* first, std::size_t count);

}  // namespace palisade::carving
