#include "engine/file_runs/file_runs.h"

#include <algorithm>

namespace palisade {

void FileRuns::AddData(std::uint64_t imageOffset, std::uint64_t length) {
  if (length == 0) return;
  if (!runs.empty()) {
    FileRun& last = runs.back();
    if (last.kind == RunKind::kData && last.imageOffset + last.length == imageOffset) {
      last.length += length;
      return;
    }
  }
  runs.push_back(FileRun{RunKind::kData, length, imageOffset, false, {}, {}});
}

void FileRuns::AddZeros(std::uint64_t length) {
  if (length == 0) return;
  if (!runs.empty() && runs.back().kind == RunKind::kZeros && !runs.back().placed) {
    runs.back().length += length;
    return;
  }
  runs.push_back(FileRun{RunKind::kZeros, length, 0, false, {}, {}});
}

void FileRuns::AddPlacedZeros(std::uint64_t imageOffset, std::uint64_t length) {
  if (length == 0) return;
  if (!runs.empty()) {
    FileRun& last = runs.back();
    if (last.kind == RunKind::kZeros && last.placed && last.imageOffset + last.length == imageOffset) {
      last.length += length;
      return;
    }
  }
  runs.push_back(FileRun{RunKind::kZeros, length, imageOffset, true, {}, {}});
}

void FileRuns::AddBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  runs.push_back(FileRun{RunKind::kBytes, bytes.size(), 0, false, {}, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

void FileRuns::AddCompressed(std::vector<ByteRun> stored, std::uint64_t decodedLength) {
  if (decodedLength == 0) return;
  runs.push_back(FileRun{RunKind::kCompressed, decodedLength, 0, false, std::move(stored), {}});
}

bool FileRuns::Plain() const {
  for (const FileRun& run : runs) {
    if (run.kind == RunKind::kCompressed) return false;
  }
  return true;
}

std::uint64_t FileRuns::Length() const {
  std::uint64_t total = 0;
  for (const FileRun& run : runs) total += run.length;
  return total;
}

std::vector<ByteRun> FileRuns::OnMedium(std::uint64_t limit) const {
  std::vector<ByteRun> out;
  std::uint64_t at = 0;
  for (const FileRun& run : runs) {
    if (at >= limit) break;
    if (run.kind == RunKind::kData || run.placed) AppendByteRun(out, at, run.imageOffset, std::min(run.length, limit - at));
    if (run.kind == RunKind::kCompressed) {
      for (const ByteRun& piece : run.stored) out.push_back({at, piece.imageOffset, piece.length});
    }
    at += run.length;
  }
  return out;
}

}  // namespace palisade
