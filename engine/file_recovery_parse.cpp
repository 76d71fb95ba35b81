#include "engine/file_recovery_parse.h"

#include <deque>

#include "engine/file_runs/file_runs.h"

namespace palisade {

void AppendByteRun(std::vector<ByteRun>& runs, std::uint64_t fileOffset, std::uint64_t imageOffset,
                   std::uint64_t length) {
  if (length == 0) return;
  if (!runs.empty()) {
    ByteRun& last = runs.back();
    // Both offsets must continue: {0, 4096, 512} followed by 512, 4608, 512 becomes {0, 4096,
    // 1024}, while a jump on the medium starts a new run.
    if (last.fileOffset + last.length == fileOffset && last.imageOffset + last.length == imageOffset) {
      last.length += length;
      return;
    }
  }
  runs.push_back({fileOffset, imageOffset, length});
}

std::int32_t IFileRecoveryParse::OpenImage(const std::string& path, std::uint16_t volumeId) {
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenMediumFile(path, medium); rc != kErrorSuccess) return rc;
  return Open(ImageWindow(std::move(medium), path), volumeId);
}

std::int32_t IFileRecoveryParse::OpenDisk(std::int32_t drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                                          std::uint16_t volumeId) {
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenDriveMedium(drive, medium); rc != kErrorSuccess) return rc;
  return Open(DriveWindow(std::move(medium), drive, firstSector, sectorCount), volumeId);
}

std::int32_t IFileRecoveryParse::GetFileRuns(const FoundFileRecord* /*record*/, FileRuns& runs) {
  runs = FileRuns{};
  return kErrorNotSupported;
}

std::int32_t IFileRecoveryParse::ReadFile(const FoundFileRecord* /*record*/, const FileRuns& /*runs*/,
                                          std::uint64_t /*limit*/, RunSink& /*sink*/) {
  return kErrorNotSupported;
}

std::int32_t IFileRecoveryParse::Extract(const FoundFileRecord* /*record*/, std::string& path, std::uint8_t* /*memory*/,
                                         std::uint32_t& byteCount, ExtractCallback /*progress*/, void* /*user*/) {
  path.clear();
  byteCount = 0;
  return kErrorNotSupported;
}

std::int32_t IFileRecoveryParse::GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs) {
  runs.clear();
  FileRuns fileRuns;
  if (std::int32_t rc = GetFileRuns(record, fileRuns); rc != kErrorSuccess) return rc;
  // Compressed clusters hold the file's bytes only once decoded: they are no plain runs.
  if (!fileRuns.Plain()) return kErrorNotSupported;
  runs = fileRuns.OnMedium(record->size);
  return kErrorSuccess;
}

namespace {

constexpr std::int32_t kMaxLevels = 64;  // deeper trees are a damaged volume's loops

// Walks the folder tree through ListFolder; folders wait in a queue, each level's list is dropped
// once walked.
std::int32_t WalkTree(IFileRecoveryParse& engine, const RecordVisitor& visit, bool withFolders) {
  std::deque<std::pair<FoundFileRecord, std::int32_t>> folders;
  std::vector<FoundFileRecord> level;
  std::int32_t rc = engine.ListFolder(nullptr, 0, level);
  std::int32_t depth = 0;
  for (;;) {
    for (const FoundFileRecord& record : level) {
      if (record.IsFolder()) {
        // Depths 0 to 63 are listed; a folder found at depth 63 can still be visited but is not
        // entered. Queuing comes before the withFolders test, so files below unvisited folders are
        // reached.
        if (depth + 1 < kMaxLevels) folders.emplace_back(record, depth + 1);
        if (!withFolders) continue;
      }
      if (std::int32_t stop = visit(record); stop != 0) {
        return stop;
      }
    }
    if (folders.empty()) return rc;
    // A copy, because pop_front destroys the queue's element.
    const auto [folder, folderDepth] = folders.front();
    folders.pop_front();
    level.clear();
    depth = folderDepth;
    // A failed listing does not end the walk; the first error is returned at its end.
    if (std::int32_t listed = engine.ListFolder(&folder, depth, level); listed != 0 && rc == 0) rc = listed;
  }
}

}  // namespace

std::int32_t IFileRecoveryParse::ForEachFile(const RecordVisitor& visit) { return WalkTree(*this, visit, false); }

std::int32_t IFileRecoveryParse::ForEachRecord(const RecordVisitor& visit) { return WalkTree(*this, visit, true); }

}  // namespace palisade
