#include "engine/ntfs/cluster_size_guess.h"

#include <vector>

#include "platform/byte_order.h"
#include "engine/ntfs/data_run.h"
#include "engine/ntfs/file_record.h"

namespace palisade::ntfs {

std::uint32_t ClusterSizeGuessForVolume(std::uint64_t sectorCount) {
  // With f = sectors x bytes per sector / 1 MiB and d = bytes per sector / 512, the table's bounds
  // f <= k x d reduce to sectors <= k x 2048, whatever the sector size.
  constexpr std::uint64_t kSectorsPerScaledMiB = 2048;
  if (sectorCount <= 7 * kSectorsPerScaledMiB) return 8;
  if (sectorCount <= 512 * kSectorsPerScaledMiB) return 1;
  if (sectorCount <= 1024 * kSectorsPerScaledMiB) return 2;
  if (sectorCount <= 2048 * kSectorsPerScaledMiB) return 4;
  return 8;
}

std::uint32_t InferClusterSize(std::span<const std::uint8_t> record, const NtfsGeometry& geometry,
                               std::uint32_t guess) {
  std::uint32_t result = guess;
  const std::size_t recordBytes = static_cast<std::size_t>(geometry.recordBytes);
  WalkAttributesTo(record, recordBytes, true, [&](const AttributeHeader& attribute) {
    if (attribute.type == kAttributeList) return false;
    if (attribute.type != kData) return true;
    if (!attribute.nonResident) return false;
    LeReader r(AttributeBytes(record, attribute));
    const std::uint64_t allocated = r.U64(attribute_layout::kAllocatedSize);
    if (!r.ok()) return false;
    std::vector<DataRun> runs;
    DecodeRunList(AttributeBytes(record, attribute), geometry, runs);
    const std::uint64_t clusters = TotalClusters(runs);
    if (clusters == 0) return false;
    const std::uint64_t quotient = allocated / static_cast<std::uint32_t>(geometry.bytesPerSector) / clusters;
    // A damaged record must not give a cluster whose byte size overflows the record field.
    if (quotient != 0 && quotient * static_cast<std::uint32_t>(geometry.bytesPerSector) <= 0xFFFFFFFFu) {
      result = static_cast<std::uint32_t>(quotient);
    }
    return false;
  });
  return result;
}

}  // namespace palisade::ntfs
