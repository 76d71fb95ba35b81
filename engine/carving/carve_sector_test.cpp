#include "engine/carving/carve_sector_test.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/carving/matches_extension.h"
#include "engine/carving/size_file.h"
#include "engine/carving/signature_table.h"

namespace palisade::carving {

// Reads through the window being classified, then the medium's source, and counts the reads that
// failed.
class CarveSectorTest::CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource* inner) : m_inner(inner) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    if (const std::span<const std::uint8_t> held = View(offset, count); !held.empty()) {
      std::memcpy(buffer, held.data(), held.size());
      got = held.size();
      return kErrorSuccess;
    }
    got = 0;
    if (offset >= readLimit || count > readLimit - offset) {
      ++failures;
      return kErrorReadFault;
    }
    const std::int32_t rc = m_inner != nullptr ? m_inner->ReadAt(offset, buffer, count, got) : kErrorInvalidHandle;
    if (rc != kErrorSuccess || got == 0) ++failures;
    return rc;
  }
  std::int32_t Size(std::uint64_t& bytes) override {
    bytes = 0;
    return m_inner != nullptr ? m_inner->Size(bytes) : kErrorInvalidHandle;
  }
  std::span<const std::uint8_t> View(std::uint64_t offset, std::size_t count) override {
    if (offset < heldFrom || offset - heldFrom >= held.size()) return {};
    const std::size_t at = static_cast<std::size_t>(offset - heldFrom);
    return held.subspan(at, std::min(count, held.size() - at));
  }
  std::uint64_t failures = 0;
  std::uint64_t readLimit = std::numeric_limits<std::uint64_t>::max();  // reads at or past it fail
  std::span<const std::uint8_t> held;  // the window's bytes, from byte heldFrom of the medium
  std::uint64_t heldFrom = 0;

 private:
  ByteSource* m_inner;
};

namespace {

// How far past its window a worker reads to size a file. Files that run further are sized by the
// carver itself, so a long recording ties up no worker (and the pass waits for none).
constexpr std::uint64_t kSizeAheadBytes = 16 * 1024 * 1024;

// The held window's marks as the sizing's forward scans take them.
class WindowMarks final : public IKnownUnits {
 public:
  WindowMarks(std::span<const std::uint8_t> marks, std::uint64_t first) : m_marks(marks), m_first(first) {}
  std::span<const std::uint8_t> Flags(std::uint64_t first, std::uint32_t count) override {
    if (first < m_first || first - m_first > m_marks.size() || count > m_marks.size() - (first - m_first)) return {};
    return m_marks.subspan(static_cast<std::size_t>(first - m_first), count);
  }

 private:
  std::span<const std::uint8_t> m_marks;
  std::uint64_t m_first;
};

}  // namespace

CarveSectorTest::CarveSectorTest(const DiskReader& medium, std::uint32_t bytesPerSector)
    : m_bytesPerSector(bytesPerSector), m_scratch(new std::uint8_t[kScratchBytes]) {
  auto counter = std::make_unique<CountingSource>(medium.handle.get());
  m_counter = counter.get();
  m_reader.handle = std::move(counter);
  m_reader.totalSectors = medium.totalSectors;
  m_ctx.unitSize = bytesPerSector;
  m_ctx.reader = &m_reader;
  m_ctx.scratch = m_scratch.get();
  m_ctx.tsExtents = nullptr;
  m_ctx.tsFlag = false;
  m_ctx.mtsFlag = false;
}

CarveSectorTest::~CarveSectorTest() = default;

void CarveSectorTest::Hold(std::span<const std::uint8_t> bytes, std::uint64_t firstSector) {
  m_counter->held = bytes;
  m_counter->heldFrom = firstSector * m_bytesPerSector;
  m_headers.clear();
}

void CarveSectorTest::SizeHeaders(std::span<const std::uint8_t> marks, std::vector<SizedAhead>& sized) {
  sized.clear();
  struct Restore {
    CarveSectorTest& self;
    ~Restore() {
      self.m_ctx.knownUnits = nullptr;
      self.m_counter->readLimit = std::numeric_limits<std::uint64_t>::max();
      self.m_headers.clear();
    }
  } restore{*this};
  if (m_bytesPerSector == 0) return;
  const std::uint64_t first = m_counter->heldFrom / m_bytesPerSector;
  const std::size_t sectors = std::min(marks.size(), m_counter->held.size() / m_bytesPerSector);
  WindowMarks known(marks.first(sectors), first);
  m_ctx.knownUnits = &known;
  m_counter->readLimit = m_counter->heldFrom + m_counter->held.size() + kSizeAheadBytes;
  for (const Header& header : m_headers) {
    const SignatureRow* row = FirstRowOfType(header.type);
    if (row == nullptr || header.sector < first || header.sector - first >= sectors) continue;
    const std::uint8_t* bytes = m_counter->held.data() + (header.sector - first) * m_bytesPerSector;
    // The stream flags the carver sizes every type but the streams with.
    m_ctx.startUnit = header.sector;
    m_ctx.cursor = header.sector;
    m_ctx.tsFlag = false;
    m_ctx.mtsFlag = false;
    m_ctx.lastCallbackResult = 0;
    const std::uint64_t failures = m_counter->failures;
    const std::uint64_t rejected = m_ctx.rejectedAtStart;
    const SizeResult result = SizeFile(m_ctx, *row, bytes, m_bytesPerSector);
    if (m_counter->failures != failures || result.outcome == SizeResult::Outcome::kCancelled) continue;
    SizedAhead answer;
    answer.unit = header.sector;
    answer.type = header.type;
    answer.length = result.length;
    answer.rejected = m_ctx.rejectedAtStart - rejected;
    answer.outcome = result.outcome;
    sized.push_back(answer);
  }
}

std::uint8_t CarveSectorTest::Classify(std::span<const std::uint8_t> bytes, std::uint64_t sector) {
  m_ctx.startUnit = sector;
  m_ctx.cursor = sector;
  m_ctx.tsFlag = false;
  m_ctx.mtsFlag = false;
  m_ctx.lastCallbackResult = 0;
  const std::uint64_t rejected = m_ctx.rejectedAtStart;
  const std::uint64_t failures = m_counter->failures;
  const Recognition found = RecogniseUnit(m_ctx, bytes.data(), bytes.size(), true);
  const bool answered = found.type != NoType || m_ctx.rejectedAtStart != rejected;
  const bool readFailed = m_counter->failures != failures;
  if (found.type != NoType && !readFailed && SizedAlone(found.type) &&
      (found.row->format->walk != nullptr || found.row->format->findLength != nullptr)) {
    m_headers.push_back({sector, found.type});
  }
  if (answered || readFailed) return kMarkHeader;
  // A carved file's length ends at such a unit: a sector left unmarked is one the carver's forward
  // scans may pass over.
  return IsFileSystemMetadataUnit(bytes.data(), static_cast<std::uint32_t>(bytes.size()))
             ? kMarkStructure
             : pass::kMarkNone;
}

}  // namespace palisade::carving
