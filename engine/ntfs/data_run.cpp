#include "engine/ntfs/data_run.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "engine/ntfs/file_record.h"

namespace palisade::ntfs {

void DecodeRunList(std::span<const std::uint8_t> attribute, const NtfsGeometry& /*geometry*/,
                   std::vector<DataRun>& runs) {
  LeReader r(attribute);
  std::size_t p = r.U16(attribute_layout::kRunListOffset);
  const std::size_t length = r.U32(attribute_layout::kLength);
  if (!r.ok()) return;
  // The attribute's bytes end at its length or at its record's end, whichever comes first.
  const std::size_t end = std::min(length, attribute.size());
  while (p < end) {
    const std::uint8_t header = r.U8(p);
    if (header == 0) return;
    const std::size_t lengthBytes = header & 0x0F;
    const std::size_t offsetBytes = header >> 4;
    if (lengthBytes > 7 || offsetBytes > 7) return;
    if (p + 1 + lengthBytes + offsetBytes > end) return;  // a run cut by the attribute's end
    DataRun run;
    if (lengthBytes != 0) run.length = r.Uint(p + 1, lengthBytes);
    if (offsetBytes != 0) {
      std::uint64_t raw = r.Uint(p + 1 + lengthBytes, offsetBytes);
      const unsigned bits = static_cast<unsigned>(8 * offsetBytes);
      if ((raw >> (bits - 1)) & 1) raw |= ~std::uint64_t{0} << bits;  // sign from the top bit
      run.lcnDelta = static_cast<std::int64_t>(raw);
    } else {
      run.sparse = true;
    }
    if (!r.ok()) return;
    runs.push_back(run);
    p += 1 + lengthBytes + offsetBytes;
  }
}

std::uint64_t MapRecordToSector(std::uint32_t record, std::span<const DataRun> mftRuns, std::uint64_t volumeStart,
                                const NtfsGeometry& geometry) {
  const std::uint64_t target = static_cast<std::uint64_t>(geometry.sectorsPerRecord) * record;
  const std::uint64_t perCluster = static_cast<std::uint64_t>(geometry.sectorsPerCluster);
  std::uint64_t before = 0;
  std::int64_t cluster = 0;
  for (const DataRun& run : mftRuns) {
    cluster += run.lcnDelta;
    const std::uint64_t sectors = run.length * perCluster;
    // With 2 sectors per record and 8 per cluster, record 17 starts at $MFT sector 34. A first run
    // of 4 clusters covers 0 to 31, so the answer lies 2 sectors into the second run.
    if (before <= target && target < before + sectors) {
      return volumeStart + static_cast<std::uint64_t>(cluster) * perCluster + (target - before);
    }
    before += sectors;
  }
  return volumeStart;
}

std::uint64_t TotalClusters(std::span<const DataRun> runs) {
  std::uint64_t total = 0;
  for (const DataRun& run : runs) total += run.length;
  return total;
}

}  // namespace palisade::ntfs
