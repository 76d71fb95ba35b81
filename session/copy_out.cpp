#include "session/copy_out.h"

#include <algorithm>

#include "engine/file_runs/file_runs.h"
#include "engine/file_runs/run_copier.h"
#include "imaging/image_digest.h"
#include "platform/file_io.h"
#include "session/judge_copy.h"
#include "session/recovery_destination.h"

namespace palisade::session {

namespace {

// Writes the copy, hashes the bytes as they go by and notes where on the medium they came from.
class CopySink final : public RunSink {
 public:
  CopySink(NativeHandle fd, const CopyProgress& progress) : m_fd(fd), m_progress(progress) {}

  std::int32_t Take(std::span<const std::uint8_t> bytes, std::span<const ByteRun> from) override {
    if (std::int32_t rc = WriteAll(m_fd, bytes.data(), bytes.size()); rc != kErrorSuccess) return rc;
    m_digest.Update(bytes.data(), bytes.size());
    for (const ByteRun& run : from) AppendByteRun(m_runs, run.fileOffset, run.imageOffset, run.length);
    m_written += bytes.size();
    return kErrorSuccess;
  }
  std::int32_t Progress(std::int32_t percent) override {
    m_percent = percent;
    return m_progress ? m_progress(percent) : 0;
  }
  // A file that ended before its runs' pieces said so (empty, or shorter than its size) says it too.
  std::int32_t Ended() { return m_percent < 100 ? Progress(100) : 0; }
  void Undecoded(std::uint64_t /*fileOffset*/) override { m_undecoded = true; }

  [[nodiscard]] std::uint64_t Written() const { return m_written; }
  [[nodiscard]] bool Undecoded() const { return m_undecoded; }
  [[nodiscard]] std::string Digest() { return m_digest.FinishHex(); }
  [[nodiscard]] std::vector<ByteRun> TakeRuns() { return std::move(m_runs); }

 private:
  NativeHandle m_fd;
  const CopyProgress& m_progress;
  Sha256 m_digest;
  std::vector<ByteRun> m_runs;
  std::uint64_t m_written = 0;
  std::int32_t m_percent = 0;
  bool m_undecoded = false;
};

}  // namespace

CopiedFile CopyFoundFile(IFileRecoveryParse& engine, const FoundFileRecord& record, const std::string& target,
                         const CopyProgress& progress) {
  CopiedFile copied;
  FileRuns runs;
  const std::int32_t runsRc = engine.GetFileRuns(&record, runs);
  // Stored compressed, a file's bytes lie nowhere as they are: the report names no runs for it.
  copied.runsKnown = runsRc == kErrorSuccess && runs.Plain();
  if (copied.runsKnown) copied.runs = runs.OnMedium(record.size);
  RecoveredFile& file = copied.file;
  if (std::int32_t rc = file.Create(target); rc != kErrorSuccess) {
    copied.code = rc;
    return copied;
  }
  copied.path = file.Path();
  std::int32_t rc = runsRc;
  if (runsRc == kErrorSuccess) {
    CopySink sink(file.Fd(), progress);
    rc = engine.ReadFile(&record, runs, record.size, sink);
    if (rc == kErrorSuccess) rc = sink.Ended();
    copied.bytesWritten = sink.Written();
    copied.undecoded = sink.Undecoded();
    copied.sha256 = sink.Digest();
    // What was read into the copy is what the report names.
    if (copied.bytesWritten > 0 && copied.runsKnown) copied.runs = sink.TakeRuns();
    copied.ended = copied.bytesWritten == std::min(record.size, runs.Length());
  }
  // A write that failed part-way may have left bytes the count does not hold.
  std::uint64_t onDisk = 0;
  copied.begun = copied.bytesWritten > 0 || (FileSize(file.Fd(), onDisk) == kErrorSuccess && onDisk > 0);
  if (const std::int32_t closed = file.Close(); rc == kErrorSuccess) rc = closed;
  copied.code = rc;
  const CopyFacts facts{rc, true, copied.bytesWritten, record.size, record.intactFlag, record.LooksIntact(),
                        copied.undecoded, {}};
  const bool stopped = rc == ScanCancelled;
  // A copy the destination could not take whole, or one that holds nothing, is no copy.
  const bool worthless = !stopped && !CopyKept(facts) && (IsWriteSideFailure(rc) || copied.bytesWritten == 0);
  copied.kept = !((stopped && !copied.ended) || worthless);
  if (!copied.kept) file.Remove();
  return copied;
}

}  // namespace palisade::session
