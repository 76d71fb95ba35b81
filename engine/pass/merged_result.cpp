#include "engine/pass/merged_result.h"

#include <algorithm>

#include "engine/scanlog/scan_log_store.h"

namespace palisade::pass {

std::vector<IFileRecoveryParse*> MergedResult::Engines() const {
  std::vector<IFileRecoveryParse*> engines;
  if (m_fast) engines.push_back(m_fast.get());
  for (ISectorSearch* search : m_searches) engines.push_back(&search->Found());
  return engines;
}

std::size_t MergedResult::IndexOf(EngineKind kind) const {
  for (std::size_t i = 0; i < m_searches.size(); ++i) {
    if (m_searches[i]->Kind() == kind) return i;
  }
  return m_searches.size();
}

IFileRecoveryParse* MergedResult::EngineOf(const FoundFileRecord& record, bool withContent) {
  const std::size_t i = IndexOf(record.engineKind);
  if (i == m_searches.size()) return m_fast.get();
  if (!withContent && m_searches[i]->Traits().byContent) return nullptr;
  return &m_searches[i]->Found();
}

FoundFileRecord MergedResult::ClippedToVolume(const FoundFileRecord& record) const {
  // A size read back from a log is outside input: no file is larger than the volume it lies on.
  FoundFileRecord clipped = record;
  const std::uint64_t volumeBytes = m_sectorCount * m_bytesPerSector;
  if (!clipped.IsFolder() && volumeBytes != 0 && clipped.size > volumeBytes) clipped.size = volumeBytes;
  return clipped;
}

std::optional<std::uint64_t> MergedResult::DataStartOf(const FoundFileRecord& record) {
  for (ISectorSearch* search : m_searches) {
    if (std::optional<std::uint64_t> start = search->DataStartOf(record, m_bytesPerSector)) return start;
  }
  return std::nullopt;
}

const ISectorSearch* MergedResult::UnreadiedReaderOf(const FoundFileRecord& record) const {
  for (const ISectorSearch* search : m_searches) {
    if (search->DataStartReadsMedium(record) &&
        std::find(m_readied.begin(), m_readied.end(), search) == m_readied.end()) {
      return search;
    }
  }
  return nullptr;
}

void MergedResult::EnsureMerge() {
  if (m_ready) return;
  m_ready = true;
  m_covered.assign(m_searches.size(), {});
  m_coveredCount = 0;
  // Where the files found by content start, read once from their logs with the search and the
  // record each start belongs to; nothing to cover (and no record to read) when there are none.
  struct Found {
    std::uint64_t start;
    std::size_t search;
    std::uint32_t recordId;
  };
  std::vector<Found> found;
  for (std::size_t i = 0; i < m_searches.size(); ++i) {
    if (!m_searches[i]->Traits().byContent) continue;
    (void)m_searches[i]->Found().ForEachRecord([&](const FoundFileRecord& record) {
      found.push_back(Found{record.entrySector, i, record.recordId});
      return 0;
    });
  }
  if (found.empty()) return;
  std::vector<std::uint64_t> starts;
  starts.reserve(found.size());
  for (const Found& f : found) starts.push_back(f.start);
  std::sort(starts.begin(), starts.end());
  // The starts at which an intact listed file's data starts. Only intact ones cover: a damaged one
  // (its first data does not match its type, or its clusters hold another file's) may lack bytes
  // the carver found whole. A search that must read the medium to tell a start has its volume
  // opened first: the walk stops at the first such file, and is made again once it is open.
  std::vector<std::uint64_t> covered;
  const ISectorSearch* reader = nullptr;
  const RecordVisitor takeStart = [&](const FoundFileRecord& record) {
    if (!record.LooksIntact()) return 0;
    if ((reader = UnreadiedReaderOf(record)) != nullptr) return 1;
    const std::optional<std::uint64_t> start = DataStartOf(record);
    if (start && std::binary_search(starts.begin(), starts.end(), *start)) covered.push_back(*start);
    return 0;
  };
  const auto walk = [&] {
    covered.clear();
    reader = nullptr;
    // A log that cannot be read to its end gives what it could: only a stop for the
    // medium ends the walk.
    if (m_fast) (void)m_fast->ForEachFile(takeStart);
    for (ISectorSearch* search : m_searches) {
      if (reader != nullptr) return;
      if (!search->Traits().byContent) (void)search->Found().ForEachFile(takeStart);
    }
  };
  for (walk(); reader != nullptr; walk()) {
    m_readied.push_back(reader);
    if (m_beforeReading) m_beforeReading(*reader);
  }
  if (covered.empty()) return;
  std::sort(covered.begin(), covered.end());
  for (const Found& f : found) {
    if (std::binary_search(covered.begin(), covered.end(), f.start)) m_covered[f.search].push_back(f.recordId);
  }
  for (std::vector<std::uint32_t>& ids : m_covered) {
    std::sort(ids.begin(), ids.end());
    m_coveredCount += ids.size();
  }
}

bool MergedResult::IsCovered(const FoundFileRecord& record) {
  const std::size_t i = IndexOf(record.engineKind);
  if (i == m_searches.size() || !m_searches[i]->Traits().byContent) return false;
  EnsureMerge();
  return std::binary_search(m_covered[i].begin(), m_covered[i].end(), record.recordId);
}

void MergedResult::ListRoot(std::vector<FoundFileRecord>& list) {
  const std::size_t first = list.size();
  // The carved files join the list in place (a card's root may hold tens of thousands): the sort
  // keeps equal names in the order they came, so the result is that of sorting them apart first.
  for (IFileRecoveryParse* engine : Engines()) (void)engine->ListFolder(nullptr, 0, list);
  list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(),
                            [this](const FoundFileRecord& record) { return IsCovered(record); }),
             list.end());
  if (list.size() > 1) scanlog::ScanLogStore::SortRecords(list);
}

std::uint32_t MergedResult::CountRoot() {
  std::uint32_t count = 0;
  for (IFileRecoveryParse* engine : Engines()) {
    std::uint32_t part = 0;
    (void)engine->CountFiles(nullptr, 0, part);
    count += part;
  }
  EnsureMerge();
  const auto covered = static_cast<std::uint32_t>(m_coveredCount);
  return count > covered ? count - covered : 0;
}

std::uint64_t MergedResult::FoundCount() {
  // Asked after every piece of a pass: no list of the engines is made for it.
  std::uint64_t count = m_fast ? m_fast->GetFoundCount() : 0;
  for (ISectorSearch* search : m_searches) count += search->Found().GetFoundCount();
  return count;
}

void MergedResult::ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) {
  const std::size_t first = list.size();
  if (m_fast) (void)m_fast->ListByType(filter, list);
  for (ISectorSearch* search : m_searches) {
    if (!search->Traits().byContent) {
      (void)search->Found().ListByType(filter, list);
      continue;
    }
    std::vector<FoundFileRecord> found;
    (void)search->Found().ListByType(filter, found);
    for (const FoundFileRecord& record : found) {
      if (!IsCovered(record)) list.push_back(record);
    }
  }
  for (std::size_t i = first; i < list.size(); ++i) list[i] = ClippedToVolume(list[i]);
  if (list.size() > 1) scanlog::ScanLogStore::SortRecords(list);
}

std::int32_t MergedResult::Visit(const RecordVisitor& visit, bool records) {
  const RecordVisitor clipped = [&](const FoundFileRecord& record) { return visit(ClippedToVolume(record)); };
  const RecordVisitor uncovered = [&](const FoundFileRecord& record) {
    return IsCovered(record) ? 0 : clipped(record);
  };
  if (m_fast) {
    if (std::int32_t rc = records ? m_fast->ForEachRecord(clipped) : m_fast->ForEachFile(clipped); rc != 0) return rc;
  }
  for (ISectorSearch* search : m_searches) {
    const bool content = search->Traits().byContent;
    if (content) EnsureMerge();
    const RecordVisitor& each = content ? uncovered : clipped;
    IFileRecoveryParse& engine = search->Found();
    if (std::int32_t rc = records ? engine.ForEachRecord(each) : engine.ForEachFile(each); rc != 0) return rc;
  }
  return 0;
}

std::int32_t MergedResult::ForEachFile(const RecordVisitor& visit) { return Visit(visit, false); }
std::int32_t MergedResult::ForEachRecord(const RecordVisitor& visit) { return Visit(visit, true); }

std::uint64_t MergedResult::FileCount() {
  m_ready = false;
  std::uint64_t files = 0;
  (void)ForEachFile([&](const FoundFileRecord& record) {
    if (!record.IsFolder()) ++files;
    return 0;
  });
  // The pass may file more: the merge is made again when it is next asked for.
  m_ready = false;
  return files;
}

std::uint64_t MergedResult::RunningFileCount() {
  // The engines' record counts hold folders and the carved copies of listed files, which the
  // result folds away. So the result itself is counted: the count may trail the records by a
  // moment, but never shows a file the result will not.
  const std::uint64_t records = FoundCount();
  const auto now = std::chrono::steady_clock::now();
  if (records != m_countedRecords && now >= m_nextCount) {
    m_countedFiles = FileCount();
    m_countedRecords = records;
    const auto done = std::chrono::steady_clock::now();
    m_nextCount = done + (done - now) * 50;
  }
  return m_countedFiles;
}

}  // namespace palisade::pass
