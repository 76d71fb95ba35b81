#pragma once
// The per-sector step of the professional pass: every sector of a piece is offered, in order, to
// the searches that take sectors, in the order of their marks, until one takes it.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/pass/sector_search.h"

namespace palisade::pass {

class SectorDispatcher {
 public:
  // searches: those of this run, in any order; the ones that take no sector are left out.
  SectorDispatcher(const std::vector<ISectorSearch*>& searches, std::uint32_t bytesPerSector);

  // Offers each sector of piece (sectors from absolute sector `first`). extraAdvance: sectors past
  // the piece that a carved file covered (positive), or minus the sectors not yet examined when a
  // search was stopped in the piece. Returns the last search's result.
  std::int32_t DispatchChunk(std::span<std::uint8_t> piece, std::uint64_t first, PassReading& reading,
                             std::int64_t& extraAdvance);

  // The same over a piece whose sectors were classified ahead (marks: one per sector), with the
  // same calls and results: the searches see only the sectors their marks take, and a search that
  // follows on also the one after each of them. The piece is not changed: from a sector a search
  // changes bytes for (a file record) on, the rest of the piece is copied and goes through the
  // tests one by one.
  std::int32_t DispatchMarked(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> marks,
                              std::uint64_t first, PassReading& reading, std::int64_t& extraAdvance);

 private:
  struct Member {
    ISectorSearch* search = nullptr;
    SearchTraits traits;
    // It follows on and its last call was at one of its marks: the next sector goes to it too.
    bool next = true;
  };
  void FollowAll();

  std::vector<Member> m_members;  // in the order of their marks
  std::uint32_t m_bytesPerSector;
  std::size_t m_following = 0;   // members whose `next` holds among those that follow on
  std::vector<std::uint8_t> m_pieceCopy;  // the rest of a marked piece from a changed sector on
};

}  // namespace palisade::pass
