#pragma once
// FAT entries looked up through a window of consecutive FAT sectors, read when a lookup first needs
// it: the whole FAT when it fits in 16 MiB (every FAT16 volume, FAT32 volumes up to 128 GiB with
// 32 KiB clusters), else 16 MiB from the entry looked up. Nothing is read before the first lookup,
// and never more than the FAT's length at once. Also the chain rule that lets a deleted file's data
// be followed through the free clusters its deletion left behind.

#include <cstdint>
#include <vector>

#include "engine/fat/fat_geometry.h"
#include "storage/disk_reader.h"

namespace palisade::fat {

inline constexpr std::uint32_t kFatWindowBytes = 16u * 1024u * 1024u;

class FatWindow {
 public:
  FatWindow() = default;
  // The reader must outlive the window. capacityBytes is rounded down to whole sectors (tests use
  // small windows to make it move); the window is no longer than the FAT (sectorsPerFat; the
  // medium from the FAT start when that is 0). Reads nothing; 0, or 87 for no sector to read.
  // Without memory for the buffer the window is left empty and every lookup answers c + 1.
  [[nodiscard]] std::int32_t Open(DiskReader& reader, const FatGeometry& geometry,
                                  std::uint32_t capacityBytes = kFatWindowBytes);

  // The FAT entry of cluster c (12-, 16- or 28-bit value). 0, 30 when no sector arrived, or the
  // read's own code; the value is then untouched.
  [[nodiscard]] std::int32_t Lookup(std::uint32_t cluster, std::uint32_t& value);

  // The cluster after c, or 0 when the chain ends. A free entry (what deletion leaves) continues in
  // c + 1 when that cluster is free as well. A walker stops at 0 and at c itself.
  [[nodiscard]] std::uint32_t NextCluster(std::uint32_t cluster);

  // True when v ends a chain on this FAT type.
  [[nodiscard]] bool IsEndMark(std::uint32_t value) const;

  [[nodiscard]] std::uint64_t windowStart() const { return m_windowStart; }
  [[nodiscard]] std::uint32_t loadCount() const { return m_loads; }

 private:
  [[nodiscard]] std::int32_t Load(std::uint64_t firstFatSector);

  DiskReader* m_reader = nullptr;
  FatGeometry m_geometry{};
  std::vector<std::uint8_t> m_buffer;
  std::uint64_t m_windowStart = 0;  // sectors from the FAT start
  std::uint64_t m_loadedBytes = 0;
  std::uint32_t m_loads = 0;
};

}  // namespace palisade::fat
