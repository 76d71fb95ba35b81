#include "engine/ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/error_codes.h"

namespace palisade::ntfs {

namespace {

constexpr std::uint16_t kStoredMask = 0x0FFF;
constexpr std::uint16_t kSignature = 3;
constexpr std::uint16_t kCompressedFlag = 0x8000;
// Units larger than this are no compression NTFS writes (16 clusters of 64 KiB at the most).
constexpr std::uint64_t kMaxUnitBytes = 1u << 20;

// Decodes one compressed chunk's bytes into out[op, end); op moves on. kOk or the fault.
Lznt1Status DecodeChunk(std::span<const std::uint8_t> chunk, std::span<std::uint8_t> out, std::size_t& op,
                        std::size_t end) {
  const std::size_t start = op;
  std::size_t p = 0;
  while (p < chunk.size()) {
    const std::uint8_t flags = chunk[p++];
    for (int bit = 0; bit < 8 && p < chunk.size(); ++bit) {
      if (((flags >> bit) & 1) == 0) {
        if (op >= end) return Lznt1Status::kOverflow;
        out[op++] = chunk[p++];
        continue;
      }
      if (p + 2 > chunk.size()) return Lznt1Status::kTruncated;
      const std::uint16_t token = LoadLe16(chunk.data() + p);
      p += 2;
      // The further into the chunk, the more bits the offset takes from the length: 4 to 12.
      const std::size_t position = op - start;
      if (position == 0) return Lznt1Status::kBadReference;
      unsigned shift = 0;
      for (std::size_t i = position - 1; i >= 0x10; i >>= 1) ++shift;
      const std::size_t offset = static_cast<std::size_t>(token >> (12 - shift)) + 1;
      const std::size_t length = static_cast<std::size_t>(token & (0x0FFFu >> shift)) + 3;
      if (offset > position) return Lznt1Status::kBadReference;
      if (op + length > end) return Lznt1Status::kOverflow;
      // Byte by byte: a reference may overlap what it writes (a run of one repeated pattern).
      for (std::size_t k = 0; k < length; ++k, ++op) out[op] = out[op - offset];
    }
  }
  return Lznt1Status::kOk;
}

}  // namespace

Lznt1Result DecompressLznt1Unit(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  Lznt1Result result;
  std::size_t ip = 0;
  std::size_t op = 0;
  for (std::size_t chunk = 0; ip + 2 <= in.size() && op < out.size(); ++chunk) {
    const std::uint16_t header = LoadLe16(in.data() + ip);
    if (header == 0) break;
    result.failedChunk = chunk;
    if (((header >> 12) & 7) != kSignature) {
      result.status = Lznt1Status::kBadHeader;
      break;
    }
    const std::size_t stored = static_cast<std::size_t>(header & kStoredMask) + 1;
    ip += 2;
    if (stored > in.size() - ip) {
      result.status = Lznt1Status::kTruncated;
      break;
    }
    const std::size_t end = std::min(op + kLznt1ChunkBytes, out.size());
    const std::span<const std::uint8_t> bytes = in.subspan(ip, stored);
    if ((header & kCompressedFlag) == 0) {
      if (op + stored > end) {
        result.status = Lznt1Status::kOverflow;
        break;
      }
      std::memcpy(out.data() + op, bytes.data(), stored);
      op += stored;
    } else if (const Lznt1Status status = DecodeChunk(bytes, out, op, end); status != Lznt1Status::kOk) {
      result.status = status;
      break;
    }
    ip += stored;
  }
  result.produced = op;
  if (result.status == Lznt1Status::kOk && op == 0 && !out.empty()) result.status = Lznt1Status::kNoData;
  if (result.status == Lznt1Status::kOk) result.failedChunk = 0;
  return result;
}

std::string_view Lznt1StatusText(Lznt1Status status) {
  switch (status) {
    case Lznt1Status::kOk: return "decoded";
    case Lznt1Status::kBadHeader: return "a chunk header is not one of compressed data";
    case Lznt1Status::kTruncated: return "a chunk runs past the stored clusters";
    case Lznt1Status::kBadReference: return "a reference points before the start of its chunk";
    case Lznt1Status::kOverflow: return "a chunk gives more bytes than the unit holds";
    case Lznt1Status::kNoData: return "the unit's clusters hold no compressed data";
  }
  return "unknown";
}

std::vector<CompressionUnit> DescribeUnits(std::span<const DataRun> runs, std::uint64_t clustersPerUnit,
                                           std::uint64_t clusterLimit) {
  std::vector<CompressionUnit> units;
  if (clustersPerUnit == 0) return units;
  std::vector<bool> sparseSeen;
  std::uint64_t vcn = 0;
  std::int64_t lcn = 0;
  for (const DataRun& run : runs) {
    if (vcn >= clusterLimit) break;
    lcn += run.lcnDelta;
    if (!run.sparse && lcn < 0) break;
    std::uint64_t left = std::min(run.length, clusterLimit - vcn);
    std::uint64_t at = run.sparse ? 0 : static_cast<std::uint64_t>(lcn);
    while (left != 0) {
      const std::uint64_t index = vcn / clustersPerUnit;
      if (units.size() <= index) {
        units.resize(static_cast<std::size_t>(index + 1));
        sparseSeen.resize(units.size(), false);
        units.back().firstVcn = index * clustersPerUnit;
      }
      CompressionUnit& unit = units[static_cast<std::size_t>(index)];
      const std::uint64_t take = std::min(left, (index + 1) * clustersPerUnit - vcn);
      if (run.sparse) {
        sparseSeen[static_cast<std::size_t>(index)] = true;
      } else {
        if (!unit.stored.empty() && unit.stored.back().lcn + unit.stored.back().count == at) {
          unit.stored.back().count += take;
        } else {
          unit.stored.push_back({at, take});
        }
        at += take;
      }
      unit.clusters += take;
      vcn += take;
      left -= take;
    }
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    CompressionUnit& unit = units[i];
    unit.kind = unit.stored.empty()  ? CompressionUnit::Kind::kSparse
                : sparseSeen[i]      ? CompressionUnit::Kind::kCompressed
                                     : CompressionUnit::Kind::kStored;
  }
  return units;
}

std::int32_t ReadCompressedStream(std::span<const CompressionUnit> units, std::uint64_t bytesPerCluster,
                                  std::uint64_t size, std::uint64_t initialized, const ClusterReader& read,
                                  const StreamSink& sink, CompressedReadReport& report) {
  report = CompressedReadReport{};
  std::vector<std::uint8_t> stored;
  std::vector<std::uint8_t> out;
  std::uint64_t delivered = 0;
  for (const CompressionUnit& unit : units) {
    if (delivered >= size) break;
    if (unit.firstVcn * bytesPerCluster != delivered) break;  // a hole in the units: the rest is missing
    const std::uint64_t logical = unit.clusters * bytesPerCluster;
    if (logical == 0 || logical > kMaxUnitBytes) return kErrorInvalidParameter;
    out.assign(static_cast<std::size_t>(logical), 0);
    if (unit.kind != CompressionUnit::Kind::kSparse) {
      std::uint64_t storedClusters = 0;
      for (const ClusterExtent& extent : unit.stored) storedClusters += extent.count;
      if (storedClusters > unit.clusters) return kErrorInvalidParameter;
      std::vector<std::uint8_t>& target = unit.kind == CompressionUnit::Kind::kStored ? out : stored;
      if (unit.kind == CompressionUnit::Kind::kCompressed) stored.assign(static_cast<std::size_t>(storedClusters * bytesPerCluster), 0);
      std::uint64_t filled = 0;
      for (const ClusterExtent& extent : unit.stored) {
        if (std::int32_t rc = read(extent.lcn, extent.count, target.data() + filled * bytesPerCluster);
            rc != kErrorSuccess) {
          return rc;
        }
        filled += extent.count;
      }
      if (unit.kind == CompressionUnit::Kind::kCompressed) {
        const Lznt1Result decoded = DecompressLznt1Unit(stored, out);
        if (decoded.status != Lznt1Status::kOk) {
          // What decoded before the fault stays; the rest of the unit reads as zeros.
          std::fill(out.begin() + static_cast<std::ptrdiff_t>(decoded.produced), out.end(), std::uint8_t{0});
          if (report.badUnits++ == 0) {
            report.firstBadOffset = delivered;
            report.firstStatus = decoded.status;
          }
        }
      }
    }
    const std::uint64_t take = std::min(logical, size - delivered);
    if (initialized < delivered + take) {
      const std::uint64_t from = initialized > delivered ? initialized - delivered : 0;
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(take),
                std::uint8_t{0});
    }
    if (std::int32_t rc = sink(std::span<const std::uint8_t>(out.data(), static_cast<std::size_t>(take)), delivered);
        rc != 0) {
      return rc;
    }
    delivered += take;
  }
  if (delivered < size) return kErrorReadFault;
  return report.badUnits != 0 ? kErrorFileCorrupt : kErrorSuccess;
}

}  // namespace palisade::ntfs
