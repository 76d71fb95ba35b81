/*
 * Turns one raw directory block into calls to the visitor, gathering long-name parts in the
 * caller's buffer until the short entry they precede takes them.
 */
#include "engine/fat/dir_walker.h"

#include "engine/fat/dir_plausibility.h"

namespace palisade::fat {

WalkEnd WalkDirectoryBlock(std::span<const std::uint8_t> block, LongNameBuffer& names,
                           const std::function<bool(const WalkedEntry&)>& visit, const VolumeBounds& volume) {
  const std::size_t count = block.size() / kDirEntryBytes;
  // A long name of more parts than a name can have is dropped whole: its short entry keeps its
  // short name, and the folder goes on.
  bool droppingChain = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::span<const std::uint8_t> raw = block.subspan(i * kDirEntryBytes, kDirEntryBytes);
    // Tested before plausibility, so a zero entry ends the folder instead of being judged like the
    // others.
    if (raw[0] == 0) return WalkEnd::kDirectoryEnd;
    if (!IsPlausibleDirEntryAt(block, i, volume)) {
      names.Clear();
      droppingChain = false;
      continue;
    }
    WalkedEntry walked;
    (void)DecodeDirEntry(raw, walked.entry);
    walked.offset = i * kDirEntryBytes;
    if (walked.entry.IsLongName()) {
      if (droppingChain) continue;
      if (!names.Add(raw)) {
        names.Clear();
        droppingChain = true;
      }
      continue;
    }
    droppingChain = false;
    if (walked.entry.IsDotEntry() || walked.entry.IsDotDotEntry()) {
      names.Clear();
      walked.name = walked.entry.IsDotEntry() ? "." : "..";
    } else if (names.Pending()) {
      walked.name = names.Take();
      walked.hasLongName = !walked.name.empty();
    }
    // Also covers a pending long name that Take returned empty; hasLongName is then false.
    if (walked.name.empty()) walked.name = ShortName(walked.entry);
    if (!visit(walked)) return WalkEnd::kDirectoryEnd;
  }
  // A name still pending stays in the buffer, so a short entry opening the folder's next block can
  // take it.
  return WalkEnd::kBlockDone;
}

}  // namespace palisade::fat
