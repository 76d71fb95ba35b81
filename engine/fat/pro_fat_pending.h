#pragma once
// What the professional FAT pass holds until more of the volume is met: long names left open at
// the end of a block (tails) and directory sectors no layout explains yet (orphans). Both are
// looked up by what a continuation must carry, the checksum of the long name, its next ordinal or
// the cluster it lies in, so a pass over a volume full of them stays linear. Each list holds a
// bounded number: a crafted volume whose every sector looks like a directory nothing explains
// would otherwise hold the volume's size several times over. Past its bound a list gives up its
// oldest item, which the pass settles at once by what it knows then, as it would at the end.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "engine/fat/dir_entry.h"
#include "engine/fat/pro_fat_layout.h"
#include "engine/found_file_record.h"

namespace palisade::fat {

// A long name has at most 20 parts (255 characters); a longer run of parts cannot be one name, and
// only its last 20 can still end in the next block.
inline constexpr std::size_t kMaxLongNameParts = 20;

// The bounds. A real volume's pass holds a few hundred of each between a directory's blocks; these
// allow a hundred times that and keep all three lists under about 30 MB together.
inline constexpr std::size_t kPendingFileCapacity = std::size_t{1} << 15;      // about 400 bytes each
inline constexpr std::size_t kPendingDirectoryCapacity = std::size_t{1} << 12;  // about 1.5 KB each
inline constexpr std::size_t kOrphanCapacity = std::size_t{1} << 14;           // about 700 bytes each
inline constexpr std::size_t kTailCapacity = std::size_t{1} << 13;             // up to 1 KB each

// A long name whose short entry lies in a block not yet met.
struct LongNameTail {
  std::uint8_t checksum = 0;
  std::uint8_t lastOrdinal = 0;  // of the run's last part; 0 when the run is deleted
  std::optional<FatLayout> layout;
  std::uint32_t cluster = 0;
  std::vector<std::uint8_t> bytes;  // from the run's first entry to the end of its block
  std::uint64_t sector = 0;         // the block's sector as its entries record it
  std::uint64_t lastSector = 0;     // the absolute sector the block ended in
};

// Whether a block whose first entry is `entry` (raw bytes `bytes`) goes on with a long name of
// `checksum` whose last part met had ordinal `last` (0 when the run is deleted). The parts lie on
// disk from the highest ordinal down to 1, then comes the short entry. Short names such as
// "IMG_00~1.JPG" recur from folder to folder, so the ordinal is what tells the continuation from
// a folder that merely holds the same short name.
[[nodiscard]] bool IsNextLongNamePart(const DirEntry& entry, std::span<const std::uint8_t> bytes, std::uint8_t checksum,
                                      std::uint8_t last);
[[nodiscard]] bool IsShortEntryOf(const DirEntry& entry, std::uint8_t checksum, std::uint8_t last);

// A file met in a directory block whose place on the volume was not known yet.
struct PendingFile {
  FoundFileRecord record;
  std::uint32_t directoryCluster = 0;
  std::uint64_t directorySector = 0;
};

// Files waiting for a layout that puts their directory's cluster where its block was met. Each
// directory block is filed under every (sectors per cluster, data start) that would explain it,
// so a new layout finds its files at once.
class PendingFiles {
 public:
  explicit PendingFiles(std::size_t fileCapacity = kPendingFileCapacity,
                        std::size_t directoryCapacity = kPendingDirectoryCapacity)
      : m_fileCapacity(fileCapacity), m_directoryCapacity(directoryCapacity) {}
  // Files the list had to give up: all of the directory met first, when more files or directories
  // than the capacities are held. Empty otherwise.
  [[nodiscard]] std::vector<PendingFile> Add(PendingFile file);
  // The files the layout places, in the order they were met, taken out.
  [[nodiscard]] std::vector<PendingFile> TakePlacedBy(const FatLayout& layout);
  // Every file still waiting, in the order met; the list is left empty.
  [[nodiscard]] std::vector<PendingFile> TakeAll();
  [[nodiscard]] std::size_t size() const { return m_files.size(); }
  [[nodiscard]] std::size_t DirectoryCount() const { return m_byDirectory.size(); }
  void clear();

 private:
  using Directory = std::pair<std::uint32_t, std::uint64_t>;        // cluster, sector
  using Placement = std::pair<std::uint32_t, std::uint64_t>;        // sectors per cluster, data start
  // The placements under which a layout finds the directory (none for cluster 1).
  static std::vector<Placement> PlacementsOf(const Directory& directory);
  // Takes the directory out of every index; the ids of its files.
  [[nodiscard]] std::vector<std::uint64_t> Unfile(const Directory& directory);
  // The files of ids, in the order met, taken out.
  [[nodiscard]] std::vector<PendingFile> TakeFiles(std::vector<std::uint64_t> ids);

  std::size_t m_fileCapacity;
  std::size_t m_directoryCapacity;
  std::uint64_t m_next = 0;
  std::map<std::uint64_t, PendingFile> m_files;                     // by the order met
  std::map<Directory, std::vector<std::uint64_t>> m_byDirectory;
  std::map<Placement, std::set<Directory>> m_byPlacement;           // clusters from 2 on
  std::map<std::uint64_t, std::set<Directory>> m_byRootArea;        // cluster 0, by its sector
};

class PendingTails {
 public:
  explicit PendingTails(std::size_t capacity = kTailCapacity) : m_capacity(capacity) {}
  // Past the capacity the tail added first is forgotten: its name's continuation was not met in
  // all the blocks since, and its short entry is still listed by its short name.
  void Add(LongNameTail tail);
  // The first tail (in the order they were added) that a block starting with `first` at `sector`
  // continues: by its next part or short entry, or, for a deleted first entry, by lying in the
  // tail's cluster. Taken out.
  [[nodiscard]] std::optional<LongNameTail> TakeContinued(const DirEntry& first, std::span<const std::uint8_t> bytes,
                                                          std::uint64_t sector, const LayoutList& layouts);
  [[nodiscard]] std::size_t size() const { return m_tails.size(); }
  [[nodiscard]] bool empty() const { return m_tails.empty(); }
  void clear();

 private:
  using ClusterKey = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  [[nodiscard]] static ClusterKey KeyOf(const FatLayout& layout, std::uint32_t cluster);
  static void Earliest(const std::set<std::uint64_t>* seqs, std::optional<std::uint64_t>& best);
  [[nodiscard]] LongNameTail Take(std::uint64_t seq);

  std::size_t m_capacity;
  std::uint64_t m_next = 0;
  std::map<std::uint64_t, LongNameTail> m_tails;  // by the order they were added
  std::map<std::uint8_t, std::set<std::uint64_t>> m_byChecksum;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::set<std::uint64_t>> m_byChecksumAndLast;
  std::map<ClusterKey, std::set<std::uint64_t>> m_byCluster;
};

// An orphan the list gave up to hold a newer one.
struct EvictedOrphan {
  std::uint64_t sector = 0;
  std::vector<std::uint8_t> bytes;
};

class OrphanSectors {
 public:
  explicit OrphanSectors(std::size_t capacity = kOrphanCapacity) : m_capacity(capacity) {}
  // Past the capacity the lowest-sector orphan that is still unused is taken out and returned, for
  // the pass to settle now; used ones it passes are dropped (their bytes went into a joined name).
  [[nodiscard]] std::optional<EvictedOrphan> Put(std::uint64_t sector, std::span<const std::uint8_t> bytes);
  // The first unused orphan, in sector order, that continues tail; marked used and returned.
  [[nodiscard]] std::optional<std::uint64_t> TakeContinuation(const LongNameTail& tail);
  [[nodiscard]] const std::vector<std::uint8_t>* BytesAt(std::uint64_t sector) const;
  // Marks an orphan used; false when it was already.
  bool Use(std::uint64_t sector);
  // The orphans' sectors in order (used or not).
  [[nodiscard]] std::vector<std::uint64_t> Sectors() const;
  [[nodiscard]] std::size_t size() const { return m_orphans.size(); }
  void clear();

 private:
  struct Orphan {
    std::vector<std::uint8_t> bytes;
    bool used = false;
  };
  void Unindex(std::uint64_t sector, const Orphan& orphan);
  // The first sector of a set inside [from, to).
  static std::optional<std::uint64_t> FirstIn(const std::set<std::uint64_t>* sectors, std::uint64_t from,
                                              std::uint64_t to);

  std::size_t m_capacity;
  std::map<std::uint64_t, Orphan> m_orphans;
  // Unused orphans whose first entry is a long-name part, by its checksum and by checksum and
  // ordinal (0xFF for a deleted part, whose ordinal is gone); and those whose first entry is a live
  // short entry, by the checksum of its name.
  std::map<std::uint8_t, std::set<std::uint64_t>> m_partByChecksum;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::set<std::uint64_t>> m_partByOrdinal;
  std::map<std::uint8_t, std::set<std::uint64_t>> m_shortByChecksum;
};

}  // namespace palisade::fat
