// Copying a carved file out: to the destination the user chose, or for a preview into a temporary
// file in the ScanLog folder or into the caller's memory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/carving/file_type_recovery.h"
#include "engine/file_category.h"
#include "engine/recovery_destination.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace palisade {

namespace {

// Rounds down, so 100 appears once the last byte is done: 999 of 1000 bytes gives 99. Size 0
// counts as complete, which also avoids a division by zero.
std::int32_t PercentOf(std::uint64_t done, std::uint64_t size) {
  return size == 0 ? 100 : static_cast<std::int32_t>(done * 100 / size);
}

// Where a preview puts the file: video and audio into "tmp.avi", pictures into "tmp.jpg",
// documents and archives under their own name; "" for the caller's memory.
std::string PreviewDestination(const std::string& baseFolder, const FoundFileRecord& record) {
  return PreviewFilePath(baseFolder, record.Name(), PreviewDocuments::kCategoryLists);
}

}  // namespace

// Shared by Recover and Extract, which differ in where `write` puts the bytes. Reads whole units
// into m_scratch and clips the last one to the size. With 512-byte units, a size of 1300 takes 3
// units, and 1300 of the 1536 bytes read are written. A size of 0 returns 0 without calling either
// callback. The first nonzero code from `write` or `progress` ends the copy and is returned
// unchanged.
template <class Write, class Progress>
std::int32_t CFileTypeRecovery::CopyOut(const FoundFileRecord& record, std::uint64_t size, Write&& write,
                                        Progress&& progress) {
  const std::uint32_t unit = m_unitSize;
  if (!m_reader.IsOpen()) return kErrorInvalidHandle;
  // Zero would divide by zero below. A unit larger than the scratch buffer would make `piece` 0,
  // so no read could be done.
  if (unit == 0 || unit > carving::kScratchBytes) return kErrorInvalidParameter;
  const std::uint64_t units = (size + unit - 1) / unit;
  const std::uint32_t piece = carving::kScratchBytes / unit;
  std::uint64_t done = 0;
  for (std::uint64_t read = 0; read < units;) {
    const std::uint64_t first = record.entrySector + read;
    // A size field may claim more than the device holds: read what is there, then report 30.
    const std::uint64_t onDevice = m_reader.totalSectors > first ? m_reader.totalSectors - first : 0;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>({piece, units - read, onDevice}));
    std::uint32_t got = 0;
    // With nothing left on the device the reader is not asked at all; `got` stays 0 and the next
    // line ends the copy.
    const std::int32_t rc = count == 0 ? kErrorReadFault : ReadSectors(m_reader, first, count, unit, m_scratch.data(), got);
    // A read that reports success but delivers nothing must end here too, or `read` would not
    // advance and the loop would not finish.
    if (got == 0) return rc != kErrorSuccess ? rc : kErrorReadFault;
    const std::uint64_t bytes = std::min<std::uint64_t>(std::uint64_t{got} * unit, size - done);
    if (const std::int32_t wrc = write(m_scratch.data(), static_cast<std::size_t>(bytes)); wrc != 0) return wrc;
    done += bytes;
    read += got;
    if (const std::int32_t prc = progress(PercentOf(done, size)); prc != 0) return prc;
    // A read error is returned only after the units that did arrive were written and reported, so
    // the output holds as much as could be read.
    if (rc != kErrorSuccess) return rc;
  }
  return 0;
}

// Gives one run at most, as byte offsets on the medium. On a medium of 1000 units of 512 bytes, a
// record of 4096 bytes at unit 998 gives offset 510976 and length 1024, because two units remain.
std::int32_t CFileTypeRecovery::GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs) {
  runs.clear();
  if (record == nullptr) return kErrorInvalidParameter;
  if (!m_reader.IsOpen()) return kErrorInvalidHandle;
  // A carved file lies in one piece from its first sector, as far as the medium goes.
  const std::uint64_t unit = m_unitSize;
  const std::uint64_t first = record->entrySector;
  // The comparison comes before the subtraction because the values are unsigned: a start beyond
  // the end would otherwise wrap to a huge length.
  const std::uint64_t onMedium = m_reader.totalSectors > first ? (m_reader.totalSectors - first) * unit : 0;
  AppendByteRun(runs, 0, first * unit, std::min(record->size, onMedium));
  return kErrorSuccess;
}

// Creates the file, fills it through CopyOut and closes it; the base depth is ignored, as carved
// files have no folders. Once the arguments are accepted, a failure is also reported to the copy
// callback as a last call at 100 percent with the error code, whose answer is ignored.
std::int32_t CFileTypeRecovery::Recover(const FoundFileRecord* record, const std::string& destination, std::int32_t) {
  if (record == nullptr || destination.empty()) return kErrorInvalidParameter;
  RecoveredFile file;
  const std::int32_t created = file.Create(destination);
  const std::string& path = created == 0 ? file.Path() : destination;
  const auto fail = [&](std::int32_t code) {
    if (m_copyProgress != nullptr) (void)m_copyProgress(m_user, 100, 100, code, path);
    return code;
  };
  if (created != 0) return fail(created);

  std::int32_t rc = CopyOut(
      *record, record->size,
      [&](const std::uint8_t* bytes, std::size_t count) { return WriteAll(file.Fd(), bytes, count); },
      [&](std::int32_t percent) {
        // A nonzero answer from the callback becomes CopyOut's result, so ScanCancelled returned
        // here leads to the removal below.
        return m_copyProgress == nullptr ? 0 : m_copyProgress(m_user, percent, 100, 0, path);
      });
  // The result of closing counts as part of the copy, so an error that shows up at this point is
  // not reported as success.
  if (rc == 0) rc = file.Close();
  // A stopped copy or a full destination leaves no half-written file behind.
  if (rc == ScanCancelled || rc == kErrorDiskFull) file.Remove();
  return rc == 0 ? 0 : fail(rc);
}

// `byteCount` is the capacity of `memory` on entry and the number of bytes put there on return. It
// stays 0 when the preview goes to a file, whose name is then in `path`, and on failure, even if
// some bytes were already copied.
std::int32_t CFileTypeRecovery::Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
                                        std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  const std::uint32_t capacity = memory == nullptr ? 0 : byteCount;
  byteCount = 0;
  path.clear();
  if (record == nullptr) return kErrorInvalidParameter;
  const auto report = [&](std::int32_t percent, std::int32_t code) {
    return progress == nullptr ? 0 : progress(user, percent, code);
  };

  path = PreviewDestination(m_folders.BaseFolder(), *record);
  UniqueFd fd;
  if (!path.empty()) {
    if (const std::int32_t code = CreatePreviewFile(path, fd); code != 0) {
      (void)report(100, code);
      return code;
    }
  }

  std::uint32_t copied = 0;
  // A memory preview is cut to the buffer: 10000 bytes with a capacity of 4096 copies 4096, and
  // the percentages refer to those 4096. A file preview gets the whole record.
  const std::uint64_t size = fd.Valid() ? record->size : std::min<std::uint64_t>(record->size, capacity);
  const std::int32_t rc = CopyOut(
      *record, size,
      [&](const std::uint8_t* bytes, std::size_t count) -> std::int32_t {
        if (fd.Valid()) return WriteAll(fd.Get(), bytes, count);
        const std::size_t room = std::min<std::size_t>(count, capacity - copied);
        std::memcpy(memory + copied, bytes, room);
        copied += static_cast<std::uint32_t>(room);
        return 0;
      },
      [&](std::int32_t percent) { return report(percent, 0); });
  if (rc != 0) {
    (void)report(100, rc);
    if (fd.Valid()) {
      // The descriptor is given up before the name is removed; `path` still holds that name when
      // the error is returned.
      fd = UniqueFd();
      (void)::unlink(path.c_str());
    }
    return rc;
  }
  byteCount = copied;
  return 0;
}

}  // namespace palisade
