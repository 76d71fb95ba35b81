/*
 * Tells ahead of the pass which test would take a sector, as one mark per call. Hold sets the
 * window that reads are served from, then Classify tries the tests in the order the dispatcher
 * offers sectors, and the first match decides. The header recognisers read through a wrapper that
 * counts failed reads, so a "no header" answer can be told from one that rests on missing data.
 */
#include "engine/sector_dispatch_classify.h"

#include <algorithm>
#include <cstring>

#include "engine/carving/matches_extension.h"
#include "engine/carving/signature_table.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/ntfs/file_record_candidate.h"

namespace palisade {

// Reads through the window being classified, then the medium's source, and counts the reads that
// failed.
class ProPassClassifier::CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource* inner) : m_inner(inner) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    // A read that starts inside the window but runs past its end comes back short and still
    // succeeds: 4096 bytes asked for 512 before the end give got = 512.
    if (const std::span<const std::uint8_t> held = View(offset, count); !held.empty()) {
      std::memcpy(buffer, held.data(), held.size());
      got = held.size();
      return kErrorSuccess;
    }
    got = 0;
    const std::int32_t rc = m_inner != nullptr ? m_inner->ReadAt(offset, buffer, count, got) : kErrorInvalidHandle;
    // A read that succeeds with no bytes counts as failed too, since the recogniser had nothing to
    // judge.
    if (rc != kErrorSuccess || got == 0) ++failures;
    return rc;
  }
  std::int32_t Size(std::uint64_t& bytes) override {
    bytes = 0;
    return m_inner != nullptr ? m_inner->Size(bytes) : kErrorInvalidHandle;
  }
  std::span<const std::uint8_t> View(std::uint64_t offset, std::size_t count) override {
    // The first test keeps the subtraction from wrapping below zero. With no window held the size
    // is 0, so the second test turns every offset away.
    if (offset < heldFrom || offset - heldFrom >= held.size()) return {};
    const std::size_t at = static_cast<std::size_t>(offset - heldFrom);
    return held.subspan(at, std::min(count, held.size() - at));
  }
  std::uint64_t failures = 0;
  std::span<const std::uint8_t> held;  // the window's bytes, from byte heldFrom of the medium
  std::uint64_t heldFrom = 0;

 private:
  // Not owned: the medium's source must outlive the classifier.
  ByteSource* m_inner;
};

// Two 32-byte entries are looked at, so 64 bytes are the least that keeps the fixed indexes and
// the second decode in range.
bool IsDirectoryStartSector(std::span<const std::uint8_t> bytes) {
  // The raw bytes first: most sectors fail here before any decoding.
  if (bytes.size() < 64 || bytes[0] != '.' || bytes[32] != '.' || bytes[33] != '.') return false;
  fat::DirEntry dot;
  fat::DirEntry dotDot;
  return fat::DecodeDirEntry(bytes, dot) && fat::DecodeDirEntry(bytes.subspan(32), dotDot) &&
         fat::IsDotPair(dot, dotDot);
}

ProPassClassifier::ProPassClassifier(const DiskReader& medium, std::uint32_t bytesPerSector, bool carve)
    : m_bytesPerSector(bytesPerSector), m_carve(carve), m_scratch(new std::uint8_t[carving::kScratchBytes]) {
  auto counter = std::make_unique<CountingSource>(medium.handle.get());
  // Taken before the move below hands ownership to m_reader; it stays valid only while m_reader
  // keeps that handle.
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

ProPassClassifier::~ProPassClassifier() = default;

void ProPassClassifier::Hold(std::span<const std::uint8_t> bytes, std::uint64_t firstSector) {
  m_counter->held = bytes;
  m_counter->heldFrom = firstSector * m_bytesPerSector;
}

std::uint8_t ProPassClassifier::Classify(std::span<const std::uint8_t> bytes, std::uint64_t sector) {
  if (ntfs::IsFileRecordCandidate(bytes, m_bytesPerSector)) return ntfs::kMarkFileRecord;
  if (IsDirectoryStartSector(bytes)) return ntfs::kMarkDirectoryStart;
  if (fat::IsFatDirectoryUnit(bytes.data(), bytes.size())) return ntfs::kMarkDirectoryUnit;
  if (!m_carve) return ntfs::kMarkNone;
  m_ctx.startUnit = sector;
  m_ctx.cursor = sector;
  m_ctx.tsFlag = false;
  m_ctx.mtsFlag = false;
  m_ctx.lastCallbackResult = 0;
  // Both counters run on from call to call, so only a change during this call says anything about
  // this sector.
  const std::uint64_t rejected = m_ctx.rejectedAtStart;
  const std::uint64_t failures = m_counter->failures;
  const carving::Recognition found = carving::RecogniseUnit(m_ctx, bytes.data(), bytes.size(), true);
  const bool answered = found.type != carving::NoType || m_ctx.rejectedAtStart != rejected;
  // After a failed read the recognisers' answer is not reliable, so the sector is marked as a
  // header and the pass offers it to the carver.
  if (answered || m_counter->failures != failures) return ntfs::kMarkHeader;
  // A carved file's length ends at such a unit: a sector left unmarked is one the carver's forward
  // scans may pass over.
  return carving::IsFileSystemMetadataUnit(bytes.data(), static_cast<std::uint32_t>(bytes.size()))
             ? ntfs::kMarkStructure
             : ntfs::kMarkNone;
}

}  // namespace palisade
