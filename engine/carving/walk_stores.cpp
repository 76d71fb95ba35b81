// SQLite's write-ahead log walked frame by frame: each frame's header (page number, commit size,
// the log's two salts, the running checksum) and its page. The log ends after the last frame whose
// salts and checksum hold; frames after it are left over from an earlier use of the log.
#include <algorithm>

#include "engine/carving/structure_walk.h"
#include "engine/carving/wal_checksum.h"

namespace palisade::carving {

Walk WalkSqliteWal(WalkSource& src) {
  const auto header = src.Get(0, kWalHeaderBytes);
  if (header.empty()) return WalkJunk();
  const std::uint32_t magic = WalBe32(header.data()), pageSize = WalBe32(header.data() + 8);
  if ((magic != 0x377F0682u && magic != 0x377F0683u) || pageSize < 512 || pageSize > 65536 ||
      (pageSize & (pageSize - 1)) != 0)
    return WalkJunk();
  WalChecksum sum(magic == 0x377F0683u);
  sum.Add(header.data(), 24);
  if (sum.first != WalBe32(header.data() + 24) || sum.second != WalBe32(header.data() + 28)) return WalkJunk();
  if (src.StartOnly()) return WalkStartHolds();
  const std::uint32_t salt1 = WalBe32(header.data() + 16), salt2 = WalBe32(header.data() + 20);
  std::uint64_t end = kWalHeaderBytes;
  for (std::uint64_t at = kWalHeaderBytes;; at += kWalFrameHeaderBytes + pageSize) {
    const auto frame = src.Get(at, kWalFrameHeaderBytes);
    if (frame.empty() || WalBe32(frame.data()) == 0 || WalBe32(frame.data() + 8) != salt1 ||
        WalBe32(frame.data() + 12) != salt2)
      break;
    const std::uint32_t want1 = WalBe32(frame.data() + 16), want2 = WalBe32(frame.data() + 20);
    WalChecksum next = sum;
    next.Add(frame.data(), 8);
    bool whole = true;
    for (std::uint64_t done = 0; done < pageSize && whole;) {
      const std::size_t piece = std::min<std::uint64_t>(WalkSource::kMaxSpan, pageSize - done);
      const auto page = src.Get(at + kWalFrameHeaderBytes + done, piece);
      whole = !page.empty();
      if (whole) next.Add(page.data(), piece);
      done += piece;
    }
    if (!whole || next.first != want1 || next.second != want2) break;
    sum = next;
    end = at + kWalFrameHeaderBytes + pageSize;
  }
  // A log of no frames is a header alone: nothing of a database to recover.
  return end > kWalHeaderBytes ? WalkEnd(end) : WalkBroken();
}

}  // namespace palisade::carving
