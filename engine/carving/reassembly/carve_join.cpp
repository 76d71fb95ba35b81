#include "engine/carving/reassembly/carve_join.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>

#include "engine/carving/reassembly/jpeg_follower.h"
#include "engine/carving/reassembly/mp4_follower.h"
#include "engine/carving/structure_walk.h"
#include "engine/carving/walk_source.h"

namespace palisade::carving::reassembly {

namespace {

// Starts seen before the cluster size they show is trusted: with fewer, a few files that happen
// to lie an even number of clusters apart would double it.
constexpr std::uint64_t kStartsToTell = 8;
constexpr std::uint64_t kLargestCluster = 32768;
// The searches of a scan may read half the volume's size, and this much on a small one.
constexpr std::uint64_t kLeastScanBudget = std::uint64_t{64} << 20;
// How far back from where a file stops making sense its piece may have ended.
constexpr std::uint64_t kBreakLagBytes = 8192;

}  // namespace

namespace {

// Movies whose sample table tells where each sample lies in the file.
bool IsMovie(FileTypeId type) { return type == kTypeMp4 || type == kTypeMov || type == kType3gp; }

}  // namespace

bool Joinable(FileTypeId type) { return type == kTypeJpg || IsMovie(type); }

SearchLimits LimitsFor(std::uint64_t cluster) {
  SearchLimits limits;
  if (cluster == 0) return limits;
  limits.breaksTried = static_cast<std::uint32_t>(std::max<std::uint64_t>(2, kBreakLagBytes / cluster));
  limits.gapBytes = std::uint64_t{32} << 20;
  limits.candidatesPerBreak = static_cast<std::uint32_t>(limits.gapBytes / cluster);
  return limits;
}

bool FindPieces(DiskReader& reader, std::uint32_t unitSize, FileTypeId type, std::uint64_t startUnit,
                std::uint64_t cluster, const SearchLimits& limits, SearchCounts& counts, Reassembly& out) {
  out = {};
  if (!Joinable(type) || unitSize == 0 || cluster < unitSize || cluster % unitSize != 0) return false;
  ReaderBytes medium(reader, unitSize);
  JpegFollower jpeg(medium);
  Mp4Follower movie(medium);
  Follower& follower = IsMovie(type) ? static_cast<Follower&>(movie) : jpeg;
  if (IsMovie(type)) {
    // A movie's box walk cannot tell its media data went on in another file's clusters: its
    // sample table can. One that reads soundly in one piece (or has no table to read) is left.
    const Pieces whole{{startUnit * unitSize, kOpen}};
    movie.SetSpacing(cluster);
    if (!movie.Start(whole) || movie.Run(whole, kOpen).step != Followed::Step::kBroken) return false;
  }
  ++counts.searched;
  if (!Reassemble(medium, follower, startUnit * unitSize, cluster, limits, counts, out)) return false;
  if (out.pieces.size() < 2) return false;
  ++counts.reassembled;
  return true;
}

void CarveJoin::NoteStart(std::uint64_t unit, std::uint32_t unitSize) {
  if (m_starts++ == 0) {
    m_firstStart = unit;
    return;
  }
  const std::uint64_t apart = (unit > m_firstStart ? unit - m_firstStart : m_firstStart - unit) * unitSize;
  if (apart != 0) m_alignBits = std::min<std::uint32_t>(m_alignBits, static_cast<std::uint32_t>(std::countr_zero(apart)));
}

std::uint64_t BootSectorClusterBytes(std::span<const std::uint8_t> sector) {
  if (sector.size() < 512 || sector[510] != 0x55 || sector[511] != 0xAA) return 0;
  const auto name = [&](std::string_view what) {
    return std::equal(what.begin(), what.end(), sector.begin() + 3);
  };
  std::uint64_t bytes = 0;
  if (name("EXFAT   ")) {
    if (sector[108] < 9 || sector[108] > 12 || sector[109] > 25) return 0;
    bytes = std::uint64_t{1} << (sector[108] + sector[109]);
  } else {
    const std::uint32_t perSector = sector[11] | static_cast<std::uint32_t>(sector[12]) << 8;
    std::uint32_t perCluster = sector[13];
    if (name("NTFS    ") && perCluster > 0x80) perCluster = perCluster >= 0xE0 ? 1u << (256 - perCluster) : 0;
    if (!std::has_single_bit(perSector) || perSector < 512 || perSector > 4096 || !std::has_single_bit(perCluster))
      return 0;
    bytes = std::uint64_t{perSector} * perCluster;
  }
  return bytes <= (std::uint64_t{1} << 25) ? bytes : 0;
}

std::uint64_t CarveJoin::ClusterBytes(CarveContext& ctx) {
  const std::uint32_t unitSize = ctx.unitSize;
  if (!m_volumeProbed) {
    m_volumeProbed = true;
    m_bootCluster = 0;
    std::vector<std::uint8_t> sector(std::max<std::uint32_t>(unitSize, 512));
    if (unitSize != 0 && ReadUnits(ctx, m_volumeUnit, std::max<std::uint32_t>(1, 512 / unitSize), sector.data()))
      m_bootCluster = BootSectorClusterBytes(sector);
    if (m_bootCluster % unitSize != 0 || m_bootCluster > kLargestCluster) m_bootCluster = 0;
  }
  const bool told = m_starts >= kStartsToTell && m_alignBits < 63;
  const std::uint64_t shown =
      told ? std::max<std::uint64_t>(std::min<std::uint64_t>(std::uint64_t{1} << m_alignBits, kLargestCluster), unitSize)
           : unitSize;
  if (m_bootCluster != 0) return told ? std::min(m_bootCluster, shown) : m_bootCluster;
  return shown;
}

bool CarveJoin::TryJoin(CarveContext& ctx, const SignatureRow& row, Reassembly& out) {
  if (!Joinable(row.type) || ctx.reader == nullptr || row.format->walk == nullptr) return false;
  const std::uint64_t budget = std::max(ctx.reader->totalSectors * ctx.unitSize / 2, kLeastScanBudget);
  if (m_counts.workBytes >= budget) return false;
  // Only a file whose structure broke part-way is looked for; one that ends soundly is whole (a
  // movie's sample table decides that for it).
  if (!IsMovie(row.type)) {
    WalkSource source(ctx, ctx.startUnit, row.format->walkLimit);
    const Walk walk = row.format->walk(source);
    ctx.cursor = ctx.startUnit;
    if (walk.outcome != Walk::Outcome::kBroken || ctx.lastCallbackResult != 0) return false;
  }
  const std::uint64_t cluster = ClusterBytes(ctx);
  SearchLimits limits = LimitsFor(cluster);
  limits.workBytes = std::min(limits.workBytes, budget - m_counts.workBytes);
  return FindPieces(*ctx.reader, ctx.unitSize, row.type, ctx.startUnit, cluster, limits, m_counts, out);
}

}  // namespace palisade::carving::reassembly
