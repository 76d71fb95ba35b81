#pragma once
// The files and folders the user ticked, keyed so that records of different volumes and engines
// never collide: (volume id << 16 | low 16 bits of the engine kind, record id), ordered by the
// first member, then the record id. Each value is a whole copy of the entry, so ticks survive a new
// selection or a new listing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "session/scan_result.h"

namespace palisade::session {

struct TickKey {
  std::uint32_t volumeAndEngine = 0;
  std::uint32_t recordId = 0;
  [[nodiscard]] static TickKey Of(const FoundFileRecord& record);
  friend auto operator<=>(const TickKey&, const TickKey&) = default;
};

class TickSet {
 public:
  // Inserts the entry when its key is absent (true when it was).
  bool Tick(const FoundEntry& entry);
  // Erases it (true when it was there).
  bool Untick(const FoundFileRecord& record);
  // Ticks or unticks every entry of a list (a whole type or folder).
  void SetAll(const std::vector<FoundEntry>& entries, bool ticked);
  [[nodiscard]] bool IsTicked(const FoundFileRecord& record) const;
  void Clear() { m_entries.clear(); }

  [[nodiscard]] std::size_t Count() const { return m_entries.size(); }
  [[nodiscard]] bool Empty() const { return m_entries.empty(); }
  // The sum of the ticked records' sizes.
  [[nodiscard]] std::uint64_t TotalBytes() const;
  // The ticked entries in key order.
  [[nodiscard]] std::vector<FoundEntry> Entries() const;

 private:
  std::map<TickKey, FoundEntry> m_entries;
};

}  // namespace palisade::session
