#include "imaging/image_copier.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/image_digest.h"
#include "imaging/image_paths.h"
#include "imaging/side_file.h"
#include "platform/aligned_memory.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "storage/drive_table.h"

namespace palisade {

namespace {

constexpr std::uint64_t kPieceBytes = kReadPieceBytes;
// O_DIRECT wants buffers aligned to the device's logical block size; 4 KiB covers every one in use.
constexpr std::size_t kDirectAlignment = 4096;
// The map is brought up to date on disk this often, so that a crash or a pulled cable costs at most
// this much re-reading.
constexpr std::uint64_t kMapSaveMs = 10000;
constexpr std::uint64_t kEstimateMs = 5000;

std::uint64_t SteadyMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Buffers the hasher may still be reading while the copy fills the next ones.
constexpr std::size_t kHashSlots = 4;

// Single sectors of a block device read past the page cache: the cache reads whole pages, so a
// buffered read of one good sector beside a bad one fails with it. O_DIRECT wants an aligned
// buffer, so the sector goes through one of its own; a read the device refuses without O_DIRECT's
// alignment goes through the buffered descriptor instead.
class DirectSectorSource final : public ByteSource {
 public:
  DirectSectorSource(FileHandle direct, ByteSource& buffered)
      : m_direct(std::move(direct)),
        m_buffered(buffered),
        m_bounce(static_cast<std::uint8_t*>(AlignedAlloc(kDirectAlignment, kBounceBytes))) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    if (m_bounce != nullptr && count <= kBounceBytes) {
      std::size_t n = 0;
      const std::int32_t rc = palisade::ReadAt(m_direct.Get(), m_bounce.get(), count, offset, n);
      if (rc == kErrorSuccess) {
        std::memcpy(buffer, m_bounce.get(), n);
        got = n;
        return kErrorSuccess;
      }
      // A read the device refuses for its alignment goes the buffered way.
      if (rc != kErrorInvalidParameter) return rc;
    }
    return m_buffered.ReadAt(offset, buffer, count, got);
  }
  std::int32_t Size(std::uint64_t& bytes) override { return m_buffered.Size(bytes); }

 private:
  static constexpr std::size_t kBounceBytes = 65536;
  FileHandle m_direct;
  ByteSource& m_buffered;
  std::unique_ptr<std::uint8_t, AlignedDeleter> m_bounce;
};

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads count bytes at offset, continuing short reads. 0; the source's code; 38 when the source
// ends before (the device shrank or went away).
std::int32_t ReadFully(ByteSource& source, std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                       std::size_t& got) {
  got = 0;
  while (got < count) {
    std::size_t n = 0;
    if (std::int32_t rc = source.ReadAt(offset + got, buffer + got, count - got, n); rc != kErrorSuccess) return rc;
    if (n == 0) return kErrorHandleEof;
    got += n;
  }
  return kErrorSuccess;
}

// One run of a copy: the map, the counters and the clock.
class CopyRun {
 public:
  CopyRun(ImageCopier& copier, ByteSource& source, ByteSource& sectorSource, std::uint64_t base,
          std::uint64_t total, const std::string& imagePath, void* user)
      : m_copier(copier),
        m_source(source),
        m_sectors(sectorSource),
        m_base(base),
        m_total(total),
        m_imagePath(imagePath),
        m_user(user),
        m_bps(copier.bytesPerSector) {}

  std::int32_t Run();
  // Progress to the caller after each piece (and while the image is read back for its digest).
  std::int32_t Report();

 private:
  std::uint64_t Now() const { return m_copier.clockMs != nullptr ? m_copier.clockMs() : SteadyMs(); }
  std::int32_t OpenImage();
  std::int32_t CopyPiece(std::uint64_t pos, std::size_t length);
  std::int32_t RetrySectors(std::uint64_t pos, std::size_t from, std::size_t length);
  std::int32_t SaveMap(bool finished);
  std::int32_t Finish(std::int32_t rc);

  ImageCopier& m_copier;
  ByteSource& m_source;
  ByteSource& m_sectors;
  const std::uint64_t m_base;   // byte offset of the source's first sector
  const std::uint64_t m_total;  // bytes to copy
  const std::string m_imagePath;
  void* const m_user;
  const std::uint32_t m_bps;

  RescueMap m_map;
  std::unique_ptr<BackgroundSha256> m_pipeline;  // the piece buffers, and the digest over them
  std::uint8_t* m_buffer = nullptr;              // the piece being copied
  bool m_hashing = false;  // every byte so far went to the digest, in order
  std::uint64_t m_hashedUpTo = 0;
  std::uint64_t m_pendingAtStart = 0;  // bytes not yet read when the run began
  std::uint64_t m_runBytes = 0;        // bytes of the source gone through in this run
  std::uint64_t m_badBytes = 0;
  std::uint64_t m_position = 0;
  std::uint64_t m_start = 0;
  std::uint64_t m_lastEstimate = 0;
  std::uint64_t m_lastSave = 0;
  std::int32_t m_secondsLeft = -1;
  std::vector<MapBlock> m_bad;  // the unreadable sectors of the piece being copied
};

std::int32_t CopyRun::OpenImage() {
  ImageCopyReport& report = m_copier.report;
  FileInfo imageStat;
  const bool imageExists = StatFollow(m_imagePath, imageStat) == kErrorSuccess;
  FileInfo mapStat;
  const bool mapExists = StatFollow(report.mapPath, mapStat) == kErrorSuccess;
  if (imageExists && imageStat.kind != FileKind::kRegular) {
    report.problem = m_imagePath + " is not a regular file; an image is written only to a file of its own";
    return kErrorAccessDenied;
  }
  FileInfo sourceStat;
  if (imageExists && m_source.Descriptor() != kNoHandle && StatHandle(m_source.Descriptor(), sourceStat) == kErrorSuccess &&
      sourceStat.id == imageStat.id) {
    report.problem = m_imagePath + " is the source itself";
    return kErrorAccessDenied;
  }

  OpenOptions options{.access = FileAccess::kReadWrite, .noFollow = true};
  bool fromMap = false;
  if (m_copier.replaceExisting) {
    options.create = true;
  } else if (imageExists && mapExists) {
    fromMap = true;
  } else if (imageExists) {
    report.problem = m_imagePath + " exists; replace it only when confirmed, or name its map to go on with it";
    return kErrorFileExists;
  } else {
    options.create = true;
    options.exclusive = true;
    fromMap = mapExists;  // a map without its image: what it calls read must be read again
  }

  if (fromMap) {
    std::string problem;
    if (std::int32_t rc = ReadRescueMap(report.mapPath, m_total, m_map, problem); rc != kErrorSuccess) {
      report.problem = report.mapPath + ": " + (problem.empty() ? SystemMessage(rc) : problem);
      return rc;
    }
    if (!imageExists) {
      const std::vector<MapBlock> blocks = m_map.Blocks();
      for (const MapBlock& block : blocks) {
        if (block.status == BlockStatus::kFinished) m_map.Mark(block.pos, block.size, BlockStatus::kNonTried);
      }
    }
    if (imageExists && imageStat.size > m_total) {
      report.problem = m_imagePath + " is larger than the source: it is the image of another disk or volume";
      return kErrorInvalidParameter;
    }
    report.resumed = true;
  } else {
    m_map = RescueMap(m_total);
  }

  if (const std::int32_t rc = OpenFile(m_imagePath, options, m_copier.imageHandle); rc != kErrorSuccess) {
    report.problem = m_imagePath + ": " + SystemMessage(rc);
    return rc;
  }
  const NativeHandle fd = m_copier.imageHandle.Get();
  FileInfo opened;
  if (StatHandle(fd, opened) != kErrorSuccess || opened.kind != FileKind::kRegular) {
    report.problem = m_imagePath + " is not a regular file; an image is written only to a file of its own";
    return kErrorAccessDenied;
  }
  if (LockExclusive(fd, false) != kErrorSuccess) {
    report.problem = "another copy is writing " + m_imagePath;
    return kErrorSharingViolation;
  }
  if (m_copier.replaceExisting) {
    if (const std::int32_t rc = SetFileSize(fd, 0); rc != kErrorSuccess) return rc;
    if (const std::int32_t rc = RemoveFile(report.mapPath); rc != kErrorSuccess && rc != kErrorFileNotFound) return rc;
  }
  // The digest of the image as it was no longer holds once this run writes to it.
  if (const std::int32_t rc = RemoveFile(report.digestPath); rc != kErrorSuccess && rc != kErrorFileNotFound) return rc;
  return kErrorSuccess;
}

std::int32_t CopyRun::RetrySectors(std::uint64_t pos, std::size_t from, std::size_t length) {
  std::uint8_t* buffer = m_buffer;
  // Sector boundaries count from the start of the source (m_base is a whole number of sectors);
  // a block of an edited or foreign map may start inside a sector, so the first step may be short.
  std::size_t offset = from - std::min<std::size_t>(from, static_cast<std::size_t>((pos + from) % m_bps));
  while (offset < length) {
    const std::size_t step = std::min<std::size_t>(length - offset, m_bps - (pos + offset) % m_bps);
    std::size_t got = 0;
    const std::int32_t rc = ReadFully(m_sectors, m_base + pos + offset, buffer + offset, step, got);
    if (rc == kErrorReadFault) {
      std::memset(buffer + offset, 0, step);
      if (!m_bad.empty() && m_bad.back().pos + m_bad.back().size == pos + offset) {
        m_bad.back().size += step;
      } else {
        m_bad.push_back(MapBlock{pos + offset, step, BlockStatus::kBadSector});
      }
    } else if (rc != kErrorSuccess) {
      return rc;
    }
    offset += step;
  }
  return kErrorSuccess;
}

std::int32_t CopyRun::CopyPiece(std::uint64_t pos, std::size_t length) {
  m_buffer = m_pipeline->Slot();
  std::uint8_t* buffer = m_buffer;
  m_bad.clear();
  std::size_t got = 0;
  std::int32_t rc = ReadFully(m_source, m_base + pos, buffer, length, got);
  if (rc == kErrorReadFault) rc = RetrySectors(pos, got, length);
  if (rc == kErrorHandleEof) m_copier.report.problem = "the source ended before its size: was it removed?";
  if (rc != kErrorSuccess) return rc;
  if (std::int32_t w = WriteAllAt(m_copier.imageHandle.Get(), buffer, length, pos); w != kErrorSuccess) {
    m_copier.report.problem = m_imagePath + ": " + SystemMessage(w);
    return w;
  }
  // Only bytes that are in the image are marked: the map never calls anything read that is not.
  const std::uint64_t badBefore = m_map.BytesWith(BlockStatus::kBadSector, pos, length);
  m_map.Mark(pos, length, BlockStatus::kFinished);
  for (const MapBlock& bad : m_bad) m_map.Mark(bad.pos, bad.size, BlockStatus::kBadSector);
  std::uint64_t badNow = 0;
  for (const MapBlock& bad : m_bad) badNow += bad.size;
  m_badBytes = m_badBytes - badBefore + badNow;
  if (m_hashing) {
    if (pos == m_hashedUpTo) {
      m_pipeline->Submit(length);
      m_hashedUpTo += length;
    } else {
      m_hashing = false;  // bytes of an earlier run lie between: read the image back at the end
    }
  }
  m_runBytes += length;
  m_copier.report.readBytes += length;
  return kErrorSuccess;
}

std::int32_t CopyRun::Report() {
  const std::uint64_t now = Now();
  if (now - m_lastEstimate >= kEstimateMs) {
    m_lastEstimate = now;
    std::uint64_t seconds = (now - m_start) / 1000;
    std::uint64_t speed = seconds == 0 ? 0 : m_runBytes / seconds;
    if (speed == 0) speed = 1;
    const std::uint64_t left = (m_pendingAtStart - std::min(m_runBytes, m_pendingAtStart)) / speed;
    m_secondsLeft = static_cast<std::int32_t>(std::min<std::uint64_t>(left, INT32_MAX));
  }
  if (now - m_lastSave >= kMapSaveMs) {
    m_lastSave = now;
    if (std::int32_t rc = SaveMap(m_map.AllTried()); rc != kErrorSuccess) return rc;
  }
  if (m_copier.callback == nullptr) return kErrorSuccess;
  const std::uint64_t done = m_total - m_pendingAtStart + std::min(m_runBytes, m_pendingAtStart);
  const std::int32_t percent = m_total == 0 ? 100 : static_cast<std::int32_t>(done * 100 / m_total);
  return m_copier.callback(m_user, percent, done / m_bps, m_total / m_bps, m_secondsLeft,
                           (m_badBytes + m_bps - 1) / m_bps);
}

std::int32_t CopyRun::SaveMap(bool finished) {
  // The image's bytes reach the disk before a map that calls them read.
  if (const std::int32_t rc = FlushData(m_copier.imageHandle.Get()); rc != kErrorSuccess) return rc;
  const std::string comment = "Image: " + m_imagePath + "\nPositions are byte offsets in the image.";
  return WriteRescueMap(m_copier.report.mapPath, m_map.Text(m_position, finished ? '+' : '?', comment));
}

std::int32_t CopyRun::Finish(std::int32_t rc) {
  ImageCopyReport& report = m_copier.report;
  if (m_copier.imageHandle.Valid()) {
    const bool finished = m_map.AllTried();
    if (std::int32_t saved = SaveMap(finished); saved != kErrorSuccess && rc == kErrorSuccess) {
      report.problem = report.mapPath + ": " + SystemMessage(saved);
      rc = saved;
    }
    if (rc == kErrorSuccess && finished && m_copier.writeDigest) {
      std::string hex;
      if (m_hashing && m_hashedUpTo == m_total) {
        hex = m_pipeline->FinishHex();
      } else {
        report.digestFromImage = true;
        // Read back at the end of the copy: progress stays at the end, and a stop still stops it.
        rc = DigestOfFile(
            m_imagePath, m_total, hex,
            [](void* user, std::uint64_t) -> std::int32_t { return static_cast<CopyRun*>(user)->Report(); }, this);
        if (rc != kErrorSuccess) report.problem = "reading the image back for its digest: " + SystemMessage(rc);
      }
      if (rc == kErrorSuccess && hex.empty()) rc = kErrorNotEnoughMemory;
      if (rc == kErrorSuccess) rc = ReplaceSideFile(report.digestPath, DigestLine(hex, BaseName(m_imagePath)));
      if (rc == kErrorSuccess) report.sha256 = hex;
    }
  }
  report.unreadableBytes = m_map.BytesWith(BlockStatus::kBadSector);
  report.unreadableSectors = (report.unreadableBytes + m_bps - 1) / m_bps;
  report.untriedBytes = m_total - m_map.BytesWith(BlockStatus::kFinished) - report.unreadableBytes;
  m_copier.imageHandle.Reset();
  return rc;
}

std::int32_t CopyRun::Run() {
  m_pipeline = std::make_unique<BackgroundSha256>(m_copier.writeDigest ? kHashSlots : 1,
                                                  std::max<std::size_t>(kPieceBytes, m_bps), kDirectAlignment);
  if (!m_pipeline->Ok()) return kErrorNotEnoughMemory;
  if (std::int32_t rc = OpenImage(); rc != kErrorSuccess) {
    m_copier.imageHandle.Reset();
    return rc;
  }
  m_copier.report.started = true;
  m_badBytes = m_map.BytesWith(BlockStatus::kBadSector);
  m_pendingAtStart = m_total - m_map.BytesWith(BlockStatus::kFinished);
  m_hashing = m_copier.writeDigest;
  m_start = m_lastEstimate = m_lastSave = Now();
  // A new map goes to disk at once, so that a stopped copy always leaves one.
  if (std::int32_t rc = SaveMap(false); rc != kErrorSuccess) {
    m_copier.report.problem = m_copier.report.mapPath + ": " + SystemMessage(rc);
    return Finish(rc);
  }

  MapBlock block;
  while (m_map.NextPending(m_position, block)) {
    const std::uint64_t end = block.pos + block.size;
    for (std::uint64_t pos = block.pos; pos < end;) {
      m_position = pos;
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, end - pos));
      if (std::int32_t rc = CopyPiece(pos, length); rc != kErrorSuccess) return Finish(rc);
      pos += length;
      m_position = pos;
      if (std::int32_t rc = Report(); rc != kErrorSuccess) return Finish(rc);
    }
  }
  m_position = m_total;
  return Finish(kErrorSuccess);
}

}  // namespace

std::string DefaultMapPath(const std::string& imagePath) { return imagePath + ".map"; }
std::string DigestPath(const std::string& imagePath) { return imagePath + ".sha256"; }

std::int32_t CopySourceToImage(ImageCopier& copier, ByteSource& source, ByteSource* sectorSource,
                               std::uint32_t sectorBytes, std::uint64_t firstSector, std::uint64_t sectorCount,
                               const std::string& imagePath, void* user) {
  copier.report = ImageCopyReport{};
  copier.report.mapPath = copier.mapPath.empty() ? DefaultMapPath(imagePath) : copier.mapPath;
  copier.report.digestPath = DigestPath(imagePath);
  if (sectorBytes == 0 || imagePath.empty()) return kErrorInvalidParameter;
  copier.bytesPerSector = sectorBytes;
  std::uint64_t sourceBytes = 0;
  if (std::int32_t rc = source.Size(sourceBytes); rc != kErrorSuccess) return rc;
  const std::uint64_t sourceSectors = sourceBytes / sectorBytes;
  if (firstSector > sourceSectors) {
    copier.report.problem = "the source has only " + std::to_string(sourceSectors) + " sectors";
    return kErrorInvalidParameter;
  }
  if (sectorCount == 0) sectorCount = sourceSectors - firstSector;
  if (sectorCount > sourceSectors - firstSector) {
    copier.report.problem = "sectors " + std::to_string(firstSector) + " to " +
                            std::to_string(firstSector + sectorCount - 1) + " pass the end of the source (" +
                            std::to_string(sourceSectors) + " sectors)";
    return kErrorInvalidParameter;
  }
  copier.firstSector = firstSector;
  copier.sectorCount = sectorCount;
  copier.report.totalBytes = sectorCount * sectorBytes;
  // A link is followed once, here, to the file it names (the destination was checked there); one
  // that leads nowhere is refused rather than made to create a file somewhere unchecked.
  std::string target = imagePath;
  FileInfo link;
  if (StatNoFollow(imagePath, link) == kErrorSuccess && link.kind == FileKind::kLink) {
    if (ResolvePath(imagePath, target) != kErrorSuccess) {
      copier.report.problem = imagePath + " is a link to a file that does not exist";
      return kErrorPathNotFound;
    }
  }
  // Before anything is opened for writing, and whatever the user confirmed.
  const std::string problem =
      CheckImagingPaths(source.Descriptor(), {target, copier.report.mapPath, copier.report.digestPath});
  if (!problem.empty()) {
    copier.report.problem = problem;
    return kErrorAccessDenied;
  }
  CopyRun run(copier, source, sectorSource != nullptr ? *sectorSource : source, firstSector * sectorBytes,
              copier.report.totalBytes, target, user);
  return run.Run();
}

std::int32_t CopyDeviceToImage(ImageCopier& copier, const std::string& sourcePath, std::uint64_t firstSector,
                               std::uint64_t sectorCount, const std::string& imagePath, void* user) {
  copier.report = ImageCopyReport{};
  // Read-only, whatever the copy does: nothing is ever written to the medium being recovered.
  FileHandle fd;
  if (const std::int32_t rc = OpenForReading(sourcePath, fd); rc != kErrorSuccess) {
    copier.report.problem = sourcePath + ": " + SystemMessage(rc);
    return rc;
  }
  DriveGeometry geometry;
  std::uint64_t length = 0;
  if (std::int32_t rc = DescribeOpenDrive(fd.Get(), geometry, length); rc != kErrorSuccess) {
    copier.report.problem = sourcePath + " is neither a block device nor a file";
    return rc;
  }
  FileInfo info;
  const bool blockDevice = StatHandle(fd.Get(), info) == kErrorSuccess && info.kind == FileKind::kBlockDevice;
  FileHandle direct;
  if (blockDevice) (void)OpenFile(sourcePath, {.unbuffered = true}, direct);
  FileByteSource source(std::move(fd), length);
  std::unique_ptr<DirectSectorSource> sectors;
  if (direct.Valid()) sectors = std::make_unique<DirectSectorSource>(std::move(direct), source);
  const std::int32_t rc = CopySourceToImage(copier, source, sectors.get(), geometry.bytesPerSector, firstSector,
                                            sectorCount, imagePath, user);
  return rc;
}

std::int32_t CopyDiskToImage(ImageCopier& copier, std::int32_t disk, std::uint64_t firstSector,
                             std::uint64_t sectorCount, const std::string& imagePath, void* user) {
  std::string path;
  if (std::int32_t rc = ResolveDrive(disk, path); rc != kErrorSuccess) {
    copier.report = ImageCopyReport{};
    copier.report.problem = "there is no drive " + std::to_string(disk);
    return rc;
  }
  return CopyDeviceToImage(copier, path, firstSector, sectorCount, imagePath, user);
}

}  // namespace palisade
