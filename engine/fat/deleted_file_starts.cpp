/*
 * Judges deleted files by where their data begins and when they were made. MarkFilesNotWhole
 * gathers the starts of the files worth asking about, then puts Overwritten and Examine to each,
 * and sets the flags last. All questions share one vector ordered by start, which FirstFrom sorts
 * when needed and then searches by bisection.
 */
#include "engine/fat/deleted_file_starts.h"

#include <algorithm>
#include <utility>

#include "engine/scanlog/scan_log_store.h"

namespace palisade::fat {

namespace {
// FAT keeps write times to 2 seconds.
constexpr std::uint64_t kWriteTimeStep = 20'000'000;  // in 100 ns
}  // namespace

DeletedFileStarts::Iterator DeletedFileStarts::FirstFrom(std::uint64_t place) {
  if (!m_sorted) {
    std::sort(m_starts.begin(), m_starts.end(),
              [](const DeletedFileStart& a, const DeletedFileStart& b) { return a.start < b.start; });
    m_sorted = true;
  }
  return std::lower_bound(m_starts.cbegin(), m_starts.cend(), place,
                          [](const DeletedFileStart& s, std::uint64_t p) { return s.start < p; });
}

bool DeletedFileStarts::MadeLater(const DeletedFileStart& a, const DeletedFileStart& b) {
  // A time of 0 is unknown and proves nothing, so two files can each fail to be later than the
  // other.
  return a.recordId != b.recordId && a.creationTime != 0 && b.creationTime != 0 && a.creationTime > b.creationTime;
}

DeletedFileStarts::RunFindings DeletedFileStarts::Examine(const DeletedFileStart& file, std::span<const PlaceRange> ranges,
                                                          const std::unordered_set<std::uint64_t>* folderBlocks) {
  RunFindings found;
  for (const PlaceRange& range : ranges) {
    // The file's own start is no witness.
    const std::uint64_t from = range.begin == file.start ? range.begin + 1 : range.begin;
    if (folderBlocks != nullptr && !folderBlocks->empty()) {
      for (std::uint64_t place = from; place < range.end; ++place) {
        if (folderBlocks->count(place) != 0) {
          // Record id 0 marks the break as a folder block, which has no record to flag.
          found.brokenBy = DeletedFileStart{place, 0, 0, 0};
          break;
        }
      }
    }
    // A start before the folder block still comes first.
    for (auto it = FirstFrom(from); it != m_starts.cend() && it->start < range.end; ++it) {
      // With a folder block at 120, a later file starting at 110 replaces it as the nearest break,
      // while one at 130 is not looked at.
      if (found.brokenBy && it->start >= found.brokenBy->start) break;
      if (MadeLater(*it, file)) {
        found.brokenBy = *it;
        break;
      }
      if (MadeLater(file, *it)) found.overwritten.push_back(it->recordId);
    }
    // Ranges come in reading order, so the first break found is the nearest and the rest need no
    // look.
    if (found.brokenBy) break;
  }
  // Older files met before the break are dropped too: once the run is known to be broken, it no
  // longer proves that this file took their clusters.
  if (found.brokenBy) found.overwritten.clear();
  return found;
}

bool DeletedFileStarts::Overwritten(const DeletedFileStart& file) {
  // The sort leaves files with equal starts in no set order, so each of them is tried.
  for (auto it = FirstFrom(file.start); it != m_starts.cend() && it->start == file.start; ++it) {
    if (MadeLater(*it, file)) return true;
  }
  return false;
}

bool DeletedFileStarts::WrittenAlongside(const DeletedFileStart& earlier, const DeletedFileStart& later) {
  if (later.recordId == 0 || earlier.creationTime == 0 || later.creationTime == 0) return false;
  // If earlier was last written at 10:05:00, a file made at 10:05:02 still counts as made during
  // the writing, one made at 10:05:04 does not.
  return later.creationTime > earlier.creationTime && later.creationTime <= earlier.writeTime + kWriteTimeStep &&
         later.writeTime > earlier.writeTime;
}

void MarkFilesNotWhole(scanlog::ScanLogStore& store, const FilePlaces& places) {
  const auto looked = [&](const FoundFileRecord& r) {
    // Requiring a start here means the fallback of 0 in startOf is not used for a file that
    // passed.
    return !r.IsFolder() && r.intactFlag == kDataIntact && r.size != 0 && places.start(r).has_value();
  };
  const auto startOf = [&](const FoundFileRecord& r) {
    return DeletedFileStart{places.start(r).value_or(0), r.recordId, r.creationTime, r.writeTime};
  };
  DeletedFileStarts starts;
  (void)store.ForEachRecord([&](const FoundFileRecord& r) {
    if (looked(r)) starts.AddStart(startOf(r));
    return 0;
  });
  // Marks wait until the walk is over, so that looked() judges each file by the flag it had
  // before, whatever the order of the records.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> marks;  // record id, intact flag
  (void)store.ForEachRecord([&](const FoundFileRecord& r) {
    if (!looked(r)) return 0;
    const DeletedFileStart file = startOf(r);
    // An overwritten file's run is not examined, so it marks no older file, though its start still
    // counts when others are examined.
    if (starts.Overwritten(file)) {
      marks.emplace_back(file.recordId, kDataOverwritten);
      return 0;
    }
    const DeletedFileStarts::RunFindings found = starts.Examine(file, places.ranges(r), places.folderBlocks);
    for (const std::uint32_t older : found.overwritten) marks.emplace_back(older, kDataOverwritten);
    if (!found.brokenBy) return 0;
    marks.emplace_back(file.recordId, kDataMixed);
    // A folder block is turned down by its record id 0, so only real files are marked here.
    if (DeletedFileStarts::WrittenAlongside(file, *found.brokenBy)) marks.emplace_back(found.brokenBy->recordId, kDataMixed);
    return 0;
  });
  for (const auto& [id, flag] : marks) (void)store.SetIntactFlag(id, flag);
}

}  // namespace palisade::fat
