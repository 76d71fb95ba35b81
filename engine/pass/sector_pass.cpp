#include "engine/pass/sector_pass.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "engine/pass/read_ahead.h"
#include "engine/pass/sector_dispatch.h"

namespace palisade::pass {

namespace {

constexpr auto kEstimateInterval = std::chrono::milliseconds(5000);

std::uint64_t Milliseconds(std::chrono::steady_clock::time_point from) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count());
}

// The read-ahead's marks as the carver's forward scans take them (a sector no test marked starts
// no file and holds no structure), and the lengths its workers worked out.
class KnownFromMarks final : public carving::IKnownUnits {
 public:
  explicit KnownFromMarks(SectorReadAhead& ahead) : m_ahead(ahead) {}
  std::span<const std::uint8_t> Flags(std::uint64_t first, std::uint32_t count) override {
    return m_ahead.HeldMarks(first, count);
  }
  bool Sized(std::uint64_t unit, carving::SizedAhead& answer) override { return m_ahead.HeldSize(unit, answer); }

 private:
  SectorReadAhead& m_ahead;
};

// The searches' tests in the order of their marks: a sector gets the marks of the first that
// takes it, as the pass would offer it.
class PassClassifier final : public ISectorClassifier {
 public:
  explicit PassClassifier(std::vector<std::unique_ptr<ISectorClassifier>> tests) : m_tests(std::move(tests)) {}
  std::uint8_t Classify(std::span<const std::uint8_t> bytes, std::uint64_t sector) override {
    for (const std::unique_ptr<ISectorClassifier>& test : m_tests) {
      if (const std::uint8_t marks = test->Classify(bytes, sector); marks != kMarkNone) return marks;
    }
    return kMarkNone;
  }
  void Hold(std::span<const std::uint8_t> bytes, std::uint64_t firstSector) override {
    for (const std::unique_ptr<ISectorClassifier>& test : m_tests) test->Hold(bytes, firstSector);
  }
  void SizeHeaders(std::span<const std::uint8_t> marks, std::vector<carving::SizedAhead>& sized) override {
    sized.clear();
    for (const std::unique_ptr<ISectorClassifier>& test : m_tests) {
      test->SizeHeaders(marks, m_part);
      sized.insert(sized.end(), m_part.begin(), m_part.end());
    }
    if (m_tests.size() > 1) {
      std::stable_sort(sized.begin(), sized.end(),
                       [](const carving::SizedAhead& a, const carving::SizedAhead& b) { return a.unit < b.unit; });
    }
  }

 private:
  std::vector<std::unique_ptr<ISectorClassifier>> m_tests;
  std::vector<carving::SizedAhead> m_part;
};

}  // namespace

SectorPass::SectorPass(DiskReader& medium, std::uint32_t bytesPerSector, std::uint64_t volumeStart,
                       const std::vector<ISectorSearch*>& searches, const ListedSectors& listed, NextFree nextFree,
                       Hooks hooks)
    : m_medium(medium),
      m_bytesPerSector(bytesPerSector),
      m_volumeStart(volumeStart),
      m_searches(searches),
      m_listed(listed),
      m_nextFree(std::move(nextFree)),
      m_hooks(std::move(hooks)) {}

std::int32_t SectorPass::Run(PassState& state) {
  const std::uint32_t bps = m_bytesPerSector;
  const std::uint32_t pieceSectors = std::max<std::uint32_t>(1, kReadPieceBytes / bps);
  // The searches of this run: after a crash only those that held their finds read again.
  std::vector<ISectorSearch*> searches;
  for (ISectorSearch* search : m_searches) {
    if (!(state.heldOnly && search->Traits().filesAsItGoes)) searches.push_back(search);
  }
  // The tests go in the order of their marks, as the dispatcher offers the sectors.
  std::vector<ISectorSearch*> tested = searches;
  std::stable_sort(tested.begin(), tested.end(), [](ISectorSearch* a, ISectorSearch* b) {
    return FirstMark(a->Traits().marks) < FirstMark(b->Traits().marks);
  });
  SectorDispatcher dispatcher(searches, bps);
  PassReading reading;
  reading.medium = &m_medium;
  reading.listed = &m_listed;
  // Worker threads read the windows ahead and run the stateless tests on them; this thread keeps
  // the state and takes their answers in order. A piece the windows do not hold (a read that failed
  // or came short) is read and tested here, as without them. A reader thread that only read ahead,
  // 4 MiB windows and mmap with MADV_SEQUENTIAL did not pay: the tests, not the copy, were the cost.
  // The workers also size the files their windows start, where that depends on nothing the pass
  // keeps; the carver takes those lengths for the files it records and sizes the rest from the
  // windows in place (their bytes, and the workers' marks for its forward scans), reading the
  // medium only past them.
  std::unique_ptr<SectorReadAhead> ahead;
  std::unique_ptr<KnownFromMarks> known;
  if (m_threads > 0) {
    // The ranges in the order the loop below reads them: the rest of the current extent, then
    // the free ranges after it.
    bool firstRange = true;
    PassState schedule = state;
    auto nextRange = [this, firstRange, schedule](std::uint64_t& first, std::uint64_t& length) mutable {
      length = 0;
      if (firstRange) {
        firstRange = false;
        first = m_volumeStart + schedule.extentStart + schedule.offset;
        length = schedule.extentLength > schedule.offset ? schedule.extentLength - schedule.offset : 0;
        if (length != 0 || !m_nextFree) return;
      }
      if (!m_nextFree || schedule.extentLength == 0) return;
      std::uint64_t position = schedule.extentStart + schedule.extentLength;
      m_nextFree(position, length);
      schedule.extentStart = position;
      schedule.extentLength = length;
      first = m_volumeStart + position;
    };
    try {
      ahead = std::make_unique<SectorReadAhead>(
          m_medium, bps, m_threads,
          [this, bps, &tested]() -> std::unique_ptr<ISectorClassifier> {
            std::vector<std::unique_ptr<ISectorClassifier>> tests;
            for (ISectorSearch* search : tested) {
              if (std::unique_ptr<ISectorClassifier> test = search->MakeClassifier(m_medium, bps)) {
                tests.push_back(std::move(test));
              }
            }
            return std::make_unique<PassClassifier>(std::move(tests));
          },
          std::move(nextRange));
      reading.medium = &ahead->CachedReader();
      known = std::make_unique<KnownFromMarks>(*ahead);
    } catch (const std::exception&) {
      known.reset();
      ahead.reset();  // out of memory: the pass reads and tests every sector itself
      reading.medium = &m_medium;
    }
  }
  reading.known = known.get();
  // One buffer for the pieces read here, by pread.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(pieceSectors) * bps);
  const auto start = std::chrono::steady_clock::now();
  auto lastEstimate = start;
  auto lastCheckpoint = start;
  while (state.extentLength != 0) {
    std::uint64_t left = state.extentLength > state.offset ? state.extentLength - state.offset : 0;
    while (left > 0) {
      if (state.done >= state.limitDone) return kErrorSuccess;
      const std::uint32_t n = static_cast<std::uint32_t>(
          std::min<std::uint64_t>({pieceSectors, left, state.limitDone - state.done}));
      const std::uint64_t first = m_volumeStart + state.extentStart + state.offset;
      const std::span<std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(n) * bps);
      std::uint32_t got = 0;
      SectorReadAhead::Piece held;
      const bool marked = ahead && ahead->Take(first, n, held);
      // A read that brings nothing skips the piece: unreadable areas are passed over, not retried.
      if (marked) {
        got = n;
      } else {
        (void)ReadSectors(m_medium, first, n, bps, piece.data(), got);
      }
      std::uint64_t advance = n;
      std::int32_t dispatched = kErrorSuccess;
      if (got > 0) {
        const std::span<const std::uint8_t> arrived =
            marked ? held.bytes : std::span<const std::uint8_t>(piece.first(static_cast<std::size_t>(got) * bps));
        const std::span<const std::uint8_t> marks = marked ? held.marks : std::span<const std::uint8_t>();
        for (ISectorSearch* search : searches) search->OfferPiece(arrived, marks, first);
        reading.progress =
            PassProgress{state.done, state.total, state.secondsLeft, state.FilesFound(m_hooks.filesCounted())};
        std::int64_t extra = 0;
        try {
          // Only the sectors that arrived are examined: the rest of the buffer holds an older piece.
          dispatched = marked ? dispatcher.DispatchMarked(held.bytes, held.marks, first, reading, extra)
                              : dispatcher.DispatchChunk(piece.first(static_cast<std::size_t>(got) * bps), first,
                                                         reading, extra);
        } catch (const std::exception&) {
          extra = 0;  // a fault abandons the rest of this piece only
        }
        const std::int64_t examined = static_cast<std::int64_t>(got) + extra;
        if (extra < 0 || examined > static_cast<std::int64_t>(n)) {
          advance = static_cast<std::uint64_t>(std::max<std::int64_t>(examined, 0));
        }
      }
      state.offset += advance;
      state.done += std::min(advance, left);
      left = advance >= left ? 0 : left - advance;
      // The user stopped while the carver sized a file: that sector is examined again on resume.
      // Waiting for the next progress report instead could carve it again and again.
      if (dispatched == ScanCancelled) return ScanCancelled;

      if (Milliseconds(lastEstimate) >= static_cast<std::uint64_t>(kEstimateInterval.count())) {
        lastEstimate = std::chrono::steady_clock::now();
        std::uint64_t seconds = Milliseconds(start) / 1000;
        if (seconds == 0) seconds = 1;
        std::uint64_t rate = static_cast<std::uint64_t>(bps) * state.done / seconds;
        if (rate == 0) rate = 1;
        const std::uint64_t remaining = state.total > state.done ? state.total - state.done : 0;
        state.secondsLeft = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining * bps / rate, 0xFFFFFFFEu));
      }
      if (!state.heldOnly && Milliseconds(lastCheckpoint) >= static_cast<std::uint64_t>(m_checkpointInterval.count())) {
        lastCheckpoint = std::chrono::steady_clock::now();
        m_hooks.checkpoint(state);
      }
      if (m_hooks.report) {
        if (const std::int32_t rc = m_hooks.report(state); rc != 0) return rc;
      }
    }
    if (state.done >= state.limitDone) return kErrorSuccess;
    if (!m_nextFree) break;
    std::uint64_t position = state.extentStart + state.extentLength;
    std::uint64_t length = 0;
    m_nextFree(position, length);
    state.extentStart = position;
    state.extentLength = length;
    state.offset = 0;
  }
  // Ran to its end: saved with extent length 0, so a later open reopens it without reading.
  state.extentLength = 0;
  return kErrorSuccess;
}

}  // namespace palisade::pass
