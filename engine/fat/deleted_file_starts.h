#pragma once
// A deleted FAT file's chain was freed (or the whole FAT was made anew), so its copy takes the
// consecutive clusters after its first one. Where those clusters hold a folder's entries, or the
// start of a deleted file made later than it, the file was fragmented (or overwritten since) and
// its copy mixes in another's data. A file made before it that starts there was deleted before
// this one took its clusters: that one is overwritten, as is one whose first cluster a later file
// took. Where a time is not kept (or two are equal), nothing is told.
//
// Places are counted in one unit per engine (clusters of one volume, or sectors of the medium
// where files of several layouts are compared).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/found_file_record.h"

namespace palisade::scanlog {
class ScanLogStore;
}

namespace palisade::fat {

struct DeletedFileStart {
  std::uint64_t start = 0;
  std::uint32_t recordId = 0;      // 0: a folder's block
  std::uint64_t creationTime = 0;  // FILETIME; 0 when the entry does not keep it
  std::uint64_t writeTime = 0;
};

// What a copy reads, in order: [begin, end) in the engine's unit; the first begins at the start.
struct PlaceRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

class DeletedFileStarts {
 public:
  // Every deleted file whose data looks intact, before the first question.
  void AddStart(const DeletedFileStart& start) {
    m_starts.push_back(start);
    m_sorted = false;
  }

  // What lies in the places a copy of `file` reads after its start.
  struct RunFindings {
    // The nearest start of a file made later, or a folder block (record id 0): this file is broken.
    std::optional<DeletedFileStart> brokenBy;
    // Otherwise: files made before it that start inside. This one took their clusters after they
    // were deleted, so theirs are overwritten.
    std::vector<std::uint32_t> overwritten;
  };
  // folderBlocks: places read as a folder's entries (in the same unit), or none.
  [[nodiscard]] RunFindings Examine(const DeletedFileStart& file, std::span<const PlaceRange> ranges,
                                    const std::unordered_set<std::uint64_t>* folderBlocks = nullptr);

  // Whether a file made later than `file` starts where it starts: that one was given the cluster
  // after this one was deleted, so this one's data is overwritten.
  [[nodiscard]] bool Overwritten(const DeletedFileStart& file);

  // `later` starts inside the clusters taken for `earlier`. When later was made while earlier was
  // still being written, and was itself written again after earlier's last write, the two grew side
  // by side: a FAT volume hands out the next free clusters, so earlier's other pieces were taken
  // in among later's and later cannot be taken to run on unbroken either.
  [[nodiscard]] static bool WrittenAlongside(const DeletedFileStart& earlier, const DeletedFileStart& later);

 private:
  using Iterator = std::vector<DeletedFileStart>::const_iterator;
  // The first start at or after `place`; the starts are sorted before the first question.
  [[nodiscard]] Iterator FirstFrom(std::uint64_t place);
  // Whether a is of a file other than b and known to be made after it.
  [[nodiscard]] static bool MadeLater(const DeletedFileStart& a, const DeletedFileStart& b);

  std::vector<DeletedFileStart> m_starts;
  bool m_sorted = true;
};

// Once a scan's walk is done: each file of the store whose data looks intact is looked at with its
// start and the ranges its copy reads, and marked kDataMixed or kDataOverwritten where they say so.
struct FilePlaces {
  // Nothing for a file whose data lies nowhere (no first cluster).
  std::function<std::optional<std::uint64_t>(const FoundFileRecord&)> start;
  std::function<std::vector<PlaceRange>(const FoundFileRecord&)> ranges;
  const std::unordered_set<std::uint64_t>* folderBlocks = nullptr;
};
void MarkFilesNotWhole(scanlog::ScanLogStore& store, const FilePlaces& places);

}  // namespace palisade::fat
