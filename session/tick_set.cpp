/*
 * Holds ticked entries in a map where TickKey::Of supplies the key for insert, erase and lookup,
 * so two records match by volume, engine and record id alone.
 */
#include "session/tick_set.h"

namespace palisade::session {

TickKey TickKey::Of(const FoundFileRecord& record) {
  const auto engine = static_cast<std::uint32_t>(record.engineKind) & 0xFFFFu;
  // Volume 2 with engine kind 3 gives 2 << 16 | 3 = 131075; the mask keeps engine bits out of the
  // volume's half.
  return {(static_cast<std::uint32_t>(record.volumeId) << 16) | engine, record.recordId};
}

// emplace does not overwrite, so ticking again keeps the first copy.
bool TickSet::Tick(const FoundEntry& entry) { return m_entries.emplace(TickKey::Of(entry.record), entry).second; }

bool TickSet::Untick(const FoundFileRecord& record) { return m_entries.erase(TickKey::Of(record)) != 0; }

void TickSet::SetAll(const std::vector<FoundEntry>& entries, bool ticked) {
  for (const FoundEntry& e : entries) {
    if (ticked) (void)Tick(e);
    else (void)Untick(e.record);
  }
}

bool TickSet::IsTicked(const FoundFileRecord& record) const { return m_entries.contains(TickKey::Of(record)); }

std::uint64_t TickSet::TotalBytes() const {
  std::uint64_t total = 0;
  for (const auto& [key, entry] : m_entries) total += entry.record.size;
  return total;
}

std::vector<FoundEntry> TickSet::Entries() const {
  std::vector<FoundEntry> out;
  out.reserve(m_entries.size());
  for (const auto& [key, entry] : m_entries) out.push_back(entry);
  return out;
}

}  // namespace palisade::session
