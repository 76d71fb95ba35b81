/*
 * Walks a piece sector by sector, offering each one to the searches in mark order until one takes
 * it, then moves on by the advance that search answered. Pieces without marks go through
 * DispatchChunk, which tests every sector; DispatchMarked skips sectors nobody claims or follows
 * on to, and hands the rest to DispatchChunk once a search is about to change bytes. The follow-on
 * state in the members outlives a call, so marked pieces are expected in reading order.
 */
#include "engine/pass/sector_dispatch.h"

#include <algorithm>

#include "platform/error_codes.h"

namespace palisade::pass {

SectorDispatcher::SectorDispatcher(const std::vector<ISectorSearch*>& searches, std::uint32_t bytesPerSector)
    : m_bytesPerSector(bytesPerSector) {
  for (ISectorSearch* search : searches) {
    const SearchTraits traits = search->Traits();
    if (traits.marks != kMarkNone) m_members.push_back(Member{search, traits, true});
  }
  // An earlier mark is a test that goes first.
  std::stable_sort(m_members.begin(), m_members.end(), [](const Member& a, const Member& b) {
    return FirstMark(a.traits.marks) < FirstMark(b.traits.marks);
  });
  FollowAll();
}

// Assumes each follow-on search may want the next sector, which costs at most an extra offer and
// misses none.
void SectorDispatcher::FollowAll() {
  m_following = 0;
  for (Member& member : m_members) {
    member.next = true;
    if (member.traits.followsOn) ++m_following;
  }
}

std::int32_t SectorDispatcher::DispatchChunk(std::span<std::uint8_t> piece, std::uint64_t first, PassReading& reading,
                                             std::int64_t& extraAdvance) {
  extraAdvance = 0;
  FollowAll();  // which sector a search saw last is not followed here
  const std::uint64_t count = piece.size() / m_bytesPerSector;
  std::int32_t result = kErrorSuccess;
  std::uint64_t i = 0;
  while (i < count) {
    const std::span<std::uint8_t> rest = piece.subspan(i * m_bytesPerSector);
    const SectorOffer offer{rest, rest, first + i, m_bytesPerSector, &reading};
    std::uint64_t advance = 1;
    for (Member& member : m_members) {
      const Taken taken = member.search->OfferSector(offer);
      if (!taken.taken) continue;
      result = taken.result;
      if (result == ScanCancelled) {
        // The file at this sector was not recorded: it counts as not examined, so a resumed scan
        // looks at it again.
        extraAdvance = -static_cast<std::int64_t>(count - i);
        return result;
      }
      // An advance of 0 counts as 1, or the loop would stay on this sector for good.
      advance = taken.advance == 0 ? 1 : taken.advance;
      break;
    }
    i += advance;
  }
  // A file may reach past the piece: with 8 sectors, one taken at index 6 with advance 10 leaves i
  // at 16, so 8 is reported.
  extraAdvance = static_cast<std::int64_t>(i - count);
  return result;
}

std::int32_t SectorDispatcher::DispatchMarked(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> marks,
                                              std::uint64_t first, PassReading& reading,
                                              std::int64_t& extraAdvance) {
  extraAdvance = 0;
  const std::uint64_t count = std::min<std::uint64_t>(piece.size() / m_bytesPerSector, marks.size());
  std::int32_t result = kErrorSuccess;
  std::uint64_t i = 0;
  while (i < count) {
    const std::uint8_t mark = marks[i];
    if (mark == kMarkNone && m_following == 0) {
      // No test takes it, and no search follows on to it.
      result = kErrorInvalidParameter;
      ++i;
      continue;
    }
    const std::uint64_t sector = first + i;
    std::uint64_t advance = 1;
    bool taken = false;
    for (Member& member : m_members) {
      const bool claimed = (mark & member.traits.marks) != 0;
      if (!claimed && !(member.traits.followsOn && member.next)) continue;
      if (claimed && member.traits.changesBytes) {
        // The search changes the bytes the following sectors are tested on: from here on the
        // piece is a copy, tested sector by sector.
        const std::span<const std::uint8_t> rest = piece.subspan(i * m_bytesPerSector, (count - i) * m_bytesPerSector);
        m_pieceCopy.assign(rest.begin(), rest.end());
        // The copy ends where the piece ends, so its extraAdvance holds for the whole piece: with
        // 8 sectors copied from index 3, a stop at copy index 2 gives -3, meaning 5 examined.
        return DispatchChunk(m_pieceCopy, sector, reading, extraAdvance);
      }
      const std::span<const std::uint8_t> rest = piece.subspan(i * m_bytesPerSector, (count - i) * m_bytesPerSector);
      const Taken answer = member.search->OfferSector(SectorOffer{rest, {}, sector, m_bytesPerSector, &reading});
      // Updated even when the search declines: if only sector 5 is marked and nothing takes it,
      // the search sees 5 and 6 but not 7. m_following must change along with it, or the quick
      // skip above would pass over sectors a search still follows on to.
      if (member.traits.followsOn && member.next != claimed) {
        member.next = claimed;
        m_following += claimed ? 1 : -1;
      }
      if (!answer.taken) continue;
      result = answer.result;
      if (result == ScanCancelled) {
        extraAdvance = -static_cast<std::int64_t>(count - i);
        FollowAll();
        return result;
      }
      advance = answer.advance == 0 ? 1 : answer.advance;
      taken = true;
      break;
    }
    if (!taken) result = kErrorInvalidParameter;
    i += advance;
  }
  extraAdvance = static_cast<std::int64_t>(i - count);
  return result;
}

}  // namespace palisade::pass
