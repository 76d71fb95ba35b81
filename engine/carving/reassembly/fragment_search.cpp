#include "engine/carving/reassembly/fragment_search.h"

#include <algorithm>
#include <map>
#include <vector>

namespace palisade::carving::reassembly {

namespace {

// Cuts the pieces to the file's first `length` bytes.
void CutTo(Pieces& pieces, std::uint64_t length) {
  std::uint64_t fileStart = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    if (piece.length == kOpen || length - fileStart <= piece.length) {
      piece.length = length - fileStart;
      pieces.resize(piece.length == 0 ? i : i + 1);
      return;
    }
    fileStart += piece.length;
  }
}

// Pieces of their own tried after a break when no candidate reads on to the file's end.
constexpr std::size_t kLeadsFollowed = 8;

// The pieces with the last one ending at file offset `end` and an open one at `candidate` after it.
Pieces Trial(const Pieces& pieces, std::uint64_t lastStart, std::uint64_t end, std::uint64_t candidate) {
  Pieces trial = pieces;
  trial.back().length = end - lastStart;
  trial.push_back({candidate, kOpen});
  return trial;
}

class Search {
 public:
  Search(MediumBytes& medium, Follower& follower, std::uint64_t cluster, const SearchLimits& limits,
         SearchCounts& counts)
      : m_medium(medium), m_follower(follower), m_cluster(cluster), m_limits(limits), m_counts(counts),
        m_workAtStart(follower.Work()) {}

  // Reads on over `pieces` (the last one open, starting at file offset lastStart). At a break,
  // the clusters after each of the last few cluster boundaries before it are tried as the rest of
  // the file, read on to its end (two pieces: the strongest test there is). When none is, the
  // candidates that read on past their first cluster are taken as a piece of their own and the
  // search goes on from where each breaks. True with `pieces` cut to the file when one reads on to the end.
  bool Go(Pieces& pieces, std::uint64_t lastStart) {
    const Followed read = m_follower.Run(pieces, kOpen);
    if (read.step == Followed::Step::kEnd) {
      CutTo(pieces, read.at);
      return true;
    }
    if (read.step != Followed::Step::kBroken || read.at <= lastStart + 1) return false;
    if (pieces.size() >= m_limits.mostPieces || OverBudget()) return false;
    const Piece last = pieces.back();
    struct Lead {
      std::uint64_t end = 0;        // file offset the piece before it ends at
      std::uint64_t candidate = 0;  // medium offset it starts at
    };
    std::vector<Lead> leads;
    std::uint64_t end = lastStart + (read.at - 1 - lastStart) / m_cluster * m_cluster;
    for (std::uint32_t k = 0; k < m_limits.breaksTried && end > lastStart; ++k, end -= m_cluster) {
      const std::uint64_t mediumEnd = last.offset + (end - lastStart);
      // The cluster right after the end is the piece read on (unless another file starts there);
      // the next one lies a gap after it.
      std::uint32_t tried = 0;
      for (std::uint64_t candidate = mediumEnd; tried < m_limits.candidatesPerBreak; candidate += m_cluster) {
        if (candidate - mediumEnd > m_limits.gapBytes || candidate >= m_medium.Size()) break;
        if (!m_follower.MayContinue(m_medium.Get(candidate, 16))) {
          // Another file's start: where it is whole, its clusters are its own.
          const std::uint64_t whole = WholeFileAt(candidate);
          if (whole > m_cluster) candidate += (whole - 1) / m_cluster * m_cluster;
          continue;
        }
        if (candidate == mediumEnd) continue;
        ++tried;
        ++m_counts.candidates;
        if (!m_follower.Rewind(end)) return false;
        Pieces trial = Trial(pieces, lastStart, end, candidate);
        const Followed run = m_follower.Run(trial, kOpen);
        if (run.step == Followed::Step::kEnd) {
          CutTo(trial, run.at);
          pieces = std::move(trial);
          return true;
        }
        if (run.at >= end + m_cluster) leads.push_back({end, candidate});
        // The checkpoints kept must be those of the pieces as they are, not of a trial's.
        (void)m_follower.Rewind(end);
        if (OverBudget()) return false;
      }
    }
    if (pieces.size() + 1 >= m_limits.mostPieces) return false;
    // In the order they were met: the nearest cluster after the latest end first, as a card's
    // clusters are handed out. How far one reads on says little: the entropy-coded data of a
    // photo resynchronises after a gap, so a piece that skips one reads on as far.
    if (leads.size() > kLeadsFollowed) leads.resize(kLeadsFollowed);
    for (const Lead& lead : leads) {
      if (!m_follower.Rewind(lead.end)) continue;
      Pieces trial = Trial(pieces, lastStart, lead.end, lead.candidate);
      if (Go(trial, lead.end)) {
        pieces = std::move(trial);
        return true;
      }
      (void)m_follower.Rewind(lead.end);
      if (OverBudget()) return false;
    }
    return false;
  }

  [[nodiscard]] bool CutShort() const { return m_cutShort; }

 private:
  std::uint64_t WholeFileAt(std::uint64_t offset) {
    const auto known = m_whole.find(offset);
    if (known != m_whole.end()) return known->second;
    return m_whole[offset] = m_follower.WholeFileAt(offset);
  }

  bool OverBudget() {
    if (m_follower.Work() - m_workAtStart <= m_limits.workBytes) return false;
    m_cutShort = true;
    return true;
  }

  MediumBytes& m_medium;
  Follower& m_follower;
  std::uint64_t m_cluster;
  const SearchLimits& m_limits;
  SearchCounts& m_counts;
  std::uint64_t m_workAtStart;
  bool m_cutShort = false;
  std::map<std::uint64_t, std::uint64_t> m_whole;  // WholeFileAt's answers
};

}  // namespace

bool Reassemble(MediumBytes& medium, Follower& follower, std::uint64_t start, std::uint64_t cluster,
                const SearchLimits& limits, SearchCounts& counts, Reassembly& out) {
  out = {};
  if (cluster == 0 || start >= medium.Size()) return false;
  Pieces pieces{{start, kOpen}};
  follower.SetSpacing(cluster);
  if (!follower.Start(pieces)) return false;
  const std::uint64_t workBefore = follower.Work();
  Search search(medium, follower, cluster, limits, counts);
  const bool found = search.Go(pieces, 0);
  counts.workBytes += follower.Work() - workBefore;
  if (search.CutShort()) ++counts.cutShort;
  if (!found) return false;
  out.pieces = std::move(pieces);
  out.cluster = cluster;
  for (const Piece& piece : out.pieces) out.length += piece.length;
  return true;
}

}  // namespace palisade::carving::reassembly
