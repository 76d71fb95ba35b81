#pragma once
// Reading an exFAT volume: bytes by their place on the volume, the FAT, the allocation bitmap, a
// file's clusters and a directory's contents. Shared by the fast and the professional engine.
//
// A file's clusters: NoFatChain files are contiguous. Otherwise the FAT chain is followed when it
// is still whole (deletion frees the clusters in the bitmap and may leave the chain in place); a
// chain that is gone (a re-format rewrote the FAT, also under files that were live) is replaced by
// the clusters from the first one on that the bitmap holds free.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/exfat/boot_region.h"
#include "storage/disk_reader.h"

namespace palisade::exfat {

// Directories end at 256 MiB; clusters above 32 MiB are not exFAT's.
inline constexpr std::uint64_t kMaxDirectoryBytes = 256ull << 20;

class Volume {
 public:
  // The reader stays the caller's. ioSectorBytes: the unit of the reader's sectors (512 for image
  // files, the drive's otherwise); the volume spans sectorCount of them from firstSector. 0, 30 when
  // the boot region cannot be read, 87 when neither boot region is a valid exFAT one.
  [[nodiscard]] std::int32_t Open(DiskReader& reader, std::uint64_t firstSector, std::uint64_t sectorCount,
                                  std::uint32_t ioSectorBytes);
  [[nodiscard]] bool IsOpen() const { return m_reader != nullptr; }
  [[nodiscard]] const Geometry& geometry() const { return m_geometry; }
  [[nodiscard]] std::uint32_t IoSectorBytes() const { return m_ioBytes; }
  [[nodiscard]] std::uint64_t FirstSector() const { return m_firstSector; }
  [[nodiscard]] std::uint64_t SectorCount() const { return m_sectorCount; }
  // Heap start in reader sectors from the volume's start.
  [[nodiscard]] std::uint64_t HeapSector() const { return m_geometry.ClusterByte(kFirstCluster) / m_ioBytes; }
  // Absolute reader sector of a volume byte.
  [[nodiscard]] std::uint64_t AbsoluteSector(std::uint64_t volumeByte) const {
    return m_firstSector + volumeByte / m_ioBytes;
  }
  // One past the last cluster the volume really holds (an image cut short has fewer).
  [[nodiscard]] std::uint64_t UsableClusterEnd() const;

  // Reads count bytes at volume byte offset; got holds what arrived. 0, 30 or the reader's code.
  [[nodiscard]] std::int32_t ReadBytes(std::uint64_t offset, std::size_t count, std::uint8_t* out, std::size_t& got);

  // The FAT's entry for a cluster; 0 when it cannot be read.
  [[nodiscard]] std::uint32_t FatEntry(std::uint32_t cluster);

  // Loads the allocation bitmap named by the root directory; also takes the volume label there.
  // False when there is none or it cannot be read (every cluster then counts as free). The three
  // below load them on first use, so that opening a volume reads its boot region alone.
  bool LoadRootInfo();
  [[nodiscard]] bool HasBitmap();
  [[nodiscard]] bool ClusterFree(std::uint64_t cluster);
  [[nodiscard]] const std::string& Label();

  // The clusters of data that is dataLength bytes long and starts at first, by the rule above.
  // inUse: the entry is live, so its chain is followed without asking the bitmap.
  [[nodiscard]] std::vector<std::uint32_t> DataClusters(std::uint32_t first, std::uint64_t dataLength,
                                                        bool noFatChain, bool inUse);
  // The clusters of a live FAT chain (the root directory), at most maxClusters.
  [[nodiscard]] std::vector<std::uint32_t> ChainClusters(std::uint32_t first, std::uint64_t maxClusters);

  // Reads the given clusters one after another; a cluster that cannot be read ends the bytes.
  void ReadClusters(const std::vector<std::uint32_t>& clusters, std::vector<std::uint8_t>& bytes);

 private:
  DiskReader* m_reader = nullptr;
  std::uint64_t m_firstSector = 0;
  std::uint64_t m_sectorCount = 0;
  std::uint32_t m_ioBytes = 512;
  Geometry m_geometry{};
  void NeedRootInfo();
  // Whether a backup boot region may lie at one of its places (the main one is no exFAT one).
  [[nodiscard]] bool MayHoldBackupRegion();

  std::vector<std::uint8_t> m_bitmap;
  std::string m_label;
  bool m_rootInfoRead = false;
  // One window of the FAT, read on demand.
  std::vector<std::uint8_t> m_fatWindow;
  std::uint64_t m_fatWindowStart = 0;
  bool m_fatWindowValid = false;
};

}  // namespace palisade::exfat
