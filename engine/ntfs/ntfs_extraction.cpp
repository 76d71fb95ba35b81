#include "engine/ntfs/ntfs_extraction.h"

#include <algorithm>

#include "engine/ntfs/lznt1.h"

#include "platform/error_codes.h"

namespace palisade::ntfs {

std::int32_t CNtfsExtractor::FileRunsOf(const FoundFileRecord& entry, FileRuns& out) {
  out = FileRuns{};
  if (entry.IsFolder()) return kErrorInvalidParameter;
  std::vector<std::uint8_t> value;
  std::int32_t rc = m_lookups.readResidentData(entry, value);
  if (rc == kErrorSuccess) {
    // Data kept inside the record: read there, with the record's fixups undone.
    out.AddBytes(std::span<const std::uint8_t>(value).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, value.size()))));
    return kErrorSuccess;
  }
  if (rc != kDataNotResident) return rc;
  DataStream stream;
  if (rc = m_lookups.findDataStream(entry, stream); rc != kErrorSuccess) return rc;
  if (entry.size == 0) return kErrorSuccess;
  // Data that no run holds (a run list too long to decode, say) is missing, not empty.
  if (stream.runs.empty()) return kAttributeNotFound;
  if (m_lookups.reader == nullptr) return kErrorInvalidHandle;
  const std::uint64_t bytesPerSector = m_lookups.bytesPerSector;
  const std::uint64_t bytesPerCluster = entry.bytesPerCluster;
  if (bytesPerCluster > kMaxClusterBytes) return kErrorWriteFault;
  if (bytesPerSector == 0 || bytesPerCluster == 0 || bytesPerCluster % bytesPerSector != 0) {
    return kErrorInvalidParameter;
  }
  // A size no medium could hold (a damaged record) is copied as far as the medium goes, and no
  // further: sparse runs would otherwise give zeros without end.
  const std::uint64_t mediumBytes = m_lookups.reader->totalSectors * bytesPerSector;
  const std::uint64_t limit = std::min(entry.size, mediumBytes);
  const std::uint64_t volumeByte = entry.volumeStart * bytesPerSector;
  // Bytes past the initialized length were never written: they read as zeros.
  const std::uint64_t initialized = stream.sizesKnown ? stream.initializedSize : ~std::uint64_t{0};
  out.zeroFrom = initialized;
  // Runs that end before the recorded size leave a short copy: it says so rather than succeed.
  out.shortCode = kErrorReadFault;
  if (stream.clustersPerUnit != 0) {
    CompressedRunsOf(stream, bytesPerCluster, volumeByte, mediumBytes, limit, out);
    return kErrorSuccess;
  }
  std::uint64_t done = 0;
  std::int64_t cluster = 0;
  for (const DataRun& run : stream.runs) {
    if (done >= limit) break;
    cluster += run.lcnDelta;
    const std::uint64_t length = std::min(run.length * bytesPerCluster, limit - done);
    if (run.sparse) {
      // A sparse run reads as zeros: part of the file, but nowhere on the medium.
      out.AddZeros(length);
    } else {
      if (cluster < 0) {
        out.shortCode = kErrorInvalidParameter;
        break;
      }
      const std::uint64_t at = static_cast<std::uint64_t>(cluster) * bytesPerCluster + volumeByte;
      if (at >= mediumBytes) break;
      // The medium ends where it ends: what lies before its end is still copied.
      const std::uint64_t onMedium = std::min(length, mediumBytes - at);
      // The clusters past the initialized length are the file's but are not read.
      const std::uint64_t valid = done < initialized ? std::min(onMedium, initialized - done) : 0;
      out.AddData(at, valid);
      out.AddPlacedZeros(at + valid, onMedium - valid);
      if (onMedium < length) break;
    }
    done += length;
  }
  return kErrorSuccess;
}

void CNtfsExtractor::CompressedRunsOf(const DataStream& stream, std::uint64_t bytesPerCluster, std::uint64_t volumeByte,
                                      std::uint64_t mediumBytes, std::uint64_t limit, FileRuns& out) {
  const std::vector<CompressionUnit> units =
      DescribeUnits(stream.runs, stream.clustersPerUnit, (limit + bytesPerCluster - 1) / bytesPerCluster);
  out.decoder = [](std::span<const std::uint8_t> stored, std::span<std::uint8_t> decoded) {
    const Lznt1Result result = DecompressLznt1Unit(stored, decoded);
    if (result.status == Lznt1Status::kOk) return kErrorSuccess;
    // What decoded before the fault stays; the rest of the unit reads as zeros.
    std::fill(decoded.begin() + static_cast<std::ptrdiff_t>(std::min(result.produced, decoded.size())), decoded.end(),
              std::uint8_t{0});
    return kErrorFileCorrupt;
  };
  std::uint64_t done = 0;
  for (const CompressionUnit& unit : units) {
    if (done >= limit) break;
    if (unit.firstVcn * bytesPerCluster != done) break;  // a hole in the units: the rest is missing
    const std::uint64_t logical = unit.clusters * bytesPerCluster;
    std::uint64_t storedClusters = 0;
    for (const ClusterExtent& extent : unit.stored) storedClusters += extent.count;
    if (logical == 0 || logical > kMaxUnitBytes || storedClusters > unit.clusters) {
      out.shortCode = kErrorInvalidParameter;
      break;
    }
    const std::uint64_t take = std::min(logical, limit - done);
    // A unit whose clusters lie past the medium's end is not there: the file ends before it.
    bool onMedium = true;
    for (const ClusterExtent& extent : unit.stored) {
      const std::uint64_t at = extent.lcn * bytesPerCluster + volumeByte;
      onMedium = onMedium && at < mediumBytes && extent.count * bytesPerCluster <= mediumBytes - at;
    }
    if (!onMedium) break;
    if (unit.kind == CompressionUnit::Kind::kCompressed) {
      std::vector<ByteRun> stored;
      for (const ClusterExtent& extent : unit.stored) {
        stored.push_back({0, extent.lcn * bytesPerCluster + volumeByte, extent.count * bytesPerCluster});
      }
      out.AddCompressed(std::move(stored), logical);
    } else {
      // A stored unit holds its bytes as they are (fewer clusters than it stands for: zeros after
      // them); a sparse one reads as zeros.
      std::uint64_t given = 0;
      for (const ClusterExtent& extent : unit.kind == CompressionUnit::Kind::kStored ? unit.stored
                                                                                      : std::vector<ClusterExtent>{}) {
        const std::uint64_t piece = std::min(extent.count * bytesPerCluster, take - given);
        out.AddData(extent.lcn * bytesPerCluster + volumeByte, piece);
        given += piece;
        if (given == take) break;
      }
      out.AddZeros(take - given);
    }
    done += take;
  }
}

}  // namespace palisade::ntfs
