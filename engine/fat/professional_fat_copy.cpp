// The result side of the professional FAT engine: listings over its scan log, and copying found
// files out. There is no FAT to follow: a file's clusters are taken as consecutive from its first.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "engine/fat/professional_fat_recovery.h"
#include "engine/file_category.h"
#include "engine/recovery_destination.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace palisade {

namespace {

// Larger clusters are refused: no FAT volume has them, a damaged record does.
constexpr std::uint32_t kMaxClusterBytes = 104857600;
// Consecutive clusters are read together up to this many bytes.
constexpr std::uint32_t kCopyPieceBytes = 1u << 20;

}  // namespace

// ---- listings ---------------------------------------------------------------------------------

std::uint64_t CProfessionalFatRecovery::GetFoundCount() { return m_store != nullptr ? m_store->RecordCount() : 0; }

// ---- reading a file's clusters ----------------------------------------------------------------

template <typename Sink>
std::int32_t CProfessionalFatRecovery::ReadConsecutiveClusters(const FoundFileRecord& record, std::uint64_t limit,
                                                               Sink&& sink) {
  const std::uint32_t clusterBytes = record.bytesPerCluster;
  if (clusterBytes > kMaxClusterBytes) return kErrorWriteFault;
  // A size of 0 would divide by zero below, and one that is no whole number of sectors would
  // misplace clusters after the first.
  if (clusterBytes == 0 || clusterBytes % m_bytesPerSector != 0) return kErrorInvalidParameter;
  // Cluster 0 has no data: the file ends before it starts.
  if (record.ownKey < 2 || limit == 0) return kErrorSuccess;

  const std::uint64_t sectorsPerCluster = clusterBytes / m_bytesPerSector;
  // A piece is whole clusters, counted in sectors: 4096-byte clusters on 512-byte sectors give 256
  // * 8 = 2048. A cluster above 1 MiB makes the quotient 0, so max still reads one cluster at a
  // time.
  const std::uint64_t piece = std::max<std::uint64_t>(1, kCopyPieceBytes / clusterBytes) * sectorsPerCluster;
  // Data clusters are numbered from 2, and the return above keeps the subtraction from wrapping.
  // With volumeStart 2048, firstDataSector 600, ownKey 5 and 8 sectors per cluster the file starts
  // at 2048 + 600 + 24 = 2672.
  std::uint64_t sector = record.volumeStart + record.firstDataSector +
                         static_cast<std::uint64_t>(record.ownKey - 2) * sectorsPerCluster;
  std::vector<std::uint8_t> buffer;
  std::uint64_t left = limit;
  while (left > 0) {
    // Rounded up to whole sectors: 1000 bytes left need 2 sectors of 512, and take below cuts the
    // 1024 bytes read back to 1000.
    const std::uint64_t wanted = std::min(piece, (left + m_bytesPerSector - 1) / m_bytesPerSector);
    // The medium ends where it ends: what lies before its end is still copied.
    const std::uint64_t available = sector < m_reader.totalSectors ? m_reader.totalSectors - sector : 0;
    const std::uint32_t count = static_cast<std::uint32_t>(std::min(wanted, available));
    if (count == 0) return kErrorReadFault;
    buffer.resize(static_cast<std::size_t>(count) * m_bytesPerSector);
    std::uint32_t got = 0;
    const std::int32_t rc = ReadSectors(m_reader, sector, count, m_bytesPerSector, buffer.data(), got);
    // A read that succeeds with no sectors has to become an error, or the loop would repeat it
    // forever.
    if (got == 0) return rc != kErrorSuccess ? rc : kErrorReadFault;
    const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(got) * m_bytesPerSector, left);
    left -= take;
    // left is already lowered, so the third argument counts this piece too. A nonzero answer from
    // sink, be it a write error or a stop, ends the reading and is returned unchanged.
    if (std::int32_t stop = sink(buffer.data(), static_cast<std::size_t>(take), limit - left); stop != 0) return stop;
    // Tested only after sink has run, so that sectors read before a fault still reach the copy.
    if (rc != kErrorSuccess) return rc;
    if (got < count) return kErrorReadFault;
    sector += got;
  }
  return kErrorSuccess;
}

// Computes where the copy would read, without reading. The checks and the address must stay in
// step with ReadConsecutiveClusters, or the runs would no longer match the copied bytes.
std::int32_t CProfessionalFatRecovery::GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs) {
  runs.clear();
  if (record == nullptr || record->IsFolder()) return kErrorInvalidParameter;
  const std::uint32_t clusterBytes = record->bytesPerCluster;
  if (clusterBytes > kMaxClusterBytes) return kErrorWriteFault;
  if (clusterBytes == 0 || clusterBytes % m_bytesPerSector != 0) return kErrorInvalidParameter;
  if (record->ownKey < 2) return kErrorSuccess;
  // One run from the first cluster, as the copy reads it, up to the medium's end.
  const std::uint64_t sector = record->volumeStart + record->firstDataSector +
                               static_cast<std::uint64_t>(record->ownKey - 2) * (clusterBytes / m_bytesPerSector);
  // A file running past the medium's end gets a shortened run and success, where the copy ends in
  // a read fault: 8000 bytes starting 10 sectors of 512 before the end become a run of 5120.
  const std::uint64_t onMedium = sector < m_reader.totalSectors ? (m_reader.totalSectors - sector) * m_bytesPerSector : 0;
  AppendByteRun(runs, 0, sector * m_bytesPerSector, std::min(record->size, onMedium));
  return kErrorSuccess;
}

// ---- Recover ----------------------------------------------------------------------------------

std::int32_t CProfessionalFatRecovery::Recover(const FoundFileRecord* record, const std::string& destination,
                                               std::int32_t baseDepth) {
  if (record == nullptr) return kErrorInvalidParameter;
  if (!record->IsFolder()) return CopyOut(*record, destination);

  UniqueFd top;
  if (std::int32_t rc = OpenRecoveryFolder(destination, top); rc != kErrorSuccess) return rc;
  std::deque<std::pair<FoundFileRecord, std::string>> queue;
  // A cancelled Recover can return with folders still in this member; they must not join the new
  // copy.
  m_folderQueue.clear();
  queue.emplace_back(*record, destination);
  m_currentPath = destination;
  std::int32_t result = kErrorSuccess;
  bool first = true;
  // Folders are walked breadth first: CopyOut creates each subfolder and leaves it in
  // m_folderQueue, and once the children are done these move to the back of queue.
  while (!queue.empty()) {
    const auto [folder, parentPath] = queue.front();
    queue.pop_front();
    // A queued folder carries its parent's path; only the first carries its own. The name must be
    // built as in the CopyOut call below, so that files land in the folder created there: 100
    // under /out/DCIM is queued with /out/DCIM and becomes /out/DCIM/100.
    if (!first) m_currentPath = parentPath + "/" + SafeFileName(folder.Name());
    first = false;
    const std::int32_t depth = BaseDepth(m_currentPath) - baseDepth;
    std::vector<FoundFileRecord> children;
    (void)ListFolder(&folder, depth, children);
    for (const FoundFileRecord& child : children) {
      const std::int32_t rc = CopyOut(child, m_currentPath + "/" + SafeFileName(child.Name()));
      if (rc == ScanCancelled) return rc;
      // The first failure is what the caller hears of; the other files are still copied.
      if (result == kErrorSuccess) result = rc;
    }
    for (auto& item : m_folderQueue) queue.push_back(std::move(item));
    m_folderQueue.clear();
  }
  return result;
}

std::int32_t CProfessionalFatRecovery::CopyOut(const FoundFileRecord& record, const std::string& target) {
  if (record.IsFolder()) {
    UniqueFd folder;
    if (std::int32_t rc = OpenRecoveryFolder(target, folder); rc != kErrorSuccess) {
      // The callback's answer is dropped here. The folder is not queued, so its contents are
      // skipped while its siblings are still copied.
      if (m_copyProgress != nullptr) (void)m_copyProgress(m_user, 100, 100, rc, target);
      return rc;
    }
    m_folderQueue.emplace_back(record, m_currentPath);
    return kErrorSuccess;
  }
  RecoveredFile out;
  const std::int32_t created = out.Create(target);
  const std::string& path = created == kErrorSuccess ? out.Path() : target;
  const auto report = [&](std::int32_t percent, std::int32_t error) {
    return m_copyProgress != nullptr ? m_copyProgress(m_user, percent, 100, error, path) : 0;
  };
  if (created != kErrorSuccess) {
    (void)report(100, created);
    return created;
  }
  // An empty file never reaches ReadConsecutiveClusters, so this check is what refuses a damaged
  // record of size 0.
  if (record.bytesPerCluster > kMaxClusterBytes) {
    (void)report(100, kErrorWriteFault);
    return kErrorWriteFault;
  }
  std::int32_t rc = kErrorSuccess;
  if (record.size > 0) {
    rc = ReadConsecutiveClusters(
        record, record.size, [&](const std::uint8_t* data, std::size_t count, std::uint64_t done) -> std::int32_t {
          if (std::int32_t w = WriteAll(out.Fd(), data, count); w != kErrorSuccess) return w;
          return report(static_cast<std::int32_t>(done * 100 / record.size), kErrorSuccess);
        });
  }
  if (rc == kErrorSuccess) rc = out.Close();
  // A stopped copy or a full destination leaves no half-written file behind.
  if (rc == ScanCancelled || rc == kErrorDiskFull) out.Remove();
  // An empty file has made no report so far, so it gets its single one here, and a stop answered
  // to it becomes the result.
  if (record.size == 0 && rc == kErrorSuccess) return report(100, kErrorSuccess);
  if (rc != kErrorSuccess && rc != ScanCancelled) (void)report(100, rc);
  return rc;
}

// ---- Extract ----------------------------------------------------------------------------------

std::int32_t CProfessionalFatRecovery::Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
                                               std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  const auto report = [&](std::int32_t percent, std::int32_t error) {
    return progress != nullptr ? progress(user, percent, error) : 0;
  };
  if (record == nullptr) {
    (void)report(100, kErrorInvalidParameter);
    return kErrorInvalidParameter;
  }
  const std::string destination =
      PreviewFilePath(m_folders.BaseFolder(), record->Name(), PreviewDocuments::kPreviewList);
  // An empty destination leaves out invalid, and from here on out.Valid() chooses between the
  // preview file and the caller's memory.
  UniqueFd out;
  if (!destination.empty()) {
    path = destination;
    if (const std::int32_t rc = CreatePreviewFile(destination, out); rc != kErrorSuccess) {
      (void)report(100, rc);
      byteCount = 0;
      return rc;
    }
  }
  if (record->bytesPerCluster > kMaxClusterBytes) {
    (void)report(100, kErrorWriteFault);
    byteCount = 0;
    if (out.Valid()) ::unlink(destination.c_str());
    return kErrorWriteFault;
  }

  // byteCount is the size of memory on entry and the number of bytes copied there on return, 0
  // when a file was written.
  const std::uint64_t room = memory != nullptr ? byteCount : 0;
  // A file takes the whole record, memory only what fits: 5000 bytes with room for 4096 copy 4096,
  // and percentages count against 4096. With neither file nor memory the limit is 0 and nothing is
  // copied.
  const std::uint64_t limit = out.Valid() ? record->size : std::min<std::uint64_t>(record->size, room);
  std::uint32_t copied = 0;
  std::int32_t rc = kErrorSuccess;
  if (limit == 0) {
    rc = report(100, kErrorSuccess);
  } else {
    rc = ReadConsecutiveClusters(*record, limit,
                                 [&](const std::uint8_t* data, std::size_t count, std::uint64_t done) -> std::int32_t {
                                   if (out.Valid()) {
                                     if (std::int32_t w = WriteAll(out.Get(), data, count); w != kErrorSuccess) return w;
                                   } else {
                                     // The pieces add up to at most limit, which is within room,
                                     // so the copy stays inside the caller's buffer.
                                     std::memcpy(memory + copied, data, count);
                                     copied += static_cast<std::uint32_t>(count);
                                   }
                                   return report(static_cast<std::int32_t>(done * 100 / limit), kErrorSuccess);
                                 });
  }
  // A stop by the callback lands here too, so it is called once more with its own code. path stays
  // set after the unlink, so callers must go by the result.
  if (rc != kErrorSuccess) {
    (void)report(100, rc);
    if (out.Valid()) ::unlink(destination.c_str());
  }
  byteCount = out.Valid() ? 0 : copied;
  return rc;
}

}  // namespace palisade
