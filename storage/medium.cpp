#include "storage/medium.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/drive_table.h"

namespace palisade {

namespace {

std::atomic<std::uint64_t> g_opens{0};

// The media held now, by the file they were opened from (its FileId: another spelling of the
// path finds the same medium, a file written anew under the same name does not).
std::mutex g_heldLock;
using HeldKey = std::pair<std::uint64_t, std::uint64_t>;
std::map<HeldKey, std::weak_ptr<const Medium>>& Held() {
  static std::map<HeldKey, std::weak_ptr<const Medium>> held;
  return held;
}

HeldKey KeyOf(const FileInfo& info) { return {info.id.volume, info.id.file}; }

// Sources are image files and block devices only. The open does not wait (a FIFO with no writer
// would block it forever); what is neither is refused before any read. A block device the user may
// not read is asked of udisks2 (polkit may ask for a password).
std::int32_t OpenReadOnly(const std::string& path, UdisksPrompt prompt, FileHandle& fd, FileInfo& info) {
  if (const std::int32_t code = OpenFile(path, {.nonBlocking = true}, fd); code != kErrorSuccess) {
    if (code != kErrorAccessDenied || OpenSourceReadOnly(path, prompt, fd) != kErrorSuccess) return code;
  }
  std::int32_t rc = StatHandle(fd.Get(), info);
  if (rc == kErrorSuccess && info.kind == FileKind::kFolder) rc = kErrorAccessDenied;
  else if (rc == kErrorSuccess && info.kind != FileKind::kRegular && info.kind != FileKind::kBlockDevice) {
    rc = kErrorBadFileType;
  }
#ifndef _WIN32
  // Reads from here on wait for the device as usual.
  const int flags = rc == kErrorSuccess ? ::fcntl(fd.Get(), F_GETFL) : -1;
  if (rc == kErrorSuccess && (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)) rc = LastErrorCode();
#endif
  if (rc != kErrorSuccess) fd.Reset();
  return rc;
}

}  // namespace

Medium::Medium(std::shared_ptr<ByteSource> source, std::string path, const DriveGeometry& geometry,
               std::uint64_t lengthBytes, bool blockDevice)
    : m_source(std::move(source)), m_path(std::move(path)), m_geometry(geometry), m_length(lengthBytes),
      m_blockDevice(blockDevice) {
  if (m_geometry.bytesPerSector == 0) m_geometry.bytesPerSector = kDefaultSectorBytes;
}

std::uint64_t Medium::DriveSectors() const {
  if (m_length != 0) return m_length / m_geometry.bytesPerSector;
  return m_geometry.cylinders * m_geometry.tracksPerCylinder * m_geometry.sectorsPerTrack;
}

std::int32_t Medium::HeadAt(std::uint64_t firstByte,
                           const std::function<std::int32_t(std::vector<std::uint8_t>&)>& read,
                           std::vector<std::uint8_t>& bytes) const {
  // A reader may get another card of the same size at any time: a drive's head is read each time.
  if (m_blockDevice) return read(bytes);
  std::lock_guard<std::mutex> lock(m_headLock);
  if (const auto found = m_heads.find(firstByte); found != m_heads.end()) {
    bytes = found->second;
    return kErrorSuccess;
  }
  const std::int32_t rc = read(bytes);
  // A read that failed is tried again by the next reader: a card may answer then.
  if (rc == kErrorSuccess) m_heads.emplace(firstByte, bytes);
  return rc;
}

namespace {

// Whether a held medium still is what its file or device holds now: an image written to in place
// or a reader with another card in it is opened afresh.
bool StillTheSame(const Medium& medium, const FileInfo& named) {
  if (!medium.IsBlockDevice()) return named.size == medium.LengthBytes();
  DriveGeometry geometry;
  std::uint64_t length = 0;
  return DescribeOpenDrive(medium.Descriptor(), geometry, length) == kErrorSuccess &&
         length == medium.LengthBytes() && geometry.bytesPerSector == medium.SectorBytes();
}

}  // namespace

std::int32_t OpenMediumFile(const std::string& path, std::shared_ptr<const Medium>& medium, UdisksPrompt prompt,
                            MediumOpen open) {
  medium.reset();
  std::lock_guard<std::mutex> lock(g_heldLock);
  FileInfo named;
  if (open == MediumOpen::kShared && StatFollow(path, named) == kErrorSuccess) {
    const auto held = Held().find(KeyOf(named));
    if (held != Held().end()) {
      medium = held->second.lock();
      if (medium != nullptr && StillTheSame(*medium, named)) return kErrorSuccess;
      medium.reset();
      Held().erase(held);
    }
  }
  FileHandle fd;
  FileInfo info;
  if (std::int32_t rc = OpenReadOnly(path, prompt, fd, info); rc != kErrorSuccess) return rc;
  g_opens.fetch_add(1, std::memory_order_relaxed);
  DriveGeometry geometry;
  std::uint64_t length = 0;
  if (std::int32_t rc = DescribeOpenDrive(fd.Get(), geometry, length); rc != kErrorSuccess) return rc;
  auto source = std::make_shared<FileByteSource>(std::move(fd), length);
  auto opened = std::make_shared<const Medium>(std::move(source), path, geometry, length,
                                              info.kind == FileKind::kBlockDevice);
  Held()[KeyOf(info)] = opened;
  medium = std::move(opened);
  return kErrorSuccess;
}

std::int32_t OpenDriveMedium(std::int32_t drive, std::shared_ptr<const Medium>& medium) {
  medium.reset();
  std::string path;
  if (std::int32_t rc = ResolveDrive(drive, path); rc != kErrorSuccess) return rc;
  return OpenMediumFile(path, medium);
}

std::int32_t MediumOfSource(std::unique_ptr<ByteSource> source, std::shared_ptr<const Medium>& medium,
                            std::uint32_t sectorBytes) {
  medium.reset();
  if (source == nullptr || sectorBytes == 0) return kErrorInvalidParameter;
  std::uint64_t length = 0;
  if (std::int32_t rc = source->Size(length); rc != kErrorSuccess) return rc;
  DriveGeometry geometry;
  geometry.bytesPerSector = sectorBytes;
  medium = std::make_shared<const Medium>(std::shared_ptr<ByteSource>(std::move(source)), std::string(), geometry,
                                          length, false);
  return kErrorSuccess;
}

MediumWindow ImageWindow(std::shared_ptr<const Medium> medium, std::string path) {
  MediumWindow window;
  if (medium != nullptr) window.sectorCount = medium->LengthBytes() / kImageSectorBytes;
  window.path = !path.empty() || medium == nullptr ? std::move(path) : medium->Path();
  window.medium = std::move(medium);
  return window;
}

MediumWindow DriveWindow(std::shared_ptr<const Medium> medium, std::int32_t drive, std::uint64_t firstSector,
                         std::uint64_t sectorCount) {
  MediumWindow window;
  window.drive = drive;
  window.firstSector = firstSector;
  window.sectorCount = sectorCount;
  if (medium != nullptr) window.sectorBytes = medium->SectorBytes();
  window.medium = std::move(medium);
  return window;
}

std::int32_t AttachReader(DiskReader& reader, const MediumWindow& window) {
  CloseReader(reader);
  if (window.medium == nullptr || window.sectorBytes == 0) return kErrorInvalidParameter;
  reader.handle = window.medium->Source();
  reader.medium = window.medium;
  reader.totalSectors = window.IsImage() ? window.medium->LengthBytes() / window.sectorBytes
                                         : window.medium->DriveSectors();
  return kErrorSuccess;
}

std::uint64_t MediumOpenCount() { return g_opens.load(std::memory_order_relaxed); }

}  // namespace palisade
