#include "engine/fat/own_fat_table.h"

#include <algorithm>

#include "engine/fat/pro_fat_layout.h"
#include "platform/error_codes.h"

namespace palisade::fat {

void OwnFatTable::Reset(DiskReader& reader, std::uint64_t volumeStart, std::uint32_t bytesPerSector) {
  *this = OwnFatTable{};
  m_reader = &reader;
  m_volumeStart = volumeStart;
  m_bytesPerSector = std::max<std::uint32_t>(1, bytesPerSector);
}

bool OwnFatTable::Load() {
  if (m_tried) return m_loaded;
  m_tried = true;
  if (m_reader == nullptr || !m_reader->IsOpen() || m_volumeStart >= m_reader->totalSectors) return false;
  const std::uint32_t count =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kBootSectorBytes) / m_bytesPerSector);
  std::vector<std::uint8_t> boot(static_cast<std::size_t>(count) * m_bytesPerSector);
  std::uint32_t got = 0;
  if (ReadSectors(*m_reader, m_volumeStart, count, m_bytesPerSector, boot.data(), got) != kErrorSuccess || got == 0) {
    return false;
  }
  boot.resize(static_cast<std::size_t>(got) * m_bytesPerSector);
  std::uint32_t rootCluster = 0;
  if (!LayoutFromBootSector(boot, m_volumeStart, rootCluster).has_value()) return false;
  if (ReadFatGeometry(boot, m_volumeStart, m_geometry) != kErrorSuccess) return false;
  // The table is read in the boot sector's sectors; a reader of another unit has no place for it.
  if (m_geometry.bytesPerSector != m_bytesPerSector) return false;
  if (m_window.Open(*m_reader, m_geometry) != kErrorSuccess) return false;
  m_clusterEnd = m_geometry.UsableClusterEnd(m_reader->totalSectors - m_volumeStart);
  m_loaded = m_clusterEnd > 2;
  return m_loaded;
}

std::optional<std::vector<PlaceRange>> OwnFatTable::FreedChain(const FoundFileRecord& record) {
  if (record.ownKey < 2 || record.bytesPerCluster == 0 || !Load()) return std::nullopt;
  if (record.volumeStart != m_volumeStart || record.firstDataSector != m_geometry.firstDataSector ||
      record.bytesPerCluster != m_geometry.BytesPerCluster() || record.ownKey >= m_clusterEnd) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  if (m_window.Lookup(record.ownKey, value) != kErrorSuccess || value != 0) return std::nullopt;
  if (!m_free.IsBuilt()) {
    m_free.Build(2, m_clusterEnd, [this](std::uint64_t c) {
      std::uint32_t v = 0;
      return m_window.Lookup(static_cast<std::uint32_t>(c), v) != kErrorSuccess || v == 0;
    });
  }
  return m_free.Take(record.ownKey, (record.size + record.bytesPerCluster - 1) / record.bytesPerCluster);
}

}  // namespace palisade::fat
