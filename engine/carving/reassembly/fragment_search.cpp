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

// Candidates read on as pieces of their own after one break, at most.
constexpr std::uint32_t kLeadsFollowed = 32;
// How much of a candidate a trial reads before it counts as a lead.
constexpr std::uint64_t kTrialBytes = 8192;
// How far after a break the candidates are looked at first.
constexpr std::uint64_t kNearBytes = std::uint64_t{1} << 20;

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
  // the file, in the order a card hands out free clusters (the nearest first; those within a MiB
  // before those further on): one whose first stretch ends the file is the answer; one that reads
  // soundly past its first cluster is read on at once, to the file's end (two pieces) or to its
  // own break, where the search goes on (several). True with `pieces` cut to the file when one
  // reads on to the end.
  bool Go(Pieces& pieces, std::uint64_t lastStart) {
    const Followed read = m_follower.Run(pieces, kOpen);
    if (read.step == Followed::Step::kEnd) {
      CutTo(pieces, read.at);
      return true;
    }
    if (read.step != Followed::Step::kBroken || read.at <= lastStart + 1) return false;
    if (pieces.size() >= m_limits.mostPieces || OverBudget()) return false;
    // The ends tried: the last cluster boundary before the break and a few before that, unless
    // another file starts right after the first (then the piece ends there for certain).
    std::vector<Break> breaks;
    std::uint64_t end = lastStart + (read.at - 1 - lastStart) / m_cluster * m_cluster;
    for (std::uint32_t k = 0; k < m_limits.breaksTried && end > lastStart; ++k, end -= m_cluster) {
      const std::uint64_t mediumEnd = pieces.back().offset + (end - lastStart);
      breaks.push_back({end, mediumEnd, mediumEnd});
      if (k == 0 && !m_follower.MayContinue(m_medium.Get(mediumEnd, 16))) break;
    }
    for (const std::uint64_t ring : {kNearBytes, m_limits.gapBytes}) {
      for (Break& at : breaks) {
        switch (TryRing(pieces, lastStart, at, std::min(ring, m_limits.gapBytes))) {
          case Ring::kFound: return true;
          case Ring::kStop: return false;
          case Ring::kNone: break;
        }
      }
      if (ring >= m_limits.gapBytes) break;
    }
    return false;
  }

  [[nodiscard]] bool CutShort() const { return m_cutShort; }

 private:
  struct Break {
    std::uint64_t end = 0;        // file offset the piece would end at
    std::uint64_t mediumEnd = 0;  // where that is on the medium
    std::uint64_t next = 0;       // the next cluster to look at after it
    std::uint32_t tried = 0;
    std::uint32_t leads = 0;  // candidates read on as a piece of their own
  };
  enum class Ring : std::uint8_t { kFound, kStop, kNone };

  // Tries the candidates after `at` up to `ring` bytes past its end, nearest first: kFound with
  // `pieces` set when one reads on to the file's end, at once or as a piece of its own after
  // which the search goes on (a lead: its first stretch read soundly).
  Ring TryRing(Pieces& pieces, std::uint64_t lastStart, Break& at, std::uint64_t ring) {
    for (std::uint64_t& candidate = at.next; at.tried < m_limits.candidatesPerBreak; candidate += m_cluster) {
      if (candidate - at.mediumEnd >= ring || candidate >= m_medium.Size()) return Ring::kNone;
      if (!m_follower.MayContinue(m_medium.Get(candidate, 16))) {
        // Another file's start: where it is whole, its clusters are its own.
        const std::uint64_t whole = WholeFileAt(candidate);
        if (whole > m_cluster) candidate += (whole - 1) / m_cluster * m_cluster;
        continue;
      }
      // The cluster right after the end is the piece read on; the next one lies a gap after it.
      if (candidate == at.mediumEnd) continue;
      ++at.tried;
      ++m_counts.candidates;
      if (!m_follower.Rewind(at.end)) return Ring::kStop;
      Pieces trial = Trial(pieces, lastStart, at.end, candidate);
      const Followed run = m_follower.Run(trial, at.end + std::max(m_cluster, kTrialBytes));
      if (run.step == Followed::Step::kEnd) {
        CutTo(trial, run.at);
        pieces = std::move(trial);
        return Ring::kFound;
      }
      if (run.at >= at.end + m_cluster && at.leads < kLeadsFollowed && pieces.size() + 1 < m_limits.mostPieces) {
        ++at.leads;
        // Read on from where the trial stopped (from the end again after a break in its stretch).
        if (run.step == Followed::Step::kBroken && !m_follower.Rewind(at.end)) return Ring::kStop;
        if (Go(trial, at.end)) {
          pieces = std::move(trial);
          return Ring::kFound;
        }
        // Entropy-coded data resynchronises: a candidate inside the stretch this one read
        // soundly reads on from within it to the same place, so none of them is tried.
        candidate += (run.at - at.end - 1) / m_cluster * m_cluster;
      }
      // The checkpoints kept must be those of the pieces as they are, not of a trial's.
      (void)m_follower.Rewind(at.end);
      if (OverBudget()) return Ring::kStop;
    }
    return Ring::kNone;
  }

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
