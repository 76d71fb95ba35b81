#include "engine/file_runs/run_copier.h"

#include <algorithm>

#include "platform/error_codes.h"

namespace palisade {

namespace {

class Copier {
 public:
  Copier(ByteSource& medium, std::uint64_t limit, std::uint64_t zeroFrom, RunSink& sink)
      : m_medium(medium), m_limit(limit), m_zeroFrom(zeroFrom), m_sink(sink) {}

  // Reads `length` bytes at `at` and gives them as the file's next bytes.
  std::int32_t Data(std::uint64_t at, std::uint64_t length) {
    for (std::uint64_t pos = 0; pos < length;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kRunPieceBytes, length - pos));
      std::size_t got = 0;
      std::int32_t rc = ReadFully(at + pos, want, got);
      if (got < want) rc = ReadUpToFault(at + pos, want, got, rc);
      if (got > 0) {
        const ByteRun from{m_done, at + pos, got};
        if (std::int32_t taken = Give(std::span<const std::uint8_t>(m_buffer.data(), got), {&from, 1}); taken != 0) {
          return taken;
        }
      }
      if (got < want) return rc != kErrorSuccess ? rc : kErrorReadFault;
      pos += got;
    }
    return kErrorSuccess;
  }

  // Zeros without a read; placed ones still name the clusters they stand for.
  std::int32_t Zeros(const FileRun& run, std::uint64_t length) {
    Room(static_cast<std::size_t>(std::min<std::uint64_t>(length, kRunPieceBytes)));
    std::fill(m_buffer.begin(), m_buffer.end(), std::uint8_t{0});
    for (std::uint64_t pos = 0; pos < length;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(
          std::min<std::uint64_t>(m_buffer.size(), kRunPieceBytes), length - pos));
      const ByteRun from{m_done, run.imageOffset + pos, piece};
      std::span<const ByteRun> place;
      if (run.placed) place = {&from, 1};
      if (std::int32_t taken = Give(std::span<const std::uint8_t>(m_buffer.data(), piece), place); taken != 0) {
        return taken;
      }
      pos += piece;
    }
    return kErrorSuccess;
  }

  std::int32_t Bytes(std::span<const std::uint8_t> bytes) { return Give(bytes, {}); }

  // One compression unit: its stored bytes read whole, then decoded. A unit that does not decode
  // is still given (zeros past the fault), and its code kept for the copy's end.
  std::int32_t Compressed(const FileRun& run, std::uint64_t length, const UnitDecoder& decoder) {
    if (!decoder) {
      m_sink.Undecoded(m_done);
      return kErrorNotSupported;
    }
    std::uint64_t storedBytes = 0;
    for (const ByteRun& piece : run.stored) storedBytes += piece.length;
    // A unit is a few clusters; a damaged run list may claim any size.
    if (storedBytes > kRunPieceBytes || run.length > kRunPieceBytes) return kErrorInvalidParameter;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(storedBytes));
    std::vector<ByteRun> from;
    std::size_t filled = 0;
    for (const ByteRun& piece : run.stored) {
      std::size_t got = 0;
      const std::int32_t rc = ReadFully(piece.imageOffset, static_cast<std::size_t>(piece.length), got);
      // A unit is decoded whole or not at all: a cut one gives nothing.
      if (got < piece.length) return rc != kErrorSuccess ? rc : kErrorReadFault;
      std::copy_n(m_buffer.begin(), got, stored.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += got;
      from.push_back({m_done, piece.imageOffset, piece.length});
    }
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(run.length), 0);
    if (std::int32_t rc = decoder(stored, decoded); rc != kErrorSuccess && m_decodeFault == kErrorSuccess) {
      m_decodeFault = rc;
    }
    return Give(std::span<const std::uint8_t>(decoded.data(), static_cast<std::size_t>(length)), from);
  }

  [[nodiscard]] std::int32_t DecodeFault() const { return m_decodeFault; }
  [[nodiscard]] std::uint64_t Done() const { return m_done; }

 private:
  void Room(std::size_t bytes) {
    if (m_buffer.size() < bytes) m_buffer.resize(bytes);
  }

  // One read of `want` bytes at `at` into the buffer, as many calls as the source needs.
  std::int32_t ReadFully(std::uint64_t at, std::size_t want, std::size_t& got) {
    Room(want);
    got = 0;
    while (got < want) {
      std::size_t n = 0;
      if (std::int32_t rc = m_medium.ReadAt(at + got, m_buffer.data() + got, want - got, n); rc != kErrorSuccess) {
        return rc;
      }
      if (n == 0) return kErrorReadFault;  // the medium ends here
      got += n;
    }
    return kErrorSuccess;
  }

  // After a piece that did not arrive whole: the rest of it again in small steps, so that every
  // readable step before the bad one is kept. got grows by what arrived; the code of the fault.
  std::int32_t ReadUpToFault(std::uint64_t at, std::size_t want, std::size_t& got, std::int32_t rc) {
    while (got < want) {
      const std::uint64_t from = at + got;
      const std::size_t step =
          std::min<std::size_t>(want - got, kFaultStepBytes - static_cast<std::size_t>(from % kFaultStepBytes));
      std::size_t n = 0;
      const std::int32_t stepRc = m_medium.ReadAt(from, m_buffer.data() + got, step, n);
      got += std::min(n, step);
      if (stepRc != kErrorSuccess) return stepRc;
      if (n < step) return rc != kErrorSuccess ? rc : kErrorReadFault;
    }
    return kErrorSuccess;
  }

  std::int32_t Give(std::span<const std::uint8_t> bytes, std::span<const ByteRun> from) {
    if (bytes.empty()) return kErrorSuccess;
    if (m_done + bytes.size() > m_zeroFrom) {
      // Past the zero point the file reads as zeros, whatever the runs held.
      m_zeroed.assign(bytes.begin(), bytes.end());
      const std::uint64_t keep = m_zeroFrom > m_done ? m_zeroFrom - m_done : 0;
      std::fill(m_zeroed.begin() + static_cast<std::ptrdiff_t>(keep), m_zeroed.end(), std::uint8_t{0});
      bytes = m_zeroed;
    }
    if (std::int32_t rc = m_sink.Take(bytes, from); rc != kErrorSuccess) return rc;
    m_done += bytes.size();
    return m_sink.Progress(static_cast<std::int32_t>(m_done * 100 / m_limit));
  }

  ByteSource& m_medium;
  std::uint64_t m_limit;
  std::uint64_t m_zeroFrom;
  RunSink& m_sink;
  std::uint64_t m_done = 0;
  std::int32_t m_decodeFault = kErrorSuccess;
  std::vector<std::uint8_t> m_buffer;
  std::vector<std::uint8_t> m_zeroed;
};

}  // namespace

std::int32_t CopyRuns(ByteSource& medium, const FileRuns& runs, std::uint64_t limit, RunSink& sink) {
  if (limit == 0) return kErrorSuccess;
  Copier copier(medium, limit, runs.zeroFrom, sink);
  for (const FileRun& run : runs.runs) {
    const std::uint64_t left = limit - copier.Done();
    if (left == 0) break;
    const std::uint64_t length = std::min(run.length, left);
    std::int32_t rc = kErrorSuccess;
    switch (run.kind) {
      case RunKind::kData: rc = copier.Data(run.imageOffset, length); break;
      case RunKind::kZeros: rc = copier.Zeros(run, length); break;
      case RunKind::kBytes:
        rc = copier.Bytes(std::span<const std::uint8_t>(run.bytes).first(static_cast<std::size_t>(length)));
        break;
      case RunKind::kCompressed: rc = copier.Compressed(run, length, runs.decoder); break;
    }
    if (rc != kErrorSuccess) return rc;
  }
  if (copier.Done() < limit && runs.shortCode != kErrorSuccess) return runs.shortCode;
  return copier.DecodeFault();
}

}  // namespace palisade
