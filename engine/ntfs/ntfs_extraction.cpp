#include "engine/ntfs/ntfs_extraction.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "engine/file_category.h"
#include "engine/ntfs/lznt1.h"
#include "engine/recovery_destination.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace palisade::ntfs {

namespace {

// A recovered folder made or merged with one already there, never through a link.
std::int32_t EnsureFolder(const std::string& path) {
  UniqueFd folder;
  return OpenRecoveryFolder(path, folder);
}

// "/" characters of a folder path, its last character not counted.
std::int32_t SeparatorCount(const std::string& path) {
  if (path.empty()) return 0;
  return static_cast<std::int32_t>(std::count(path.begin(), path.end() - 1, '/'));
}

std::int32_t Percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(100, done * 100 / total));
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

std::int32_t CNtfsExtractor::ReportCopy(std::int32_t percent, std::int32_t error, const std::string& destination) {
  return m_copyProgress != nullptr ? m_copyProgress(m_user, percent, 100, error, destination) : 0;
}

std::int32_t CNtfsExtractor::ReadData(const FoundFileRecord& entry, std::uint64_t limit, const DataSink& sink,
                                      bool& resident) {
  resident = false;
  std::vector<std::uint8_t> value;
  std::int32_t rc = m_lookups.readResidentData(entry, value);
  if (rc == kErrorSuccess) {
    resident = true;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(limit, value.size()));
    return sink(std::span<const std::uint8_t>(value).first(take), 0);
  }
  if (rc != kDataNotResident) return rc;

  DataStream stream;
  if (rc = m_lookups.findDataStream(entry, stream); rc != kErrorSuccess) return rc;
  const std::vector<DataRun>& runs = stream.runs;
  if (limit == 0) return kErrorSuccess;
  // Data that no run holds (a run list too long to decode, say) is missing, not empty.
  if (runs.empty()) return kAttributeNotFound;
  const std::uint64_t bytesPerSector = m_lookups.bytesPerSector;
  // A size no medium could hold (a damaged record) is copied as far as the medium goes, and no
  // further: sparse runs would otherwise write zeros without end.
  if (m_lookups.reader == nullptr) return kErrorInvalidHandle;
  const std::uint64_t wanted = limit;
  limit = std::min(limit, m_lookups.reader->totalSectors * bytesPerSector);
  const std::uint64_t bytesPerCluster = entry.bytesPerCluster;
  if (bytesPerCluster > kMaxClusterBytes) return kErrorWriteFault;
  if (bytesPerSector == 0 || bytesPerCluster == 0 || bytesPerCluster % bytesPerSector != 0) {
    return kErrorInvalidParameter;
  }
  // Bytes past the initialized length were never written: they read as zeros.
  const std::uint64_t initialized = stream.sizesKnown ? stream.initializedSize : ~std::uint64_t{0};
  if (stream.clustersPerUnit != 0) return ReadCompressed(entry, stream, limit, wanted, sink);
  m_buffer.resize(kCopyPieceBytes);
  std::uint64_t delivered = 0;
  std::int64_t cluster = 0;
  for (const DataRun& run : runs) {
    cluster += run.lcnDelta;
    std::uint64_t runBytes = run.length * bytesPerCluster;
    std::uint64_t sectorsTaken = 0;
    // Runs beyond the file's end hold nothing of it: the copy stops once the size is delivered.
    while (runBytes != 0 && delivered < limit) {
      const std::uint64_t pieceBytes = std::min<std::uint64_t>(runBytes, kCopyPieceBytes) / bytesPerSector * bytesPerSector;
      if (pieceBytes == 0) break;
      std::uint64_t got = pieceBytes;
      if (run.sparse) {
        std::fill_n(m_buffer.begin(), pieceBytes, std::uint8_t{0});
      } else {
        if (cluster < 0) return kErrorInvalidParameter;
        const std::uint64_t sector = static_cast<std::uint64_t>(cluster) * bytesPerCluster / bytesPerSector +
                                     entry.volumeStart + sectorsTaken;
        // The medium ends where it ends: what lies before its end is still copied.
        const std::uint64_t total = m_lookups.reader->totalSectors;
        const std::uint64_t onMedium = sector < total ? total - sector : 0;
        if (onMedium == 0) return kErrorReadFault;
        std::uint32_t sectorsRead = 0;
        rc = ReadSectors(*m_lookups.reader, sector,
                         static_cast<std::uint32_t>(std::min(pieceBytes / bytesPerSector, onMedium)),
                         static_cast<std::uint32_t>(bytesPerSector), m_buffer.data(), sectorsRead);
        if (sectorsRead == 0) return rc != kErrorSuccess ? rc : kErrorReadFault;
        if (rc != kErrorSuccess) return rc;
        got = sectorsRead * bytesPerSector;
      }
      const std::uint64_t use = std::min(got, limit - delivered);
      if (delivered + use > initialized) {
        const std::uint64_t from = initialized > delivered ? initialized - delivered : 0;
        std::fill(m_buffer.begin() + static_cast<std::ptrdiff_t>(from),
                  m_buffer.begin() + static_cast<std::ptrdiff_t>(use), std::uint8_t{0});
      }
      if (rc = sink(std::span<const std::uint8_t>(m_buffer.data(), use), delivered); rc != 0) return rc;
      delivered += use;
      sectorsTaken += got / bytesPerSector;
      runBytes -= got;
    }
    if (delivered >= limit) break;
  }
  // Runs that end before the recorded size leave a short copy: say so rather than succeed.
  return delivered < wanted ? kErrorReadFault : kErrorSuccess;
}

std::int32_t CNtfsExtractor::ReadCompressed(const FoundFileRecord& entry, const DataStream& stream,
                                           std::uint64_t limit, std::uint64_t wanted, const DataSink& sink) {
  const std::uint64_t bytesPerSector = m_lookups.bytesPerSector;
  const std::uint64_t bytesPerCluster = entry.bytesPerCluster;
  const std::uint64_t total = m_lookups.reader->totalSectors;
  const std::vector<CompressionUnit> units =
      DescribeUnits(stream.runs, stream.clustersPerUnit, (limit + bytesPerCluster - 1) / bytesPerCluster);
  const ClusterReader read = [&](std::uint64_t lcn, std::uint64_t count, std::uint8_t* out) {
    const std::uint64_t sector = lcn * bytesPerCluster / bytesPerSector + entry.volumeStart;
    const std::uint64_t sectors = count * bytesPerCluster / bytesPerSector;
    if (sector >= total || sectors > total - sector) return kErrorReadFault;
    std::uint32_t got = 0;
    const std::int32_t rc = ReadSectors(*m_lookups.reader, sector, static_cast<std::uint32_t>(sectors),
                                        static_cast<std::uint32_t>(bytesPerSector), out, got);
    if (rc != kErrorSuccess) return rc;
    return got == sectors ? kErrorSuccess : kErrorReadFault;
  };
  CompressedReadReport report;
  const std::int32_t rc = ReadCompressedStream(units, bytesPerCluster, limit, stream.initializedSize, read, sink, report);
  if (rc != kErrorSuccess) return rc;
  return limit < wanted ? kErrorReadFault : kErrorSuccess;
}

std::int32_t CNtfsExtractor::ByteRuns(const FoundFileRecord& entry, std::vector<ByteRun>& out) {
  out.clear();
  if (entry.IsFolder()) return kErrorInvalidParameter;
  std::vector<std::uint8_t> value;
  std::int32_t rc = m_lookups.readResidentData(entry, value);
  // Data kept inside the record has no clusters of its own.
  if (rc == kErrorSuccess) return kErrorSuccess;
  if (rc != kDataNotResident) return rc;
  DataStream stream;
  if (rc = m_lookups.findDataStream(entry, stream); rc != kErrorSuccess) return rc;
  const std::vector<DataRun>& runs = stream.runs;
  if (entry.size == 0) return kErrorSuccess;
  // Compressed clusters hold the file's bytes only once decoded: they are no plain runs.
  if (stream.clustersPerUnit != 0) return kErrorNotSupported;
  if (runs.empty()) return kAttributeNotFound;
  if (m_lookups.reader == nullptr) return kErrorInvalidHandle;
  const std::uint64_t bytesPerSector = m_lookups.bytesPerSector;
  const std::uint64_t bytesPerCluster = entry.bytesPerCluster;
  if (bytesPerCluster > kMaxClusterBytes) return kErrorWriteFault;
  if (bytesPerSector == 0 || bytesPerCluster == 0 || bytesPerCluster % bytesPerSector != 0) {
    return kErrorInvalidParameter;
  }
  // As ReadData: no further than the size, nor than the medium goes.
  const std::uint64_t mediumBytes = m_lookups.reader->totalSectors * bytesPerSector;
  const std::uint64_t limit = std::min(entry.size, mediumBytes);
  std::uint64_t done = 0;
  std::int64_t cluster = 0;
  for (const DataRun& run : runs) {
    if (done >= limit) break;
    cluster += run.lcnDelta;
    std::uint64_t length = std::min(run.length * bytesPerCluster, limit - done);
    // A sparse run reads as zeros: part of the file, but nowhere on the medium.
    if (!run.sparse) {
      if (cluster < 0) return kErrorInvalidParameter;
      const std::uint64_t at = static_cast<std::uint64_t>(cluster) * bytesPerCluster + entry.volumeStart * bytesPerSector;
      length = std::min(length, at < mediumBytes ? mediumBytes - at : 0);
      if (length == 0) break;
      AppendByteRun(out, done, at, length);
    }
    done += length;
  }
  return kErrorSuccess;
}

std::int32_t CNtfsExtractor::CopyFoundFile(const FoundFileRecord& entry, const std::string& destination) {
  if (entry.IsFolder()) {
    if (const std::int32_t rc = EnsureFolder(destination); rc != kErrorSuccess) {
      (void)ReportCopy(100, rc, destination);
      return rc;
    }
    m_folderQueue.push_back({entry, destination});
    return kErrorSuccess;
  }
  bool resident = false;
  RecoveredFile out;
  std::int32_t result = out.Create(destination);
  const std::string& path = result == kErrorSuccess ? out.Path() : destination;
  if (result == kErrorSuccess) {
    result = ReadData(entry, entry.size, [&](std::span<const std::uint8_t> piece, std::uint64_t before) {
      if (std::int32_t rc = WriteAll(out.Fd(), piece.data(), piece.size()); rc != kErrorSuccess) return rc;
      return resident ? 0 : ReportCopy(Percent(before + piece.size(), entry.size), 0, path);
    }, resident);
    if (result == kErrorSuccess) result = out.Close();
    // A stopped copy or a full destination leaves no half-written file behind.
    if (result == ScanCancelled || result == kErrorDiskFull) out.Remove();
  }
  if (result > 0 || resident) {
    const std::int32_t rc = ReportCopy(100, result, path);
    if (result == kErrorSuccess && rc != 0) result = rc;
  }
  return result;
}

std::int32_t CNtfsExtractor::Recover(const FoundFileRecord* entry, const std::string& destination,
                                     std::int32_t baseDepth) {
  if (entry == nullptr || destination.empty()) return kErrorInvalidParameter;
  if (!entry->IsFolder()) return CopyFoundFile(*entry, destination);
  if (std::int32_t rc = EnsureFolder(destination); rc != kErrorSuccess) return rc;
  m_folderQueue.clear();
  m_folderQueue.push_back({*entry, destination});
  m_currentFolder = destination;
  std::int32_t result = kErrorSuccess;
  std::vector<FoundFileRecord> children;
  std::unordered_set<std::uint32_t> copiedFolders;
  while (!m_folderQueue.empty()) {
    const FolderItem item = std::move(m_folderQueue.front());
    m_folderQueue.pop_front();
    // A damaged volume may file a folder inside itself; each is copied once.
    if (!copiedFolders.insert(item.record.ownKey).second) continue;
    m_currentFolder = item.folder;
    const std::int32_t depth = SeparatorCount(m_currentFolder) - baseDepth;
    children.clear();
    result = m_lookups.listFolder(&item.record, depth, children);
    if (result != kErrorSuccess) continue;
    for (const FoundFileRecord& child : children) {
      // Two deleted files of one name in one folder both come back: the later one gets "(1)".
      result = CopyFoundFile(child, WithSeparator(m_currentFolder) + SafeFileName(child.Name()));
      if (result == ScanCancelled) {
        m_folderQueue.clear();
        return ScanCancelled;
      }
    }
  }
  return result;
}

std::int32_t CNtfsExtractor::Extract(const FoundFileRecord* entry, std::string& path, std::uint8_t* memory,
                                     std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  auto report = [&](std::int32_t percent, std::int32_t error) {
    return progress != nullptr ? progress(user, percent, error) : 0;
  };
  path.clear();
  if (entry == nullptr) {
    (void)report(100, kErrorInvalidParameter);
    byteCount = 0;
    return kErrorInvalidParameter;
  }
  const std::uint32_t capacity = memory != nullptr ? byteCount : 0;
  const std::string destination =
      PreviewFilePath(m_lookups.scanLogFolder(), entry->Name(), PreviewDocuments::kPreviewList);

  std::int32_t result = kErrorSuccess;
  std::uint32_t copied = 0;
  bool resident = false;
  UniqueFd out;
  if (!destination.empty()) {
    path = destination;
    result = CreatePreviewFile(destination, out);
  }
  if (result == kErrorSuccess) {
    const std::uint64_t limit = out ? entry->size : std::min<std::uint64_t>(entry->size, capacity);
    result = ReadData(*entry, limit, [&](std::span<const std::uint8_t> piece, std::uint64_t before) {
      if (out) {
        if (std::int32_t rc = WriteAll(out.Get(), piece.data(), piece.size()); rc != kErrorSuccess) return rc;
      } else if (!piece.empty()) {  // an empty resident value has no bytes, and no pointer to them
        std::memcpy(memory + before, piece.data(), piece.size());
        copied = static_cast<std::uint32_t>(before + piece.size());
      }
      return resident ? 0 : report(Percent(before + piece.size(), limit), 0);
    }, resident);
    if (resident) {
      const std::int32_t rc = report(100, result);
      if (result == kErrorSuccess && rc != 0) result = rc;
    } else if (result >= 1) {
      (void)report(100, result);
    }
  }
  out.Reset();
  if (result != kErrorSuccess && !destination.empty()) {
    ::unlink(destination.c_str());
    path.clear();
  }
  byteCount = destination.empty() ? copied : 0;
  return result;
}

}  // namespace palisade::ntfs
