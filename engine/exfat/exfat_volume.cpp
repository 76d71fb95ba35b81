#include "engine/exfat/exfat_volume.h"

#include <algorithm>
#include <unordered_set>

#include "platform/byte_order.h"
#include "engine/exfat/entry_set.h"
#include "platform/error_codes.h"

namespace palisade::exfat {

namespace {

constexpr std::size_t kFatWindowBytes = 65536;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFFu;
constexpr std::uint32_t kBadCluster = 0xFFFFFFF7u;

}  // namespace

std::int32_t Volume::Open(DiskReader& reader, std::uint64_t firstSector, std::uint64_t sectorCount,
                          std::uint32_t ioSectorBytes) {
  m_reader = &reader;
  m_firstSector = firstSector;
  m_sectorCount = sectorCount;
  m_ioBytes = ioSectorBytes == 0 ? 512 : ioSectorBytes;
  // The main region alone, at the sector size its boot sector names, where its checksum holds;
  // both regions at the largest sector size only where it does not (the backup then decides).
  // A volume that is no exFAT one (the combined engine opens every member on every volume) is
  // told by its first sector and the backup's four possible places, not by reading both regions.
  std::vector<std::uint8_t> region(512, 0);
  std::size_t got = 0;
  bool decoded = false;
  bool mayBeExFat = true;
  if (ReadBytes(0, region.size(), region.data(), got) == kErrorSuccess && got == region.size()) {
    if (IsExFatBootSector(region)) {
      const std::uint32_t shift = DecodeBootSector(region).bytesPerSectorShift;
      if (shift >= 9 && shift <= 12) {
        region.resize(static_cast<std::size_t>(kRegionSectors) << shift, 0);
        const std::size_t rest = region.size() - 512;
        decoded = ReadBytes(512, rest, region.data() + 512, got) == kErrorSuccess && got == rest &&
                  IsValidRegion(region) && ReadGeometry(region, m_geometry);
      }
    } else {
      mayBeExFat = MayHoldBackupRegion();
    }
  }
  if (!decoded && !mayBeExFat) {
    m_reader = nullptr;
    return kErrorInvalidParameter;
  }
  if (!decoded) {
    region.assign(static_cast<std::size_t>(2 * kRegionSectors) << 12, 0);
    const std::int32_t rc = ReadBytes(0, region.size(), region.data(), got);
    region.resize(got);
    if (got < 512) {
      m_reader = nullptr;
      return rc != kErrorSuccess ? rc : kErrorReadFault;
    }
    if (!ReadGeometry(region, m_geometry)) {
      m_reader = nullptr;
      return kErrorInvalidParameter;
    }
  }
  m_fatWindowValid = false;
  m_bitmap.clear();
  m_label.clear();
  m_rootInfoRead = false;
  return kErrorSuccess;
}

bool Volume::MayHoldBackupRegion() {
  // The backup's boot sector names the sector size it sits at 12 sectors of; one that cannot be
  // read leaves the answer to the read of both regions.
  std::vector<std::uint8_t> sector(512, 0);
  for (std::uint32_t shift = 9; shift <= 12; ++shift) {
    std::size_t got = 0;
    if (ReadBytes(static_cast<std::uint64_t>(kBackupRegionSector) << shift, sector.size(), sector.data(), got) !=
            kErrorSuccess ||
        got != sector.size()) {
      return true;
    }
    if (IsExFatBootSector(sector) && DecodeBootSector(sector).bytesPerSectorShift == shift) return true;
  }
  return false;
}

std::uint64_t Volume::UsableClusterEnd() const {
  const std::uint64_t volumeBytes = m_sectorCount * m_ioBytes;
  const std::uint64_t heap = m_geometry.ClusterByte(kFirstCluster);
  // A volume that ends before its heap holds no clusters; returning here also keeps the
  // subtraction below from wrapping.
  if (volumeBytes <= heap) return kFirstCluster;
  // Only whole clusters count: 10240 bytes of heap with 4096-byte clusters give 2 + 2 = 4, so
  // clusters 2 and 3 are usable and the half cluster after them is not.
  const std::uint64_t held = (volumeBytes - heap) / m_geometry.BytesPerCluster() + kFirstCluster;
  return std::min(held, m_geometry.ClusterEnd());
}

std::int32_t Volume::ReadBytes(std::uint64_t offset, std::size_t count, std::uint8_t* out, std::size_t& got) {
  got = 0;
  if (m_reader == nullptr) return kErrorInvalidHandle;
  const std::uint64_t volumeBytes = m_sectorCount * m_ioBytes;
  if (offset >= volumeBytes) return kErrorReadFault;
  // A request that crosses the volume's end is shortened and can still return success, so callers
  // must look at got as well as the code.
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, volumeBytes - offset));
  const std::uint64_t firstSector = offset / m_ioBytes;
  const std::uint64_t skip = offset % m_ioBytes;
  // Offset 1000 and count 100 with 512-byte sectors give first sector 1, skip 488 and (488 + 100 +
  // 511) / 512 = 2 sectors.
  const std::uint64_t sectors = (skip + count + m_ioBytes - 1) / m_ioBytes;
  // The buffer holds at most one sector more than a read piece, so a large request is served in
  // several rounds.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(sectors, kReadPieceBytes / m_ioBytes + 1)) *
                                   m_ioBytes);
  std::uint64_t done = 0;
  std::uint64_t sector = firstSector;
  std::uint64_t inSkip = skip;
  while (done < count) {
    const std::uint64_t want = (inSkip + (count - done) + m_ioBytes - 1) / m_ioBytes;
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(want, buffer.size() / m_ioBytes));
    std::uint32_t arrived = 0;
    const std::int32_t rc = ReadSectors(*m_reader, m_firstSector + sector, n, m_ioBytes, buffer.data(), arrived);
    const std::uint64_t bytes = static_cast<std::uint64_t>(arrived) * m_ioBytes;
    // In the first round the leading inSkip bytes lie before the requested offset; unless more
    // than that arrived, there is nothing to hand over.
    if (bytes > inSkip) {
      const std::uint64_t piece = std::min<std::uint64_t>(bytes - inSkip, count - done);
      std::copy_n(buffer.data() + inSkip, piece, out + done);
      done += piece;
    }
    // Updated before the error checks, so the caller can still use what was read ahead of a bad
    // sector.
    got = static_cast<std::size_t>(done);
    if (rc != kErrorSuccess) return rc;
    if (arrived < n) return kErrorReadFault;
    sector += n;
    inSkip = 0;
  }
  return kErrorSuccess;
}

std::uint32_t Volume::FatEntry(std::uint32_t cluster) {
  const std::uint64_t offset = m_geometry.FatByte() + static_cast<std::uint64_t>(cluster) * 4;
  if (!m_fatWindowValid || offset < m_fatWindowStart || offset + 4 > m_fatWindowStart + m_fatWindow.size()) {
    // Windows start at multiples of 64 KiB from the volume's start: an entry at byte 145536 loads
    // the window at 131072 and lies 14464 bytes into it.
    m_fatWindowStart = offset - offset % kFatWindowBytes;
    m_fatWindow.assign(kFatWindowBytes, 0);
    std::size_t got = 0;
    (void)ReadBytes(m_fatWindowStart, kFatWindowBytes, m_fatWindow.data(), got);
    // Trimmed to what arrived, so an entry beyond it gives 0. Chain walkers take that as a break,
    // not as a link.
    m_fatWindow.resize(got);
    m_fatWindowValid = true;
    if (offset + 4 > m_fatWindowStart + m_fatWindow.size()) return 0;
  }
  return LoadLe32(m_fatWindow.data() + (offset - m_fatWindowStart));
}

bool Volume::HasBitmap() {
  NeedRootInfo();
  return !m_bitmap.empty();
}

const std::string& Volume::Label() {
  NeedRootInfo();
  return m_label;
}

void Volume::NeedRootInfo() {
  if (!m_rootInfoRead && m_reader != nullptr) (void)LoadRootInfo();
}

bool Volume::ClusterFree(std::uint64_t cluster) {
  NeedRootInfo();
  if (m_bitmap.empty() || !m_geometry.IsHeapCluster(cluster)) return true;
  const std::uint64_t bit = cluster - kFirstCluster;
  if (bit / 8 >= m_bitmap.size()) return true;
  return (m_bitmap[bit / 8] & (1u << (bit % 8))) == 0;
}

std::vector<std::uint32_t> Volume::ChainClusters(std::uint32_t first, std::uint64_t maxClusters) {
  std::vector<std::uint32_t> clusters;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t c = first; clusters.size() < maxClusters;) {
    // seen ends a chain that loops back: 5, 6, 7, 5 gives 5, 6, 7. What was collected before a
    // break is kept, whereas DataClusters gives up a chain that is not whole.
    if (!m_geometry.IsHeapCluster(c) || !seen.insert(c).second) break;
    clusters.push_back(c);
    const std::uint32_t next = FatEntry(c);
    if (next == kEndOfChain || next == kBadCluster || next < kFirstCluster) break;
    c = next;
  }
  return clusters;
}

std::vector<std::uint32_t> Volume::DataClusters(std::uint32_t first, std::uint64_t dataLength, bool noFatChain,
                                                bool inUse) {
  std::vector<std::uint32_t> clusters;
  const std::uint64_t clusterBytes = m_geometry.BytesPerCluster();
  const std::uint64_t end = UsableClusterEnd();
  // Rounded up, so 10000 bytes in 4096-byte clusters need 3. The cap stops a damaged length from
  // asking for more clusters than the volume has.
  const std::uint64_t count =
      std::min<std::uint64_t>((dataLength + clusterBytes - 1) / clusterBytes, m_geometry.clusterCount);
  if (count == 0 || first < kFirstCluster || first >= end) return clusters;
  if (noFatChain) {
    for (std::uint64_t c = first; c < end && clusters.size() < count; ++c) clusters.push_back(static_cast<std::uint32_t>(c));
    return clusters;
  }
  // A chain still whole: count clusters linked to an end mark, free unless the entry is live.
  std::vector<std::uint32_t> chain;
  std::unordered_set<std::uint32_t> seen;
  bool whole = false;
  for (std::uint32_t c = first; chain.size() < count;) {
    // For a deleted entry, a cluster that is in use again may hold other data, so the whole chain
    // is given up.
    if (c >= end || !seen.insert(c).second || (!inUse && !ClusterFree(c))) break;
    chain.push_back(c);
    const std::uint32_t next = FatEntry(c);
    if (chain.size() == count) {
      // The end mark must come exactly at the expected length. For three clusters, 10, 11, 15 and
      // then the mark is whole; a link onward from 15 is not.
      whole = next == kEndOfChain;
      break;
    }
    // The end mark, the bad-cluster mark and 0 all lie outside the usable range, so this one test
    // catches a chain that stops too early.
    if (next < kFirstCluster || next >= end) break;
    c = next;
  }
  if (whole) return chain;
  // The chain is gone: the data runs on through the free clusters from the first one.
  clusters.push_back(first);
  // The first cluster was taken without asking the bitmap. If three are needed from 10 on and 11
  // is in use, the result is 10, 12, 13.
  for (std::uint64_t c = first + 1; c < end && clusters.size() < count; ++c) {
    if (ClusterFree(c)) clusters.push_back(static_cast<std::uint32_t>(c));
  }
  return clusters;
}

void Volume::ReadClusters(const std::vector<std::uint32_t>& clusters, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const std::size_t clusterBytes = static_cast<std::size_t>(m_geometry.BytesPerCluster());
  for (std::uint32_t c : clusters) {
    const std::size_t at = bytes.size();
    bytes.resize(at + clusterBytes);
    std::size_t got = 0;
    const std::int32_t rc = ReadBytes(m_geometry.ClusterByte(c), clusterBytes, bytes.data() + at, got);
    if (rc != kErrorSuccess || got != clusterBytes) {
      // Stopping, not skipping, keeps each position in bytes equal to its position in the data; a
      // gap would shift all that follows.
      bytes.resize(at + got);
      return;
    }
  }
}

bool Volume::LoadRootInfo() {
  // Set first: the bitmap's own clusters are found while there is none yet.
  m_rootInfoRead = true;
  m_bitmap.clear();
  m_label.clear();
  const std::uint64_t maxClusters = std::max<std::uint64_t>(1, kMaxDirectoryBytes / m_geometry.BytesPerCluster());
  std::vector<std::uint8_t> root;
  ReadClusters(ChainClusters(m_geometry.rootCluster, maxClusters), root);
  std::uint32_t bitmapCluster = 0;
  std::uint64_t bitmapBytes = 0;
  for (std::size_t at = 0; at + kEntryBytes <= root.size(); at += kEntryBytes) {
    LeReader e(std::span<const std::uint8_t>(root).subspan(at, kEntryBytes));
    const std::uint8_t type = e.U8(0);
    if (type == 0) break;
    // The bitmap of the active FAT (flags bit 0 names which one a bitmap belongs to).
    if (type == kTypeBitmap && (e.U8(1) & 1) == m_geometry.ActiveFat() && bitmapCluster == 0) {
      bitmapCluster = e.U32(20);
      bitmapBytes = e.U64(24);
    } else if (type == kTypeLabel && m_label.empty()) {
      m_label = VolumeLabelOf(e.bytes());
    }
  }
  const std::uint64_t needed = (static_cast<std::uint64_t>(m_geometry.clusterCount) + 7) / 8;
  if (bitmapCluster == 0 || bitmapBytes < needed) return false;
  std::vector<std::uint8_t> bitmap;
  ReadClusters(DataClusters(bitmapCluster, needed, false, true), bitmap);
  if (bitmap.size() < needed) return false;
  bitmap.resize(static_cast<std::size_t>(needed));
  m_bitmap = std::move(bitmap);
  return true;
}

}  // namespace palisade::exfat
