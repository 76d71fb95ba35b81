#pragma once
// Where the clusters of one FAT volume lie when its boot sector cannot be trusted or is gone: the
// professional scan keeps one layout per FAT volume it meets, taken from a boot sector or inferred
// from two directories whose "." entries name their own clusters.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace palisade::fat {

// The FAT12/16 root directory is addressed as cluster 0; it ends where cluster 2 begins.
inline constexpr std::uint32_t kDefaultRootAreaSectors = 32;

struct FatLayout {
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t firstDataSector = 0;  // relative to volumeStart: the sector of cluster 2
  std::uint64_t volumeStart = 0;      // absolute
  // Sectors of the fixed root area in front of cluster 2 (0 on FAT32, where the root is a cluster).
  std::uint32_t rootAreaSectors = kDefaultRootAreaSectors;

  [[nodiscard]] std::uint64_t DataStart() const { return volumeStart + firstDataSector; }
  // Absolute first sector of cluster c; cluster 0 is the root area. None when the arithmetic falls
  // below sector 0 (cluster 1, or a root area a layout does not have).
  [[nodiscard]] std::optional<std::uint64_t> ClusterStart(std::uint32_t cluster) const;
  // Sectors that belong to cluster c (the root area's size for cluster 0).
  [[nodiscard]] std::uint32_t ClusterSpan(std::uint32_t cluster) const;
  // The cluster whose sectors hold absolute sector s (0 for the root area), none outside both.
  [[nodiscard]] std::optional<std::uint32_t> ClusterHolding(std::uint64_t sector) const;
  // The cluster that begins exactly at s, none when s is not a cluster start.
  [[nodiscard]] std::optional<std::uint32_t> ClusterStartingAt(std::uint64_t sector) const;
  [[nodiscard]] bool StartsAt(std::uint32_t cluster, std::uint64_t sector) const {
    const auto start = ClusterStart(cluster);
    return start.has_value() && *start == sector;
  }

  friend bool operator==(const FatLayout&, const FatLayout&) = default;
};

// A directory's first sector as the pass met it: the cluster its "." entry names, and where it lay.
struct DirectoryStart {
  std::uint32_t cluster = 0;
  std::uint64_t sector = 0;
};

// The layout that puts both directory starts where they were met: sectors per cluster from the
// distance between them (a power of two up to 128), the data start from either. None when the
// clusters are equal or below 2, the distance does not divide, or the data start would lie below
// sector 0.
[[nodiscard]] std::optional<FatLayout> InferLayout(DirectoryStart a, DirectoryStart b, std::uint64_t volumeStart);

// The layouts met so far, the volume's own (from its boot sector) first when there is one. A
// layout taken from a boot sector met inside the scanned range (another FAT volume there) speaks
// for that volume's sectors only: for them it goes before every other layout (the one starting
// nearest below the sector first, where such volumes nest), for any other sector it is no
// candidate at all, so sectors outside those volumes are placed as if they were not there.
class LayoutList {
 public:
  void Clear();
  void AddOwn(const FatLayout& layout);
  // Index of the new layout.
  std::size_t Add(const FatLayout& layout);
  // A boot sector's layout for the sectors from its volume start up to `endSector` (absolute, one
  // past the last); rootCluster is its root folder's cluster (0: the FAT12/16 root area).
  std::size_t AddFound(const FatLayout& layout, std::uint64_t endSector, std::uint32_t rootCluster);

  [[nodiscard]] bool empty() const { return m_layouts.empty(); }
  [[nodiscard]] std::size_t size() const { return m_layouts.size(); }
  [[nodiscard]] const FatLayout& operator[](std::size_t i) const { return m_layouts[i]; }
  [[nodiscard]] bool hasOwn() const { return m_hasOwn; }
  // Whether a layout with this volume start was taken from a boot sector (the own one included).
  [[nodiscard]] bool HasBootLayoutAt(std::uint64_t volumeStart) const;
  // The root folder's cluster of a layout taken from a boot sector met in the range; `otherwise`
  // for any other layout.
  [[nodiscard]] std::uint32_t RootClusterOf(const FatLayout& layout, std::uint32_t otherwise) const;

  // The first layout under which cluster starts exactly at sector.
  [[nodiscard]] std::optional<std::size_t> FindExplaining(std::uint32_t cluster, std::uint64_t sector) const;
  // The first layout on which sector is a cluster start, and that cluster.
  [[nodiscard]] std::optional<std::size_t> FindClusterStart(std::uint64_t sector, std::uint32_t& cluster) const;
  // The layout a sector most likely belongs to: with two or more layouts, the one (other than the
  // volume's own) whose data starts closest at or below the sector; otherwise, or when none does,
  // the first. None when the list is empty. Ties go to the first in list order.
  [[nodiscard]] std::optional<std::size_t> BestLayoutFor(std::uint64_t sector) const;

 private:
  struct Reach {
    bool found = false;  // taken from a boot sector met in the range
    std::uint64_t endSector = 0;
    std::uint32_t rootCluster = 0;
    [[nodiscard]] bool Holds(const FatLayout& layout, std::uint64_t sector) const {
      return sector >= layout.volumeStart && sector < endSector;
    }
  };
  // The indices to try for a sector, in the order above.
  [[nodiscard]] std::vector<std::size_t> Order(std::uint64_t sector) const;
  // The first layout in that order that passes the test.
  template <typename Test>
  [[nodiscard]] std::optional<std::size_t> FirstInOrder(std::uint64_t sector, Test test) const;
  // The found layout that holds the sector and starts nearest below it.
  [[nodiscard]] std::optional<std::size_t> FoundHolding(std::uint64_t sector) const;

  std::vector<FatLayout> m_layouts;
  std::vector<Reach> m_reach;  // one per layout
  std::size_t m_foundCount = 0;
  bool m_hasOwn = false;
};

// The layout a FAT boot sector describes for a volume starting at volumeStart, none when the bytes
// are not a FAT boot sector. rootCluster receives the root directory's cluster (0 on FAT12/16).
[[nodiscard]] std::optional<FatLayout> LayoutFromBootSector(std::span<const std::uint8_t> bootBytes,
                                                            std::uint64_t volumeStart, std::uint32_t& rootCluster);

}  // namespace palisade::fat
