#include "engine/ntfs/bitmap_probe.h"

#include <algorithm>
#include <utility>

namespace palisade::ntfs {

namespace {
// A map of more clusters than any volume has comes from a damaged record: nothing is asked of it.
constexpr std::uint64_t kMostClusters = std::uint64_t{1} << 48;
}  // namespace

BitmapProbe::BitmapProbe(DiskReader& reader, const NtfsGeometry& geometry, std::uint64_t volumeStart,
                         std::vector<DataRun> runs, std::uint64_t length)
    : m_reader(reader), m_geometry(geometry), m_volumeStart(volumeStart), m_runs(std::move(runs)), m_length(length) {}

bool BitmapProbe::Load(std::uint64_t byte) {
  const std::uint64_t clusterBytes = m_geometry.BytesPerCluster();
  const std::uint64_t vcn = byte / clusterBytes;
  if (m_windowValid && byte >= m_windowByte && byte < m_windowByte + m_window.size()) return true;
  m_windowValid = false;
  std::int64_t lcn = 0;
  std::uint64_t first = 0;  // the run's first vcn
  for (const DataRun& run : m_runs) {
    lcn += run.lcnDelta;
    if (vcn < first + run.length) {
      if (run.sparse || lcn < 0) return false;
      const std::uint64_t sector = m_volumeStart + (static_cast<std::uint64_t>(lcn) + vcn - first) *
                                                       static_cast<std::uint64_t>(m_geometry.sectorsPerCluster);
      m_window.assign(clusterBytes, 0);
      std::uint32_t got = 0;
      const std::uint32_t count = static_cast<std::uint32_t>(m_geometry.sectorsPerCluster);
      if (ReadSectors(m_reader, sector, count, static_cast<std::uint32_t>(m_geometry.bytesPerSector), m_window.data(),
                      got) != 0 || got != count) {
        return false;
      }
      m_windowByte = vcn * clusterBytes;
      m_windowValid = true;
      return true;
    }
    first += run.length;
  }
  return false;
}

bool AnyClusterInUse(std::span<const DataRun> fileRuns, std::uint64_t mapBytes,
                     const std::function<const std::uint8_t*(std::uint64_t byte)>& byteAt) {
  std::int64_t lcn = 0;
  for (const DataRun& run : fileRuns) {
    lcn += run.lcnDelta;
    if (run.sparse || run.length == 0) continue;
    if (lcn < 0 || run.length > kMostClusters) return false;
    const std::uint64_t end = static_cast<std::uint64_t>(lcn) + run.length;
    for (std::uint64_t c = static_cast<std::uint64_t>(lcn); c < end; ++c) {
      const std::uint8_t* bits = c / 8 < mapBytes ? byteAt(c / 8) : nullptr;
      if (bits == nullptr) return false;
      // A whole byte at once where the run covers it.
      if (c % 8 == 0 && c + 8 <= end) {
        if (*bits != 0) return true;
        c += 7;
        continue;
      }
      if ((*bits >> (c % 8)) & 1) return true;
    }
  }
  return false;
}

bool BitmapProbe::AnyInUse(std::span<const DataRun> fileRuns) {
  return AnyClusterInUse(fileRuns, m_length, [this](std::uint64_t byte) -> const std::uint8_t* {
    return Load(byte) ? &m_window[byte - m_windowByte] : nullptr;
  });
}

}  // namespace palisade::ntfs
