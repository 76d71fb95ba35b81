// LZNT1 units, compression-unit layout and the compressed-stream reader on hand-made bytes (real
// ntfs-3g volumes are in ntfs_used_volume_test.cpp).

#include "engine/ntfs/lznt1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/error_codes.h"

namespace palisade::ntfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A compressed chunk: its header (signature 3, compressed) before the given bytes.
Bytes Chunk(const Bytes& body, bool compressed = true) {
  const std::uint16_t header = static_cast<std::uint16_t>((compressed ? 0x8000 : 0) | 0x3000 | (body.size() - 1));
  Bytes out = {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Lznt1Test, DecodesUnitsAndNamesTheirFaults) {
  const Bytes seventeen = Text("0123456789abcdefg");
  struct Case {
    const char* name;
    Bytes in;
    std::string expected;  // the output up to what was produced
    Lznt1Status status = Lznt1Status::kOk;
    std::size_t unitBytes = 8192;
  };
  const Case cases[] = {
      {"literals only", Chunk({0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), "abcdefgh"},
      // "ab", then 10 bytes from 2 back (4 offset bits, 12 length bits at position 2): overlapping.
      {"overlapping reference", Chunk({0x04, 'a', 'b', 0x07, 0x10}), "abababababab"},
      // At position 17 the offset takes 5 bits: 0x8000 is offset 17, length 3.
      {"reference past position 16",
       Chunk(Join({{0x00}, Bytes(seventeen.begin(), seventeen.begin() + 8), {0x00},
                   Bytes(seventeen.begin() + 8, seventeen.begin() + 16), {0x02, 'g', 0x00, 0x80}})),
       "0123456789abcdefg012"},
      {"stored chunk", Chunk(Text("plain text"), false), "plain text"},
      {"two chunks, a zero header ends the unit",
       Join({Chunk({0x00, 'x'}), Chunk({0x00, 'y'}), {0x00, 0x00}, Chunk({0x00, 'z'})}),
       "xy"},
      {"header without the signature", Join({Chunk({0x00, 'x'}), {0x05, 0x40, 'y'}}), "x", Lznt1Status::kBadHeader},
      {"chunk past the stored bytes", Bytes{0x09, 0xB0, 0x00, 'a'}, "", Lznt1Status::kTruncated},
      {"reference cut by the chunk's end", Chunk({0x02, 'a', 0x07}), "a", Lznt1Status::kTruncated},
      {"reference before its chunk", Chunk({0x02, 'a', 0x00, 0x10}), "a", Lznt1Status::kBadReference},
      // A new chunk starts a new window: nothing before it can be referred to.
      {"reference into the previous chunk", Join({Chunk({0x00, 'a'}), Chunk({0x01, 0x00, 0x00})}), "a",
       Lznt1Status::kBadReference},
      {"no chunk at all", Bytes(32, 0), "", Lznt1Status::kNoData},
      {"more output than the unit holds", Chunk({0x04, 'a', 'b', 0x07, 0x10}), "ab", Lznt1Status::kOverflow, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.unitBytes, 0);
    const Lznt1Result result = DecompressLznt1Unit(c.in, out);
    EXPECT_EQ(result.status, c.status) << Lznt1StatusText(result.status);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(result.produced)), c.expected);
  }
}

TEST(Lznt1Test, DescribesUnitsFromTheRuns) {
  using Kind = CompressionUnit::Kind;
  struct Case {
    const char* name;
    std::vector<DataRun> runs;
    std::uint64_t limit;
    std::vector<CompressionUnit> expected;
  };
  const Case cases[] = {
      {"all stored", {{16, 100}}, 16, {{Kind::kStored, 0, 16, {{100, 16}}}}},
      {"stored clusters then sparse: compressed", {{3, 100}, {13, 0, true}}, 16, {{Kind::kCompressed, 0, 16, {{100, 3}}}}},
      {"wholly sparse", {{16, 0, true}}, 16, {{Kind::kSparse, 0, 16, {}}}},
      {"a run across units, fragments, a short last unit",
       {{20, 100}, {1, 50}, {11, 0, true}, {4, 200}},
       100,
       {{Kind::kStored, 0, 16, {{100, 16}}},
        {Kind::kCompressed, 16, 16, {{116, 4}, {150, 1}}},
        {Kind::kStored, 32, 4, {{350, 4}}}}},
      {"held to the clusters the size needs", {{64, 0, true}}, 20, {{Kind::kSparse, 0, 16, {}}, {Kind::kSparse, 16, 4, {}}}},
      {"a cluster before the volume ends the units", {{16, 10}, {16, -20}}, 64, {{Kind::kStored, 0, 16, {{10, 16}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeUnits(c.runs, 16, c.limit), c.expected);
  }
}

// A volume of 16-byte clusters in memory, for the stream reader.
class CompressedStreamTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kClusterBytes = 16;
  void Put(std::uint64_t lcn, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) m_volume[lcn * kClusterBytes + i] = bytes[i];
  }
  std::int32_t Read(const std::vector<CompressionUnit>& units, std::uint64_t size, std::uint64_t initialized,
                    Bytes& out, CompressedReadReport& report) {
    out.clear();
    const ClusterReader read = [&](std::uint64_t lcn, std::uint64_t count, std::uint8_t* to) {
      if (lcn >= 64) return kErrorReadFault;
      for (std::uint64_t i = 0; i < count * kClusterBytes; ++i) to[i] = m_volume[lcn * kClusterBytes + i];
      return kErrorSuccess;
    };
    const StreamSink sink = [&](std::span<const std::uint8_t> piece, std::uint64_t before) {
      EXPECT_EQ(before, out.size());
      out.insert(out.end(), piece.begin(), piece.end());
      return 0;
    };
    return ReadCompressedStream(units, kClusterBytes, size, initialized, read, sink, report);
  }
  std::map<std::uint64_t, std::uint8_t> m_volume;
};

TEST_F(CompressedStreamTest, DecodesStoredSparseAndCompressedUnitsAndReportsOneThatDoesNot) {
  // Units of 4 clusters (64 bytes): stored, compressed, sparse, compressed but damaged.
  Put(0, Bytes(64, 'S'));
  Put(8, Chunk({0x04, 'a', 'b', 0x3B, 0x10}));  // "ab" and 62 more: 64 bytes
  Put(12, {0x05, 0x40, 'x', 'y'});               // no chunk header
  const std::vector<DataRun> runs = {{4, 0}, {1, 8}, {3, 0, true}, {4, 0, true}, {1, 4}, {3, 0, true}};
  const std::vector<CompressionUnit> units = DescribeUnits(runs, 4, 16);
  ASSERT_EQ(units.size(), 4u);
  Bytes out;
  CompressedReadReport report;
  EXPECT_EQ(Read(units, 250, 250, out, report), kErrorFileCorrupt);
  ASSERT_EQ(out.size(), 250u);  // the stream is still delivered whole
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 64), Bytes(64, 'S'));
  EXPECT_EQ(out[64], 'a');
  EXPECT_EQ(out[127], 'b');
  EXPECT_EQ(Bytes(out.begin() + 128, out.end()), Bytes(122, 0));
  EXPECT_EQ(report.badUnits, 1u);
  EXPECT_EQ(report.firstBadOffset, 192u);
  EXPECT_EQ(report.firstStatus, Lznt1Status::kBadHeader);

  // Without the damaged unit: 0, bytes past the initialized length zeros, and a short stream 30.
  const std::vector<CompressionUnit> good(units.begin(), units.begin() + 3);
  EXPECT_EQ(Read(good, 100, 70, out, report), kErrorSuccess);
  EXPECT_EQ(out[68], 'a');
  EXPECT_EQ(Bytes(out.begin() + 70, out.end()), Bytes(30, 0));
  EXPECT_EQ(Read(good, 250, 250, out, report), kErrorReadFault);
  EXPECT_EQ(out.size(), 192u);
  // A stored cluster the medium does not have ends the read with the medium's code.
  EXPECT_EQ(Read({{CompressionUnit::Kind::kStored, 0, 4, {{70, 4}}}}, 64, 64, out, report), kErrorReadFault);
}

}  // namespace
}  // namespace palisade::ntfs
