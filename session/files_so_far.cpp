/*
 * Walks the engine's list, hands on the files whose key is new, and sets the earliest time of the
 * next walk from how long this one took.
 */
#include "session/files_so_far.h"

#include <algorithm>
#include <string>

#include "engine/file_recovery_parse.h"

namespace palisade::session {

bool FilesSoFar::Due(std::uint64_t filesFound) const {
  return filesFound != m_listedAt && std::chrono::steady_clock::now() >= m_next;
}

std::vector<FoundEntry> FilesSoFar::TakeNew(IFileRecoveryParse& engine, std::uint64_t filesFound, std::size_t most) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<FoundEntry> added;
  (void)engine.ForEachFile([&](const FoundFileRecord& record) {
    // Tested before the key is recorded, so a file that did not fit the batch stays new for a
    // later call.
    if (added.size() >= most) return 1;
    if (record.IsFolder()) return 0;
    // One file per engine, record id and place: given once, whatever its record says later.
    const Key key{static_cast<std::uint32_t>(record.engineKind), record.recordId, record.entrySector,
                  record.firstDataSector};
    if (!m_seen.insert(key).second) return 0;
    FoundEntry entry{record, {}, 0};
    (void)engine.GetFolderPath(&record, entry.folderPath);
    entry.level = static_cast<std::int32_t>(std::count(entry.folderPath.begin(), entry.folderPath.end(), '/'));
    added.push_back(std::move(entry));
    return 0;
  });
  m_listedAt = filesFound;
  const auto done = std::chrono::steady_clock::now();
  // A 200 ms listing puts the next one at least 4 s away; a 30 ms one gives only 600 ms, so the 1
  // s minimum applies.
  m_next = done + std::max<std::chrono::steady_clock::duration>(kInterval, (done - start) * 20);
  return added;
}

}  // namespace palisade::session
