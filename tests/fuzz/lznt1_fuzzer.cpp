// LZNT1 units and compressed streams over arbitrary bytes: one unit decoded into a buffer of a size
// the input picks, then the input read as a run list and the volume behind it, described as
// compression units and read through the stream reader. Nothing may be written past a buffer, and
// the reader must deliver exactly the size it was asked for or say why not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/ntfs/data_run.h"
#include "engine/ntfs/lznt1.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "platform/byte_order.h"
#include "platform/error_codes.h"

using namespace palisade;
using namespace palisade::ntfs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t unitBytes = 1 + (LoadLe16(data) % 65536);
  const std::span<const std::uint8_t> rest(data + 4, size - 4);

  std::vector<std::uint8_t> out(unitBytes, 0);
  const Lznt1Result result = DecompressLznt1Unit(rest, out);
  if (result.produced > out.size()) std::abort();
  (void)Lznt1StatusText(result.status);

  // The same bytes as a run list (up to 64 of them) in front of a volume of 512-byte clusters.
  const std::size_t listBytes = std::min<std::size_t>(rest.size(), data[2] % 64);
  std::vector<std::uint8_t> attribute(0x40 + listBytes, 0);
  StoreLe32(attribute.data() + 4, static_cast<std::uint32_t>(attribute.size()));
  StoreLe16(attribute.data() + 0x20, 0x40);
  std::copy(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(listBytes), attribute.begin() + 0x40);
  NtfsGeometry geometry;
  if (MakeNtfsGeometry(512, 1, geometry) != 0) return 0;
  std::vector<DataRun> runs;
  DecodeRunList(attribute, geometry, runs);
  constexpr std::uint64_t kCluster = 512;
  const std::span<const std::uint8_t> volume = rest.subspan(listBytes);
  const std::uint64_t clustersPerUnit = std::uint64_t{1} << (data[3] % 5);
  const std::uint64_t streamSize = LoadLe16(data) * 8ull;
  const std::vector<CompressionUnit> units =
      DescribeUnits(runs, clustersPerUnit, (streamSize + kCluster - 1) / kCluster);
  for (const CompressionUnit& unit : units) {
    if (unit.clusters > clustersPerUnit) std::abort();
  }
  const ClusterReader read = [&](std::uint64_t lcn, std::uint64_t count, std::uint8_t* to) {
    if (lcn > volume.size() / kCluster || count > volume.size() / kCluster - lcn) return kErrorReadFault;
    std::copy_n(volume.begin() + static_cast<std::ptrdiff_t>(lcn * kCluster), count * kCluster, to);
    return kErrorSuccess;
  };
  std::uint64_t delivered = 0;
  const StreamSink sink = [&](std::span<const std::uint8_t> piece, std::uint64_t before) {
    if (before != delivered) std::abort();
    delivered += piece.size();
    return 0;
  };
  CompressedReadReport report;
  const std::int32_t rc = ReadCompressedStream(units, kCluster, streamSize, streamSize / 2, read, sink, report);
  if (delivered > streamSize) std::abort();
  if ((rc == kErrorSuccess || rc == kErrorFileCorrupt) && delivered != streamSize) std::abort();
  if ((rc == kErrorFileCorrupt) != (report.badUnits != 0 && delivered == streamSize)) std::abort();
  return 0;
}
