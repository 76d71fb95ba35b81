/*
 * Keeps the volume's numbers and searches nothing; opening an image ignores the path and succeeds,
 * while opening a disk returns the result of opening the physical drive.
 */
#include "engine/fast_ext_recovery.h"

namespace palisade {

std::int32_t CFastExtRecovery::OpenImage(const std::string&, std::uint16_t volumeId) {
  m_volumeId = volumeId;
  return kErrorSuccess;
}

std::int32_t CFastExtRecovery::OpenDisk(std::int32_t drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                                        std::uint16_t volumeId) {
  m_volumeId = volumeId;
  m_drive = drive;
  m_firstSector = firstSector;
  m_sectorCount = sectorCount;
  return OpenPhysicalDrive(m_reader, drive);
}

}  // namespace palisade
