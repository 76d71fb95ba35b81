/*
 * Turns the facts of an ended copy into a status and a reason, through checks whose order decides
 * which reason is given. CopyKept first separates failed copies from those worth keeping.
 * FormatCheckWanted is to be asked before JudgeCopy, because the answer of that check reaches the
 * verdict through formatProblem. The functions hold no state and touch no file.
 */
#include "session/judge_copy.h"

#include "platform/error_codes.h"

namespace palisade::session {

std::string_view StatusWord(FileStatus status) {
  switch (status) {
    case FileStatus::kRecovered: return "recovered";
    case FileStatus::kDamaged: return "damaged";
    // Leaves the switch for the return below, which also gives a value outside the enumeration a
    // word.
    case FileStatus::kFailed: break;
  }
  return "failed";
}

bool IsWriteSideFailure(std::int32_t code) {
  return code == kErrorDiskFull || code == kErrorFileTooLarge || code == kErrorWriteFault ||
         code == kErrorAccessDenied || code == kErrorFileExists || code == kErrorInvalidName ||
         code == kErrorFilenameTooLong || code == kErrorPathNotFound;
}

bool IsReadSideFailure(std::int32_t code) {
  return code == kErrorReadFault || code == kErrorHandleEof || code == kErrorInvalidParameter ||
         code == kErrorIoDevice;
}

// A read fault after 4096 bytes keeps the copy, and the same fault after 0 bytes does not. A full
// disk after 4096 bytes does not keep it either, unless undecoded is set.
bool CopyKept(const CopyFacts& facts) {
  if (!facts.made) return false;
  return facts.code == kErrorSuccess || facts.undecoded || facts.code == kErrorFileCorrupt ||
         (facts.bytesWritten > 0 && IsReadSideFailure(facts.code));
}

namespace {

// An empty file copied without error is whole, as 0 >= 0.
bool Whole(const CopyFacts& facts) { return facts.code == kErrorSuccess && facts.bytesWritten >= facts.size; }

}  // namespace

bool FormatCheckWanted(const CopyFacts& facts) {
  if (!CopyKept(facts) || !Whole(facts)) return false;
  if (facts.intactFlag == kDataMixed) return true;
  // The overwritten flag or a failed looksIntact already makes the copy damaged in JudgeCopy, so
  // the format check could not change the verdict.
  return facts.intactFlag != kDataOverwritten && facts.looksIntact;
}

CopyJudgement JudgeCopy(const CopyFacts& facts) {
  if (!CopyKept(facts)) return {FileStatus::kFailed, SystemMessage(facts.code)};
  // Comes before the test for wholeness: such a copy is usually short too, and would otherwise be
  // blamed on data gone from the medium.
  if (facts.undecoded) {
    return {FileStatus::kDamaged, "compressed: part of its data is stored compressed, which this version cannot "
                                  "decode; the copy holds its first " +
                                      std::to_string(facts.bytesWritten) + " of " + std::to_string(facts.size) +
                                      " bytes"};
  }
  if (facts.code == kErrorFileCorrupt) {
    return {FileStatus::kDamaged, "its compressed data does not decode (overwritten since it was deleted): the parts "
                                  "that do not decode are zeros in the copy"};
  }
  // Reached after a read failure, or after a success that wrote too little: 100 of 300 bytes gives
  // "holds 100 of 300 bytes".
  if (!Whole(facts)) {
    return {FileStatus::kDamaged, "incomplete: holds " + std::to_string(facts.bytesWritten) + " of " +
                                      std::to_string(facts.size) +
                                      " bytes (the rest of its data is no longer on the medium)"};
  }
  if (facts.intactFlag == kDataMixed) {
    std::string reason =
        "mixed with another file: clusters after its first hold another deleted file's data (it was fragmented, or "
        "partly overwritten since it was deleted), so the copy mixes the two";
    // Where its format tells where the mix begins, that is said too.
    if (!facts.formatProblem.empty()) reason += "; " + facts.formatProblem;
    return {FileStatus::kDamaged, std::move(reason)};
  }
  if (facts.intactFlag == kDataOverwritten) {
    return {FileStatus::kDamaged, "overwritten: clusters it had were given to a file made after it was deleted, so "
                                  "the copy holds that file's data"};
  }
  if (!facts.looksIntact) {
    return {FileStatus::kDamaged, "its data no longer starts as a file of its type does (overwritten since it was "
                                  "deleted)"};
  }
  // Last, for a copy that passed every check above: only now does the format problem alone decide.
  if (!facts.formatProblem.empty()) return {FileStatus::kDamaged, facts.formatProblem};
  return {FileStatus::kRecovered, {}};
}

}  // namespace palisade::session
