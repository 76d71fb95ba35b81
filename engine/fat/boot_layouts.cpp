/*
 * Turns one sector into the FAT volumes it may describe. Each candidate passes through ever
 * costlier or narrower tests: its file system, a check against the medium, the decoding of its
 * layout, and last its fit in the scanned range. Several candidates can pass, so the result is a
 * list.
 */
#include "engine/fat/boot_layouts.h"

#include "engine/lost/volume_candidates.h"

namespace palisade::fat {

namespace {

bool IsFat(lost::LostFileSystem fs) {
  return fs == lost::LostFileSystem::kFat12 || fs == lost::LostFileSystem::kFat16 ||
         fs == lost::LostFileSystem::kFat32;
}

// The volume's structures up to its first data sector, and its root folder, inside the range.
bool FitsRange(const BootLayout& found, std::uint64_t rangeStart, std::uint64_t rangeEnd) {
  const FatLayout& layout = found.layout;
  // Both ends are exclusive: a data area that would begin exactly at rangeEnd or endSector has no
  // sector inside and is refused.
  if (layout.volumeStart < rangeStart || layout.DataStart() >= rangeEnd || layout.DataStart() >= found.endSector) {
    return false;
  }
  const auto root = layout.ClusterStart(found.rootCluster);
  return root.has_value() && *root >= layout.volumeStart && *root < rangeEnd && *root < found.endSector;
}

}  // namespace

bool MayBeBootSector(std::span<const std::uint8_t> sector) { return lost::HasBootSignature(sector); }

std::vector<BootLayout> BootLayoutsAt(DiskReader& medium, std::uint32_t sectorBytes,
                                      std::span<const std::uint8_t> sector, std::uint64_t position,
                                      std::uint64_t rangeStart, std::uint64_t rangeEnd) {
  std::vector<BootLayout> layouts;
  std::vector<lost::Candidate> candidates;
  lost::CandidatesOf(sector, position, sectorBytes, candidates);
  for (const lost::Candidate& candidate : candidates) {
    if (!IsFat(candidate.fileSystem)) continue;
    lost::LostVolume checked;
    if (!lost::CheckCandidate(medium, sectorBytes, candidate, checked)) continue;
    // The sector is the boot sector or its copy: either describes the volume.
    BootLayout found;
    // The start comes from the candidate, not from position: a FAT32 backup met at sector 2054
    // describes a volume starting at 2048, while bootSector below stays 2054.
    const auto layout = LayoutFromBootSector(sector, candidate.firstSector, found.rootCluster);
    if (!layout.has_value()) continue;
    found.layout = *layout;
    found.endSector = candidate.firstSector + candidate.sectorCount;
    found.bootSector = position;
    if (FitsRange(found, rangeStart, rangeEnd)) layouts.push_back(found);
  }
  return layouts;
}

}  // namespace palisade::fat
