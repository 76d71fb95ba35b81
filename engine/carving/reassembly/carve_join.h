#pragma once
// The carver's way into reassembly: a carved file whose own structure breaks part-way is looked for
// in pieces (see fragment_search.h) when its format can be followed (JPEG), within a budget of
// work for the whole scan. The pieces are found again from the medium when the file is copied:
// the search depends on nothing but the medium, the file's first sector and the cluster size the
// record keeps.

#include <cstdint>
#include <span>

#include "engine/carving/carve_types.h"
#include "engine/carving/reassembly/fragment_search.h"
#include "engine/carving/signature_table.h"

namespace palisade::carving::reassembly {

// Whether files of the type can be put together from pieces.
[[nodiscard]] bool Joinable(FileTypeId type);

// The limits one search works within, for clusters of `cluster` bytes.
[[nodiscard]] SearchLimits LimitsFor(std::uint64_t cluster);

// Finds the pieces of the file of `type` that starts at unit `startUnit` (units of unitSize)
// over clusters of `cluster` bytes: true when it was put together from two pieces or more.
[[nodiscard]] bool FindPieces(DiskReader& reader, std::uint32_t unitSize, FileTypeId type, std::uint64_t startUnit,
                              std::uint64_t cluster, const SearchLimits& limits, SearchCounts& counts,
                              Reassembly& out);

// The cluster size the boot sector of a FAT, exFAT or NTFS volume states (0: none there).
[[nodiscard]] std::uint64_t BootSectorClusterBytes(std::span<const std::uint8_t> sector);

class CarveJoin {
 public:
  // The volume being carved starts at `unit`: its boot sector, where it has one, tells the
  // cluster size (a quick format writes it anew, mostly with the size of before).
  void NoteVolume(std::uint64_t unit) {
    m_volumeUnit = unit;
    m_volumeProbed = false;
  }
  // A carved file starts at `unit`: where files start tells the cluster size too.
  void NoteStart(std::uint64_t unit, std::uint32_t unitSize);
  // The cluster size the boot sector states, unless the starts seen show a smaller one; without a
  // boot sector, what the starts show (the unit while too few were seen to tell).
  [[nodiscard]] std::uint64_t ClusterBytes(CarveContext& ctx);

  // The carved file of `row`'s type at ctx.startUnit, sized by carving: when its structure walk
  // breaks and its pieces are found, true with them. The scan's budget is half the medium's size
  // (64 MiB at least) in bytes read by the searches; once spent, files are carved as before.
  [[nodiscard]] bool TryJoin(CarveContext& ctx, const SignatureRow& row, Reassembly& out);

  [[nodiscard]] const SearchCounts& Counts() const { return m_counts; }

 private:
  std::uint64_t m_volumeUnit = 0;
  bool m_volumeProbed = false;
  std::uint64_t m_bootCluster = 0;
  std::uint64_t m_starts = 0;
  std::uint64_t m_firstStart = 0;
  std::uint32_t m_alignBits = 63;
  SearchCounts m_counts;
};

}  // namespace palisade::carving::reassembly
