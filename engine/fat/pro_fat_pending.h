#pragma once
// What the professional FAT pass holds until more of the volume is met: long names left open at
// the end of a block (tails) and directory sectors no layout explains yet (orphans). Both are
// looked up by what a continuation must carry, the checksum of the long name, its next ordinal or
// the cluster it lies in, so a pass over a volume full of them stays linear.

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
  void Add(PendingFile file);
  // The files the layout places, in the order they were met, taken out.
  [[nodiscard]] std::vector<PendingFile> TakePlacedBy(const FatLayout& layout);
  // Every file still waiting, in the order met; the list is left empty.
  [[nodiscard]] std::vector<PendingFile> TakeAll();
  [[nodiscard]] std::size_t size() const { return m_files.size(); }
  void clear();

 private:
  using Directory = std::pair<std::uint32_t, std::uint64_t>;        // cluster, sector
  using Placement = std::pair<std::uint32_t, std::uint64_t>;        // sectors per cluster, data start
  std::uint64_t m_next = 0;
  std::map<std::uint64_t, PendingFile> m_files;                     // by the order met
  std::map<Directory, std::vector<std::uint64_t>> m_byDirectory;
  std::map<Placement, std::vector<Directory>> m_byPlacement;        // clusters from 2 on
  std::map<std::uint64_t, std::vector<Directory>> m_byRootArea;     // cluster 0, by its sector
};

class PendingTails {
 public:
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

  std::uint64_t m_next = 0;
  std::map<std::uint64_t, LongNameTail> m_tails;  // by the order they were added
  std::map<std::uint8_t, std::set<std::uint64_t>> m_byChecksum;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::set<std::uint64_t>> m_byChecksumAndLast;
  std::map<ClusterKey, std::set<std::uint64_t>> m_byCluster;
};

class OrphanSectors {
 public:
  void Put(std::uint64_t sector, std::span<const std::uint8_t> bytes);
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

  std::map<std::uint64_t, Orphan> m_orphans;
  // Unused orphans whose first entry is a long-name part, by its checksum and by checksum and
  // ordinal (0xFF for a deleted part, whose ordinal is gone); and those whose first entry is a live
  // short entry, by the checksum of its name.
  std::map<std::uint8_t, std::set<std::uint64_t>> m_partByChecksum;
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::set<std::uint64_t>> m_partByOrdinal;
  std::map<std::uint8_t, std::set<std::uint64_t>> m_shortByChecksum;
};

}  // namespace palisade::fat
