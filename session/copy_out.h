#pragma once
// One found file copied to the destination, the only place a recovery writes a file: the file
// made new (never over one already there, never through a link), the engine's runs read into it
// by its run copier, hashed as the bytes pass, and the runs it read noted, so that the digest
// and the runs a report gives are those of the bytes written, with nothing read back.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "session/recovery_destination.h"

namespace palisade::session {

struct CopiedFile {
  std::int32_t code = 0;          // 0, why the copy ended early (the file's, a read or a write code), or the stop's
  std::string path;               // the file made: the target or the counted name beside it ("" when none)
  bool kept = false;              // ... and it is still there (see CopyFoundFile)
  std::uint64_t bytesWritten = 0;
  bool begun = false;             // the file had taken bytes when the copy ended (a half-written one, if it went)
  bool ended = false;             // every byte asked for had been written when the copy ended
  bool undecoded = false;         // it ended at data stored compressed that nothing here decodes
  std::string sha256;             // of the bytes written, lower-case hex
  bool runsKnown = false;         // the engine told where the file's data lies
  // The runs the copy read; where nothing was read into it, where the engine says the data lies.
  std::vector<ByteRun> runs;
  RecoveredFile file;             // the copy made, closed: its times are set through it
};

// Called with the share of the file written so far; nonzero stops the copy, which ends with it.
using CopyProgress = std::function<std::int32_t(std::int32_t percent)>;

// Copies the record to target (its folders made as OpenRecoveryFolder makes them), or under the
// first free "name(1).ext" beside it. A copy stopped before its end goes, and so does one the
// destination could not take or that holds nothing (see CopyKept); any other stays, to be judged.
[[nodiscard]] CopiedFile CopyFoundFile(IFileRecoveryParse& engine, const FoundFileRecord& record,
                                       const std::string& target, const CopyProgress& progress = {});

}  // namespace palisade::session
