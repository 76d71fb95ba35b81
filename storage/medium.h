#pragma once
// One open medium: an image file, a drive, or any byte source, opened once read-only (one
// descriptor) with its sector size and length asked once. Everything that reads it shares it:
// the engines of a session (the combined engine's members too), the detection, the volume list
// and the checks of a source. While anyone holds a medium, opening the same file or device again
// in this process hands out the same medium instead of a second descriptor.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/udisks_open.h"
#include "storage/disk_reader.h"

namespace palisade {

class Medium {
 public:
  Medium(std::shared_ptr<ByteSource> source, std::string path, const DriveGeometry& geometry,
         std::uint64_t lengthBytes, bool blockDevice);

  [[nodiscard]] const std::shared_ptr<ByteSource>& Source() const { return m_source; }
  [[nodiscard]] NativeHandle Descriptor() const { return m_source->Descriptor(); }
  // The file or device it was opened from; "" for a source handed in.
  [[nodiscard]] const std::string& Path() const { return m_path; }
  // Sector size (the drive's own; 512 for image files), heads and sectors per track.
  [[nodiscard]] const DriveGeometry& Geometry() const { return m_geometry; }
  [[nodiscard]] std::uint32_t SectorBytes() const { return m_geometry.bytesPerSector; }
  [[nodiscard]] std::uint64_t LengthBytes() const { return m_length; }
  [[nodiscard]] bool IsBlockDevice() const { return m_blockDevice; }
  // Whole sectors of the drive's size; a drive that tells no length counts by its geometry.
  [[nodiscard]] std::uint64_t DriveSectors() const;
  // The first bytes of the volume at firstByte, as `read` gives them (with its code): read once
  // per start while the medium lives, however many readers look at them (the detection of the
  // source, of the fast engine, of the combined engine's own fast engine). A failed read is not
  // kept, and a block device's head is read each time (its reader may hold another card by then).
  [[nodiscard]] std::int32_t HeadAt(std::uint64_t firstByte,
                                    const std::function<std::int32_t(std::vector<std::uint8_t>&)>& read,
                                    std::vector<std::uint8_t>& bytes) const;

 private:
  std::shared_ptr<ByteSource> m_source;
  std::string m_path;
  DriveGeometry m_geometry;
  std::uint64_t m_length = 0;
  bool m_blockDevice = false;
  mutable std::mutex m_headLock;
  mutable std::map<std::uint64_t, std::vector<std::uint8_t>> m_heads;
};

// Where a volume lies on a medium, in the sectors it is addressed in: an image file counts
// 512-byte sectors from its start, a drive its own sectors.
struct MediumWindow {
  std::shared_ptr<const Medium> medium;
  std::int32_t drive = -1;  // the drive's number; -1 for an image file or a byte source
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::uint32_t sectorBytes = kImageSectorBytes;
  std::string path;  // an image file as its caller named it (saved scans are found by it); else ""

  [[nodiscard]] bool IsImage() const { return drive < 0; }
};

// Whether an open may share the medium this process holds for the file already.
enum class MediumOpen {
  kShared,  // the held one, while it still is what the file or device holds
  kFresh,   // a new descriptor, held from now on (a session starts: it reads nothing an older one
            // opened, perhaps before the card in the reader was changed)
};
// An image file or block device read-only (a FIFO, socket, character device or folder is refused).
// 0 or the open's code.
[[nodiscard]] std::int32_t OpenMediumFile(const std::string& path, std::shared_ptr<const Medium>& medium,
                                          UdisksPrompt prompt = UdisksPrompt::kAllowed,
                                          MediumOpen open = MediumOpen::kShared);
// Drive `drive` of the drive table; 2 when there is no such drive.
[[nodiscard]] std::int32_t OpenDriveMedium(std::int32_t drive, std::shared_ptr<const Medium>& medium);
// Any source (tests, fuzzers, benchmarks); never shared by path. 87 for none or no size.
[[nodiscard]] std::int32_t MediumOfSource(std::unique_ptr<ByteSource> source, std::shared_ptr<const Medium>& medium,
                                          std::uint32_t sectorBytes = kImageSectorBytes);

// The whole medium read as an image: 512-byte sectors from its start; path names it (the path it
// was opened from when left out).
[[nodiscard]] MediumWindow ImageWindow(std::shared_ptr<const Medium> medium, std::string path = {});
// The volume of sectorCount sectors from firstSector of a drive, in the drive's own sectors.
[[nodiscard]] MediumWindow DriveWindow(std::shared_ptr<const Medium> medium, std::int32_t drive,
                                       std::uint64_t firstSector, std::uint64_t sectorCount);

// Makes reader read the window's medium (shared, not reopened); its total counts the window's
// sectors from the medium's start. 87 without a medium.
[[nodiscard]] std::int32_t AttachReader(DiskReader& reader, const MediumWindow& window);

// Media opened from a file or device since the process started (for tests and the benchmark that
// prove a session opens its medium once).
[[nodiscard]] std::uint64_t MediumOpenCount();

}  // namespace palisade
