#pragma once
// A deleted file's chain was freed, so its copy takes the consecutive free clusters after its first
// one. Where those clusters hold a folder's entries, or the first cluster of a deleted file made
// later than it, the file was fragmented (or overwritten) and its copy mixes in another's data. A
// file made before it that starts there was deleted before this one took its clusters: that one
// is overwritten. Where a time is not kept (or two are equal), nothing is told.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace palisade::fat {

struct DeletedFileStart {
  std::uint32_t firstCluster = 0;
  std::uint32_t recordId = 0;      // 0: a folder's block
  std::uint64_t creationTime = 0;  // FILETIME; 0 when the entry does not keep it
  std::uint64_t writeTime = 0;
};

class DeletedFileStarts {
 public:
  // Every deleted file whose data looks intact, before the first question.
  void AddStart(const DeletedFileStart& start) {
    m_starts.push_back(start);
    m_sorted = false;
  }

  // What lies in the clusters a copy of `file` reads after its first.
  struct RunFindings {
    // The nearest start of a file made later, or a folder block (record id 0): this file is broken.
    std::optional<DeletedFileStart> brokenBy;
    // Otherwise: files made before it that start inside. This one took their clusters after they
    // were deleted, so theirs are overwritten.
    std::vector<std::uint32_t> overwritten;
  };
  [[nodiscard]] RunFindings Examine(const DeletedFileStart& file, std::span<const std::uint32_t> chain,
                                    const std::unordered_set<std::uint32_t>& folderBlocks);

  // Whether a file made later than `file` starts in the same cluster: that one was given the
  // cluster after this one was deleted, so this one's data is overwritten.
  [[nodiscard]] bool Overwritten(const DeletedFileStart& file);

  // `later` starts inside the clusters taken for `earlier`. When later was made while earlier was
  // still being written, and was itself written again after earlier's last write, the two grew side
  // by side: a FAT volume hands out the next free clusters, so earlier's other pieces were taken
  // in among later's and later cannot be taken to run on unbroken either.
  [[nodiscard]] static bool WrittenAlongside(const DeletedFileStart& earlier, const DeletedFileStart& later);

 private:
  // The starts at cluster, sorted by first cluster before the first question.
  [[nodiscard]] std::pair<std::vector<DeletedFileStart>::const_iterator, std::vector<DeletedFileStart>::const_iterator>
  StartsAt(std::uint32_t cluster);
  // Whether a is of a file other than b and known to be made after it.
  [[nodiscard]] static bool MadeLater(const DeletedFileStart& a, const DeletedFileStart& b);

  std::vector<DeletedFileStart> m_starts;
  bool m_sorted = true;
};

}  // namespace palisade::fat
