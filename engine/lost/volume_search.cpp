#include "engine/lost/volume_search.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>
#include <vector>

#include "engine/lost/partition_copies.h"
#include "engine/lost/volume_candidates.h"
#include "engine/exfat/boot_region.h"
#include "platform/error_codes.h"

namespace palisade::lost {

namespace {

constexpr std::uint64_t kTrackSectors = 63;
constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::int32_t kScoreTableEntry = 3;

using CandidateKey = std::tuple<LostFileSystem, std::uint64_t, std::uint64_t>;

CandidateKey KeyOf(const Candidate& c) { return {c.fileSystem, c.firstSector, c.sectorCount}; }

bool ReadSpan(DiskReader& reader, std::uint64_t sector, std::uint32_t count, std::uint32_t sectorBytes,
              std::vector<std::uint8_t>& buffer) {
  buffer.assign(static_cast<std::size_t>(count) * sectorBytes, 0);
  std::uint32_t got = 0;
  return ReadSectors(reader, sector, count, sectorBytes, buffer.data(), got) == kErrorSuccess && got == count;
}

struct TableFind {
  TableEntry entry;
  std::uint32_t foundBy = 0;
};

// The entries of the MBR, and of the primary GPT or, when that is gone, the backup one.
std::vector<TableFind> ReadTables(DiskReader& reader, std::uint32_t sectorBytes) {
  std::vector<TableFind> finds;
  std::vector<std::uint8_t> sector;
  const std::uint64_t total = reader.totalSectors;
  if (total == 0) return finds;
  if (ReadSpan(reader, 0, 1, sectorBytes, sector)) {
    // A volume's own boot sector at sector 0 (a card formatted without a table) holds boot code
    // where a table would be.
    std::vector<Candidate> volume;
    CandidatesOf(sector, 0, sectorBytes, volume);
    if (volume.empty()) {
      const SectorRead read = [&](std::uint64_t at, std::vector<std::uint8_t>& bytes) {
        return at < total && ReadSpan(reader, at, 1, sectorBytes, bytes);
      };
      for (const TableEntry& e : ReadMbrPartitions(read, total)) finds.push_back({e, kByPartitionTable});
    }
  }
  for (const auto& [at, bit] : {std::pair{std::uint64_t{1}, kByPartitionTable}, std::pair{total - 1, kByBackupGpt}}) {
    GptHeader header;
    if (at >= total || !ReadSpan(reader, at, 1, sectorBytes, sector) ||
        !DecodeGptHeader(sector, total, sectorBytes, header) || header.ownLba != at) {
      continue;
    }
    std::vector<std::uint8_t> array;
    const auto sectors = static_cast<std::uint32_t>((header.EntryBytes() + sectorBytes - 1) / sectorBytes);
    std::vector<TableEntry> entries;
    if (!ReadSpan(reader, header.entriesLba, sectors, sectorBytes, array) ||
        !ReadGptEntries(header, array, total, entries)) {
      continue;
    }
    for (const TableEntry& e : entries) finds.push_back({e, bit});
    break;  // the primary GPT holds; its backup says the same
  }
  return finds;
}

// The candidates whose boot sector or backup sits where a table entry says its volume lies.
void CandidatesAt(DiskReader& reader, std::uint32_t sectorBytes, const TableEntry& entry,
                  std::vector<Candidate>& out) {
  std::vector<std::uint8_t> sector;
  std::vector<Candidate> found;
  for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{6}, std::uint64_t{exfat::kBackupRegionSector},
                                 entry.sectorCount - 1}) {
    if (at >= entry.sectorCount || !ReadSpan(reader, entry.firstSector + at, 1, sectorBytes, sector)) continue;
    CandidatesOf(sector, entry.firstSector + at, sectorBytes, found);
  }
  for (const Candidate& c : found) {
    if (c.firstSector == entry.firstSector) out.push_back(c);
  }
}

class Clock {
 public:
  Clock() : m_start(std::chrono::steady_clock::now()) {}
  std::uint32_t SecondsLeft(std::uint64_t done, std::uint64_t total) const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    if (done == 0 || elapsed < 1.0) return kNoTimeEstimate;
    return static_cast<std::uint32_t>(elapsed * static_cast<double>(total - done) / static_cast<double>(done));
  }

 private:
  std::chrono::steady_clock::time_point m_start;
};

// Volumes at a track or 1 MiB boundary: where partitioning tools put them, and all the fast pass
// looks for.
bool OnBoundary(std::uint64_t sector, std::uint64_t mibSectors) {
  return sector % kTrackSectors == 0 || sector % mibSectors == 0;
}

// By first sector; among the volumes that overlap one another (a chain of overlaps counts), the
// best scored first, each given its place.
void Rank(std::vector<LostVolume>& volumes) {
  std::sort(volumes.begin(), volumes.end(), [](const LostVolume& a, const LostVolume& b) {
    return std::tie(a.firstSector, a.sectorCount) < std::tie(b.firstSector, b.sectorCount);
  });
  std::vector<LostVolume> ranked;
  for (std::size_t i = 0; i < volumes.size();) {
    std::size_t j = i + 1;
    std::uint64_t end = volumes[i].firstSector + volumes[i].sectorCount;
    while (j < volumes.size() && volumes[j].firstSector < end) {
      end = std::max(end, volumes[j].firstSector + volumes[j].sectorCount);
      ++j;
    }
    std::stable_sort(volumes.begin() + static_cast<std::ptrdiff_t>(i), volumes.begin() + static_cast<std::ptrdiff_t>(j),
                     [](const LostVolume& a, const LostVolume& b) { return a.score > b.score; });
    for (std::size_t k = i; k < j; ++k) {
      volumes[k].overlapRank = j - i > 1 ? static_cast<std::int32_t>(k - i + 1) : 0;
    }
    i = j;
  }
}

}  // namespace

std::int32_t SearchLostVolumes(DiskReader& reader, std::uint32_t sectorBytes, const SearchOptions& options,
                               ScanProgressCallback progress, void* user, SearchReport& report) {
  report = SearchReport{};
  if (!reader.IsOpen() || sectorBytes < 512 || sectorBytes > kSearchPieceBytes) return kErrorInvalidParameter;
  const std::uint64_t total = reader.totalSectors;
  const std::uint64_t mibSectors = std::max<std::uint64_t>(1, kMiB / sectorBytes);
  const std::uint64_t totalBytes = total * sectorBytes;

  std::set<CandidateKey> seen;
  std::vector<Candidate> candidates;
  const auto add = [&](const Candidate& c) {
    if (seen.insert(KeyOf(c)).second) candidates.push_back(c);
  };

  // What the tables still say comes first: those volumes are looked for wherever they start.
  const std::vector<TableFind> tables = ReadTables(reader, sectorBytes);
  std::vector<std::vector<Candidate>> tableCandidates(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    CandidatesAt(reader, sectorBytes, tables[i].entry, tableCandidates[i]);
    for (const Candidate& c : tableCandidates[i]) add(c);
  }

  // One sequential pass over the drive.
  const std::uint32_t pieceSectors = kSearchPieceBytes / sectorBytes;
  const std::uint32_t readPieceSectors = std::max<std::uint32_t>(1, kReadPieceBytes / sectorBytes);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(pieceSectors) * sectorBytes);
  std::vector<Candidate> found;
  const Clock clock;
  for (std::uint64_t position = 0; position < total;) {
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(pieceSectors, total - position));
    std::uint32_t got = 0;
    const std::int32_t rc = ReadSectors(reader, position, count, sectorBytes, buffer.data(), got);
    // Unreadable sectors are skipped; any other failure (the medium gone, a bad request) ends it.
    if (rc != kErrorSuccess && rc != kErrorReadFault) {
      report = SearchReport{};
      return rc;
    }
    const auto examine = [&](const std::uint8_t* bytes, std::uint64_t at) {
      const std::span<const std::uint8_t> sector(bytes, sectorBytes);
      if (!HasBootSignature(sector)) return;
      found.clear();
      CandidatesOf(sector, at, sectorBytes, found);
      for (const Candidate& c : found) {
        if (options.deep || OnBoundary(c.firstSector, mibSectors)) add(c);
      }
    };
    for (std::uint32_t i = 0; i < got; ++i) examine(buffer.data() + static_cast<std::size_t>(i) * sectorBytes, position + i);
    std::uint64_t advance = got;
    if (rc != kErrorSuccess || got < count) {
      // The piece that failed is read again sector by sector, so that only the sectors that
      // cannot be read are left out; the pass goes on behind it.
      const std::uint64_t retry = std::min<std::uint64_t>(readPieceSectors, total - position - got);
      for (std::uint64_t k = 0; k < retry; ++k) {
        std::uint32_t one = 0;
        const std::uint64_t at = position + got + k;
        if (ReadSectors(reader, at, 1, sectorBytes, buffer.data(), one) == kErrorSuccess && one == 1) {
          examine(buffer.data(), at);
          ++report.sectorsRead;
        } else {
          ++report.unreadableSectors;
        }
      }
      advance += retry;
    }
    report.sectorsRead += got;
    position += advance;
    if (progress != nullptr) {
      const std::uint64_t done = position * sectorBytes;
      const auto percent = static_cast<std::int32_t>(totalBytes == 0 ? 100 : done * 100 / totalBytes);
      if (const std::int32_t answer = progress(user, percent, 100, clock.SecondsLeft(done, totalBytes), done,
                                               totalBytes, candidates.size(), 0);
          answer != 0) {
        report = SearchReport{};
        return answer;
      }
    }
  }

  for (const Candidate& c : candidates) {
    LostVolume volume;
    if (CheckCandidate(reader, sectorBytes, c, volume)) report.volumes.push_back(volume);
  }
  // A table entry adds its way of finding and its points to the volume it agrees with; an entry
  // whose volume shows no file system known here is kept as what the table says.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    bool matched = false;
    for (LostVolume& v : report.volumes) {
      const bool agrees = std::any_of(tableCandidates[i].begin(), tableCandidates[i].end(), [&](const Candidate& c) {
        return KeyOf(c) == CandidateKey{v.fileSystem, v.firstSector, v.sectorCount};
      });
      if (!agrees) continue;
      if ((v.foundBy & (kByPartitionTable | kByBackupGpt)) == 0) v.score += kScoreTableEntry;
      v.foundBy |= tables[i].foundBy;
      matched = true;
    }
    if (!matched) {
      LostVolume v;
      v.firstSector = tables[i].entry.firstSector;
      v.sectorCount = tables[i].entry.sectorCount;
      v.foundBy = tables[i].foundBy;
      report.volumes.push_back(v);
    }
  }
  Rank(report.volumes);
  return kErrorSuccess;
}

}  // namespace palisade::lost
