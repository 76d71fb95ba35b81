/*
 * Notes where an ext volume lies and attaches a reader to its drive; for an image only the volume
 * id is kept.
 */
#include "engine/fast_ext_recovery.h"

namespace palisade {

std::int32_t CFastExtRecovery::Open(const MediumWindow& window, std::uint16_t volumeId) {
  m_volumeId = volumeId;
  if (window.IsImage()) return kErrorSuccess;
  m_drive = window.drive;
  m_firstSector = window.firstSector;
  m_sectorCount = window.sectorCount;
  return AttachReader(m_reader, window);
}

}  // namespace palisade
