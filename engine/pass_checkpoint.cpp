/*
 * Packs a PassCheckpoint into a fixed little-endian record, unpacks it again, and keeps that
 * record as one file in the scan folder. Saving encodes first and then replaces the file by
 * rename; loading gathers the bytes and leaves every check of their form to the decoder. Decoded
 * positions are not checked against the volume, because that needs its sector count: the caller
 * passes them through ClipToVolume. The temporary name is fixed, so writes to one folder must not
 * overlap.
 */
#include "engine/pass_checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/unique_fd.h"

namespace palisade {

namespace {

constexpr char kSignature[8] = {'P', 'A', 'L', 'P', 'A', 'S', 'S', '1'};

std::string PathIn(const std::string& scanFolder, const char* name) {
  std::string path = scanFolder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

// Takes 40 bytes with the file count and 32 without, so `at` fills 16 to 55 and `since` 56 to 87,
// right up to the record counts at 88.
void StorePosition(std::uint8_t* p, const ResumePosition& position, bool withFiles) {
  StoreLe64(p, position.extentStart);
  StoreLe64(p + 8, position.extentLength);
  StoreLe64(p + 16, position.extentDone);
  StoreLe64(p + 24, position.sectorsDone);
  if (withFiles) StoreLe64(p + 32, position.filesFound);
}

ResumePosition LoadPosition(const std::uint8_t* p, bool withFiles) {
  ResumePosition position;
  position.extentStart = LoadLe64(p);
  position.extentLength = LoadLe64(p + 8);
  position.extentDone = LoadLe64(p + 16);
  position.sectorsDone = LoadLe64(p + 24);
  if (withFiles) position.filesFound = LoadLe64(p + 32);
  return position;
}

}  // namespace

// Bytes 12 to 15 stay 0 from the fill. The file count of `since` is not stored, so it does not
// survive a round trip.
std::vector<std::uint8_t> EncodePassCheckpoint(const PassCheckpoint& checkpoint) {
  std::vector<std::uint8_t> bytes(kPassCheckpointBytes, 0);
  std::memcpy(bytes.data(), kSignature, sizeof kSignature);
  StoreLe32(bytes.data() + 8, static_cast<std::uint32_t>(checkpoint.state));
  StorePosition(bytes.data() + 16, checkpoint.at, true);
  StorePosition(bytes.data() + 56, checkpoint.since, false);
  StoreLe32(bytes.data() + 88, checkpoint.carvedRecords);
  StoreLe32(bytes.data() + 92, checkpoint.fatRecords);
  StoreLe32(bytes.data() + 96, checkpoint.ntfsRecords);
  StoreLe32(bytes.data() + 100, checkpoint.exfatRecords);
  return bytes;
}

std::optional<PassCheckpoint> DecodePassCheckpoint(const std::vector<std::uint8_t>& bytes) {
  // Tested before anything is read: the shorter size still covers every fixed offset up to the
  // NTFS count, which ends at byte 99.
  const bool sized = bytes.size() == kPassCheckpointBytes || bytes.size() == kPassCheckpointBytesWithoutExFat;
  if (!sized || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
    return std::nullopt;
  }
  const std::uint32_t state = LoadLe32(bytes.data() + 8);
  if (state != static_cast<std::uint32_t>(PassCheckpoint::State::kRunning) &&
      state != static_cast<std::uint32_t>(PassCheckpoint::State::kStopped)) {
    return std::nullopt;
  }
  PassCheckpoint checkpoint;
  checkpoint.state = static_cast<PassCheckpoint::State>(state);
  checkpoint.at = LoadPosition(bytes.data() + 16, true);
  checkpoint.since = LoadPosition(bytes.data() + 56, false);
  checkpoint.carvedRecords = LoadLe32(bytes.data() + 88);
  checkpoint.fatRecords = LoadLe32(bytes.data() + 92);
  checkpoint.ntfsRecords = LoadLe32(bytes.data() + 96);
  checkpoint.exfatRecords = bytes.size() == kPassCheckpointBytes ? LoadLe32(bytes.data() + 100) : kNoRecordCount;
  return checkpoint;
}

std::int32_t WritePassCheckpoint(const std::string& scanFolder, const PassCheckpoint& checkpoint) {
  const std::string path = PathIn(scanFolder, kPassCheckpointName);
  const std::string temp = path + ".tmp";
  const std::vector<std::uint8_t> bytes = EncodePassCheckpoint(checkpoint);
  std::int32_t rc = kErrorSuccess;
  {
    // Truncating clears what an interrupted write left under this name.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return LastErrorCode();
    rc = WriteAllAt(fd.Get(), bytes.data(), bytes.size(), 0);
    // The data must reach the disk before the rename, or a power cut could leave the final name on
    // an incomplete record.
    if (rc == kErrorSuccess && ::fdatasync(fd.Get()) != 0) rc = LastErrorCode();
  }
  if (rc == kErrorSuccess && ::rename(temp.c_str(), path.c_str()) != 0) rc = LastErrorCode();
  // A failed write leaves the previous checkpoint in place.
  if (rc != kErrorSuccess) (void)::unlink(temp.c_str());
  return rc;
}

std::optional<PassCheckpoint> ReadPassCheckpoint(const std::string& scanFolder) {
  const std::string path = PathIn(scanFolder, kPassCheckpointName);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  // The spare byte exposes a file that is too long: it yields 105 bytes and is refused, not cut to
  // a valid 104.
  std::vector<std::uint8_t> bytes(kPassCheckpointBytes + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd.Get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // An error ends the loop as the end of the file does; the decoder judges what arrived.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return DecodePassCheckpoint(bytes);
}

void RemovePassCheckpoint(const std::string& scanFolder) {
  (void)::unlink(PathIn(scanFolder, kPassCheckpointName).c_str());
}

ResumePosition ClipToVolume(const ResumePosition& position, std::uint64_t sectorCount) {
  ResumePosition clipped = position;
  // The start is clipped first so that the subtraction below cannot wrap. With 1000 sectors, start
  // 900, length 2^63 and 500 done become 900, 100 and 100; a start of 1200 becomes 1000 with
  // length 0.
  clipped.extentStart = std::min(clipped.extentStart, sectorCount);
  clipped.extentLength = std::min(clipped.extentLength, sectorCount - clipped.extentStart);
  clipped.extentDone = std::min(clipped.extentDone, clipped.extentLength);
  clipped.sectorsDone = std::min(clipped.sectorsDone, sectorCount);
  return clipped;
}

}  // namespace palisade
