#pragma once
// What a finished copy of one found file is worth: recovered, damaged (kept, with the reason) or
// failed. Decided from facts alone, so that every front end and the report agree.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/found_file_record.h"

namespace palisade::session {

enum class FileStatus {
  kRecovered,  // copied whole, and the engine's content check passed
  kDamaged,    // copied and kept, but its content check failed or the copy is shorter than the file
  kFailed,     // not copied (see code and reason)
};
// "recovered", "damaged", "failed".
[[nodiscard]] std::string_view StatusWord(FileStatus status);

// What is known once a copy has ended (a stop is the job's to handle, not among them).
struct CopyFacts {
  std::int32_t code = 0;       // 0, or why the copy ended early (a read, write or decoding code)
  bool made = false;           // a copy was made and is there
  std::uint64_t bytesWritten = 0;
  std::uint64_t size = 0;      // the size the record gives
  std::uint32_t intactFlag = kDataIntact;
  bool looksIntact = true;     // the record's LooksIntact
  bool undecoded = false;      // the copy ended at data stored compressed that nothing here decodes
  std::string formatProblem;   // the format check's reason; "" when it passed or was not asked
};

struct CopyJudgement {
  FileStatus status = FileStatus::kFailed;
  std::string reason;  // damaged or failed: why, in a user's words
};

// Codes that say the destination could not take the bytes (the copy is worthless), as opposed to
// the source giving out part-way (what was copied may still be precious).
[[nodiscard]] bool IsWriteSideFailure(std::int32_t code);
[[nodiscard]] bool IsReadSideFailure(std::int32_t code);

// True when the copy stays: it ended well, the source gave out after some bytes were written, or
// it stopped at data it cannot decode.
[[nodiscard]] bool CopyKept(const CopyFacts& facts);
// True when the verdict hangs on the format check (a kept copy, whole, not already judged by the
// record's own flags, or one mixed with another file, where the check tells where the mix begins).
[[nodiscard]] bool FormatCheckWanted(const CopyFacts& facts);

[[nodiscard]] CopyJudgement JudgeCopy(const CopyFacts& facts);

}  // namespace palisade::session
