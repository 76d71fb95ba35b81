#pragma once
// The combined engine's one result: the fast engine's records, then every search's, every found
// file once. A file a search found by its content (a carved one) is left out of every listing,
// count and walk when a file found by structure covers it: an intact one (its content check
// passed) whose data starts at the same sector. A damaged listed file never hides a carved copy,
// which may hold the right bytes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "engine/pass/sector_search.h"

namespace palisade::pass {

class MergedResult {
 public:
  // fast: the fast engine of the volume's file system (none when it is not recognised), read
  // through the reference each time. All must outlive the result.
  MergedResult(const std::unique_ptr<IFileRecoveryParse>& fast, const std::vector<ISectorSearch*>& searches)
      : m_fast(fast), m_searches(searches) {}

  // The volume the records lie on: no size is larger than it.
  void SetVolume(std::uint64_t sectorCount, std::uint32_t bytesPerSector) {
    m_sectorCount = sectorCount;
    m_bytesPerSector = bytesPerSector;
  }
  // Called before a search first reads the medium to tell where a listed file's data starts (see
  // ISectorSearch::DataStartReadsMedium), so that the searches open their volume then rather than
  // for every listing; not called from inside a walk over a log.
  void SetBeforeReadingMedium(std::function<void(const ISectorSearch&)> before) { m_beforeReading = std::move(before); }
  // The logs changed: which carved files are covered is worked out again when next asked.
  void Changed() { m_ready = false; }

  // The engine that made a record (by its kind): a search's, else the fast engine. Those that
  // find by content answer only when withContent (they have no folders).
  [[nodiscard]] IFileRecoveryParse* EngineOf(const FoundFileRecord& record, bool withContent);
  [[nodiscard]] bool IsCovered(const FoundFileRecord& record);
  // A record as handed out: its size no larger than the volume it lies on.
  [[nodiscard]] FoundFileRecord ClippedToVolume(const FoundFileRecord& record) const;

  // The root's entries of every engine, covered files left out, sorted as one list.
  void ListRoot(std::vector<FoundFileRecord>& list);
  [[nodiscard]] std::uint32_t CountRoot();
  [[nodiscard]] std::uint64_t FoundCount();
  void ListByType(const std::string& filter, std::vector<FoundFileRecord>& list);
  std::int32_t ForEachFile(const RecordVisitor& visit);
  std::int32_t ForEachRecord(const RecordVisitor& visit);

  // The files the result holds, counted over the logs now.
  [[nodiscard]] std::uint64_t FileCount();
  // The files it holds so far while a pass runs: counted again whenever records were filed, but
  // at most as often as keeps the counting under a fiftieth of the time.
  [[nodiscard]] std::uint64_t RunningFileCount();
  void RestartRunningCount() {
    m_countedRecords = UINT64_MAX;
    m_nextCount = {};
  }

 private:
  // The engines in the result's order: the fast engine (when there is one), then the searches'.
  [[nodiscard]] std::vector<IFileRecoveryParse*> Engines() const;
  // Builds the covered records' ids once per result.
  void EnsureMerge();
  [[nodiscard]] std::optional<std::uint64_t> DataStartOf(const FoundFileRecord& record);
  // The search that reads the medium to tell where the record's data starts and was not readied
  // for it yet; none.
  [[nodiscard]] const ISectorSearch* UnreadiedReaderOf(const FoundFileRecord& record) const;
  [[nodiscard]] std::size_t IndexOf(EngineKind kind) const;
  std::int32_t Visit(const RecordVisitor& visit, bool records);

  const std::unique_ptr<IFileRecoveryParse>& m_fast;
  const std::vector<ISectorSearch*>& m_searches;
  std::uint64_t m_sectorCount = 0;
  std::uint32_t m_bytesPerSector = kDefaultSectorBytes;
  std::function<void(const ISectorSearch&)> m_beforeReading;
  std::vector<const ISectorSearch*> m_readied;  // those m_beforeReading was called for
  std::vector<std::vector<std::uint32_t>> m_covered;  // per search, its covered record ids, sorted
  std::size_t m_coveredCount = 0;
  bool m_ready = false;
  // The last count during a pass, the records filed then, and when the next count may be made.
  std::uint64_t m_countedFiles = 0;
  std::uint64_t m_countedRecords = UINT64_MAX;
  std::chrono::steady_clock::time_point m_nextCount{};
};

}  // namespace palisade::pass
