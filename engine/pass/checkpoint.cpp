/*
 * Saves the position of a pass and its log record counts in a small binary file in the scan
 * folder, and reads them back. Two layouts share the state and position fields: one with a fixed
 * slot per well-known log, and one listing prefixes with their counts, used when another log
 * appears. The signature tells the decoder which it has, and content that fails a check yields no
 * checkpoint at all. Writing goes through a temporary file that is renamed over the old one. A
 * position can also be clipped to a volume's size.
 */
#include "engine/pass/checkpoint.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"

namespace palisade::pass {

namespace {

constexpr char kSignature[8] = {'P', 'A', 'L', 'P', 'A', 'S', 'S', '1'};
constexpr char kListSignature[8] = {'P', 'A', 'L', 'P', 'A', 'S', 'S', '2'};
// The logs of the fixed form, in the order of their counts.
constexpr const char* kFixedLogs[] = {"File_Type_", "Pro_Fat_", "Pro_Ntfs_", "Pro_ExFat_"};
// Marks a slot whose log is absent, so that a log with 0 records still reads back as present.
constexpr std::uint32_t kNoRecordCount = 0xFFFFFFFFu;

// Adds the slash only where it is missing; an empty folder gives a path directly under the root.
std::string PathIn(const std::string& scanFolder, const char* name) {
  std::string path = scanFolder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

// Takes 40 bytes with the file count and 32 without. The offsets must match those in LoadPosition.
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

// An absent log gives nullopt, not 0; the decoder also uses this to spot a repeated prefix.
std::optional<std::uint32_t> PassCheckpoint::RecordsOf(const std::string& prefix) const {
  for (const LogCount& log : logs) {
    if (log.prefix == prefix) return log.records;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> EncodePassCheckpoint(const PassCheckpoint& checkpoint) {
  // Two counts for one prefix would be ambiguous, and the decoder refuses such a list, so the
  // result is empty.
  for (std::size_t i = 0; i < checkpoint.logs.size(); ++i) {
    for (std::size_t j = i + 1; j < checkpoint.logs.size(); ++j) {
      if (checkpoint.logs[i].prefix == checkpoint.logs[j].prefix) return {};
    }
  }
  // Also true when there are no logs at all: the fixed form is then written with every slot marked
  // absent.
  const bool fixed = std::all_of(checkpoint.logs.begin(), checkpoint.logs.end(), [](const LogCount& log) {
    return std::find(std::begin(kFixedLogs), std::end(kFixedLogs), log.prefix) != std::end(kFixedLogs);
  });
  std::vector<std::uint8_t> bytes;
  if (fixed) {
    bytes.assign(kPassCheckpointBytes, 0);
    std::memcpy(bytes.data(), kSignature, sizeof kSignature);
    // A log's slot is its index in kFixedLogs, so reordering that table would change the meaning
    // of files already written.
    for (std::size_t i = 0; i < std::size(kFixedLogs); ++i) {
      StoreLe32(bytes.data() + kPassCheckpointListHead + 4 * i,
                checkpoint.RecordsOf(kFixedLogs[i]).value_or(kNoRecordCount));
    }
  } else {
    if (checkpoint.logs.size() > kPassCheckpointMaxLogs) return {};
    bytes.assign(kPassCheckpointListHead + checkpoint.logs.size() * kPassCheckpointListEntry, 0);
    std::memcpy(bytes.data(), kListSignature, sizeof kListSignature);
    StoreLe32(bytes.data() + 12, static_cast<std::uint32_t>(checkpoint.logs.size()));
    std::uint8_t* entry = bytes.data() + kPassCheckpointListHead;
    for (const LogCount& log : checkpoint.logs) {
      // These are the decoder's own limits. A prefix of full length still ends in a NUL, since the
      // buffer starts zeroed and the count lies one byte beyond; a NUL inside would cut the name
      // short on reading.
      if (log.prefix.empty() || log.prefix.size() > kPassCheckpointMaxPrefix ||
          log.prefix.find('\0') != std::string::npos) {
        return {};
      }
      std::memcpy(entry, log.prefix.data(), log.prefix.size());
      StoreLe32(entry + kPassCheckpointMaxPrefix + 1, log.records);
      entry += kPassCheckpointListEntry;
    }
  }
  // Both layouts keep these fields at the same offsets: state at 8, the first position at 16 to 55
  // and the second from 56. They are stored here because the buffer gets its size in the branches
  // above.
  StoreLe32(bytes.data() + 8, static_cast<std::uint32_t>(checkpoint.state));
  StorePosition(bytes.data() + 16, checkpoint.at, true);
  StorePosition(bytes.data() + 56, checkpoint.since, false);
  return bytes;
}

std::optional<PassCheckpoint> DecodePassCheckpoint(const std::vector<std::uint8_t>& bytes) {
  // Must come before the reads below, which do not check the size again.
  if (bytes.size() < kPassCheckpointListHead) return std::nullopt;
  const bool fixed = std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
  const bool list = std::memcmp(bytes.data(), kListSignature, sizeof kListSignature) == 0;
  const std::uint32_t state = LoadLe32(bytes.data() + 8);
  // Checked before the cast further down, so that no number outside these two becomes a State.
  if (state != static_cast<std::uint32_t>(PassCheckpoint::State::kRunning) &&
      state != static_cast<std::uint32_t>(PassCheckpoint::State::kStopped)) {
    return std::nullopt;
  }
  PassCheckpoint checkpoint;
  if (fixed) {
    if (bytes.size() != kPassCheckpointBytes && bytes.size() != kPassCheckpointBytesWithoutExFat) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kFixedLogs); ++i) {
      const std::size_t at = kPassCheckpointListHead + 4 * i;
      // In the shorter accepted size a slot can lie past the end; its log then counts as absent.
      if (at + 4 > bytes.size()) break;
      const std::uint32_t records = LoadLe32(bytes.data() + at);
      if (records != kNoRecordCount) checkpoint.logs.push_back(LogCount{kFixedLogs[i], records});
    }
  } else if (list) {
    const std::uint32_t count = LoadLe32(bytes.data() + 12);
    // The size must fit the count exactly, so a truncated or extended file is refused. Widening
    // count first keeps the product from wrapping at 32 bits.
    if (count > kPassCheckpointMaxLogs ||
        bytes.size() != kPassCheckpointListHead + std::size_t{count} * kPassCheckpointListEntry) {
      return std::nullopt;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = bytes.data() + kPassCheckpointListHead + std::size_t{i} * kPassCheckpointListEntry;
      const char* name = reinterpret_cast<const char*>(entry);
      // Looks one byte past the longest prefix, so a field without a NUL gives a length over the
      // limit and is refused.
      const std::size_t length = ::strnlen(name, kPassCheckpointMaxPrefix + 1);
      // The prefix ends in a NUL within its field, with nothing after it.
      if (length == 0 || length > kPassCheckpointMaxPrefix ||
          std::any_of(entry + length, entry + kPassCheckpointMaxPrefix + 1, [](std::uint8_t b) { return b != 0; })) {
        return std::nullopt;
      }
      LogCount log{std::string(name, length), LoadLe32(entry + kPassCheckpointMaxPrefix + 1)};
      if (checkpoint.RecordsOf(log.prefix)) return std::nullopt;
      checkpoint.logs.push_back(std::move(log));
    }
  } else {
    return std::nullopt;
  }
  checkpoint.state = static_cast<PassCheckpoint::State>(state);
  checkpoint.at = LoadPosition(bytes.data() + 16, true);
  checkpoint.since = LoadPosition(bytes.data() + 56, false);
  return checkpoint;
}

std::int32_t WritePassCheckpoint(const std::string& scanFolder, const PassCheckpoint& checkpoint) {
  const std::string path = PathIn(scanFolder, kPassCheckpointName);
  const std::string temp = path + ".tmp";
  const std::vector<std::uint8_t> bytes = EncodePassCheckpoint(checkpoint);
  std::int32_t rc = kErrorSuccess;
  {
    // Declared in an inner block so that the handle is gone before the rename.
    FileHandle fd;
    const OpenOptions options{
        .access = FileAccess::kWrite, .create = true, .truncate = true, .noFollow = true, .mode = 0600};
    if (const std::int32_t opened = OpenFile(temp, options, fd); opened != kErrorSuccess) return opened;
    rc = WriteAllAt(fd.Get(), bytes.data(), bytes.size(), 0);
    // The data is flushed before the rename, so that the final name does not come to stand for
    // contents still unwritten. A failed write or flush leaves the earlier checkpoint in place.
    if (rc == kErrorSuccess) rc = FlushData(fd.Get());
  }
  if (rc == kErrorSuccess) rc = RenameReplacing(temp, path);
  // The result of the removal is ignored, so the caller gets the error that stopped the write.
  if (rc != kErrorSuccess) (void)RemoveFile(temp);
  return rc;
}

std::optional<PassCheckpoint> ReadPassCheckpoint(const std::string& scanFolder) {
  const std::string path = PathIn(scanFolder, kPassCheckpointName);
  FileHandle fd;
  if (OpenForReading(path, fd, true) != kErrorSuccess) return std::nullopt;
  // One byte over the maximum, so an oversized file shows up as too long instead of being cut to a
  // size that might pass.
  std::vector<std::uint8_t> bytes(kPassCheckpointMaxBytes + 1);
  std::size_t got = 0;
  (void)ReadFullyAt(fd.Get(), bytes.data(), bytes.size(), 0, got);  // a failed read keeps what came
  bytes.resize(got);
  return DecodePassCheckpoint(bytes);
}

void RemovePassCheckpoint(const std::string& scanFolder) {
  (void)RemoveFile(PathIn(scanFolder, kPassCheckpointName));
}

ResumePosition ClipToVolume(const ResumePosition& position, std::uint64_t sectorCount) {
  ResumePosition clipped = position;
  // The start is clipped first, because the subtraction below would wrap if it exceeded
  // sectorCount. With 1000 sectors, a start of 900, length of 300 and 200 done become 900, 100 and
  // 100; a start of 1200 becomes 1000 with nothing left.
  clipped.extentStart = std::min(clipped.extentStart, sectorCount);
  clipped.extentLength = std::min(clipped.extentLength, sectorCount - clipped.extentStart);
  clipped.extentDone = std::min(clipped.extentDone, clipped.extentLength);
  clipped.sectorsDone = std::min(clipped.sectorsDone, sectorCount);
  return clipped;
}

}  // namespace palisade::pass
