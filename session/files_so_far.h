#pragma once
// The files a running scan has filed so far, handed out a batch at a time: each call lists the
// engine's files and gives those it has not given before, as many as the caller still wants (it
// remembers only those it gave). Listing reads the scan's logs, so it is
// done at most about once a second and, on a large scan, within a twentieth of the scan's time.

#include <chrono>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "session/scan_result.h"

namespace palisade {
class IFileRecoveryParse;
}

namespace palisade::session {

class FilesSoFar {
 public:
  // True when a listing is due: the count of files found moved since the last one, and its time
  // has come.
  [[nodiscard]] bool Due(std::uint64_t filesFound) const;
  // At most `most` files of engine not handed out before, with their folder paths, in the
  // engine's order. Call on the thread that runs the scan, between its reports.
  [[nodiscard]] std::vector<FoundEntry> TakeNew(IFileRecoveryParse& engine, std::uint64_t filesFound, std::size_t most);
  [[nodiscard]] std::size_t Given() const { return m_seen.size(); }

  static constexpr std::chrono::milliseconds kInterval{1000};

 private:
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t>;
  std::set<Key> m_seen;
  std::uint64_t m_listedAt = UINT64_MAX;  // the found count at the last listing
  std::chrono::steady_clock::time_point m_next{};
};

}  // namespace palisade::session
