#include "engine/fat/fat_window.h"

#include <algorithm>
#include <new>

#include "platform/byte_order.h"
#include "platform/error_codes.h"

namespace palisade::fat {

namespace {

// Byte offset of cluster c's entry from the FAT start, and how many bytes it spans.
std::uint64_t EntryOffset(int fatBits, std::uint32_t cluster) {
  if (fatBits == 32) return static_cast<std::uint64_t>(cluster) * 4;
  if (fatBits == 16) return static_cast<std::uint64_t>(cluster) * 2;
  return static_cast<std::uint64_t>(cluster) + cluster / 2;  // 12 bits: 1.5 bytes per entry
}

std::uint32_t EntryWidth(int fatBits) { return fatBits == 32 ? 4 : 2; }

}  // namespace

std::int32_t FatWindow::Open(DiskReader& reader, const FatGeometry& geometry, std::uint32_t capacityBytes) {
  m_reader = &reader;
  m_geometry = geometry;
  m_buffer.clear();
  m_loadedBytes = 0;
  m_windowStart = 0;
  // No larger than the FAT, nor than what the medium holds from the FAT start: a small volume gets
  // a small window.
  const std::uint64_t onMedium = reader.totalSectors > geometry.fatStart ? reader.totalSectors - geometry.fatStart : 1;
  const std::uint64_t fatSectors = geometry.sectorsPerFat != 0 ? geometry.sectorsPerFat : onMedium;
  const std::uint32_t sectors = static_cast<std::uint32_t>(
      std::min({static_cast<std::uint64_t>(capacityBytes / geometry.bytesPerSector), onMedium, fatSectors}));
  if (sectors == 0) return kErrorInvalidParameter;
  try {
    m_buffer.resize(static_cast<std::size_t>(sectors) * geometry.bytesPerSector);
  } catch (const std::bad_alloc&) {
    m_buffer.clear();
    return kErrorNotEnoughMemory;
  }
  return kErrorSuccess;
}

std::int32_t FatWindow::Load(std::uint64_t firstFatSector) {
  m_loadedBytes = 0;
  ++m_loads;
  const std::uint32_t bps = m_geometry.bytesPerSector;
  const std::uint64_t first = m_geometry.fatStart + firstFatSector;
  const std::uint64_t total = m_reader->totalSectors;
  if (first >= total) return kErrorReadFault;
  // As many whole sectors as the medium holds from there, at most the buffer.
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_buffer.size() / bps, total - first));
  std::uint32_t got = 0;
  const std::int32_t rc = ReadSectors(*m_reader, first, count, bps, m_buffer.data(), got);
  if (got == 0) return rc == kErrorSuccess || rc == kErrorReadFault ? kErrorReadFault : rc;
  if (rc != kErrorSuccess && rc != kErrorReadFault) return rc;
  m_windowStart = firstFatSector;
  m_loadedBytes = static_cast<std::uint64_t>(got) * bps;
  return kErrorSuccess;
}

std::int32_t FatWindow::Lookup(std::uint32_t cluster, std::uint32_t& value) {
  if (m_buffer.empty()) {
    value = cluster + 1;
    return kErrorSuccess;
  }
  const std::uint32_t bps = m_geometry.bytesPerSector;
  const std::uint64_t offset = EntryOffset(m_geometry.fatBits, cluster);
  const std::uint32_t width = EntryWidth(m_geometry.fatBits);
  const std::uint64_t windowByte = m_windowStart * bps;
  if (offset < windowByte || offset + width > windowByte + m_loadedBytes) {
    // A window that holds the whole FAT starts at the FAT's start, else at the entry's sector.
    const std::uint64_t first = offset + width <= m_buffer.size() ? 0 : offset / bps;
    if (std::int32_t rc = Load(first); rc != kErrorSuccess) return rc;
    // A FAT12 entry may straddle the last sector the medium holds.
    if (offset + width > m_windowStart * bps + m_loadedBytes) return kErrorReadFault;
  }
  const std::uint8_t* p = m_buffer.data() + (offset - m_windowStart * bps);
  switch (m_geometry.fatBits) {
    case 32: value = LoadLe32(p) & 0x0FFFFFFFu; break;  // the top four bits are reserved
    case 16: value = LoadLe16(p); break;
    default: {
      const std::uint32_t pair = LoadLe16(p);
      value = (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
      break;
    }
  }
  return kErrorSuccess;
}

bool FatWindow::IsEndMark(std::uint32_t value) const {
  switch (m_geometry.fatBits) {
    case 32: return (value & 0x0FFFFFFFu) >= 0x0FFFFFF8u;
    case 16: return value >= 0xFFF8u;
    default: return value >= 0xFF8u;
  }
}

std::uint32_t FatWindow::NextCluster(std::uint32_t cluster) {
  std::uint32_t value = 0;
  if (Lookup(cluster, value) != kErrorSuccess) value = 0;
  if (value != 0) return IsEndMark(value) ? 0 : value;
  // Free: deletion cleared the chain, so take the data as running on into the next cluster while
  // that one is free too.
  std::uint32_t following = 0;
  if (Lookup(cluster + 1, following) != kErrorSuccess) following = 0;
  return following == 0 ? cluster + 1 : 0;
}

}  // namespace palisade::fat
