// The run copier over a medium in memory: what each kind of run gives, where a copy ends (the
// request, the runs, the medium, a bad sector, the sink), and that every byte is read once, in
// pieces of at most 1 MiB.
#include "engine/file_runs/run_copier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "tests/support/bad_sector_source.h"

namespace palisade {
namespace {

// Neighbouring bytes differ by 7, and the i / 251 term breaks the 256-byte cycle that i * 7 alone
// would have: byte 0 is 0 while byte 256 is 1. A copy taken from the wrong offset, even one a
// multiple of 256 nearby, therefore fails the comparison.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Counts what is read from the medium, and the largest single read.
class CountingSource final : public ByteSource {
 public:
  // Holds a reference only, so the wrapped source must outlive this one.
  explicit CountingSource(ByteSource& inner) : m_inner(inner) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    // Notes the count asked for, not the count delivered, so an oversized request shows even when
    // the medium gives less. bytesRead below adds what was delivered.
    largest = std::max(largest, count);
    const std::int32_t rc = m_inner.ReadAt(offset, buffer, count, got);
    bytesRead += got;
    return rc;
  }
  std::int32_t Size(std::uint64_t& bytes) override { return m_inner.Size(bytes); }
  std::uint64_t bytesRead = 0;
  std::size_t largest = 0;

 private:
  ByteSource& m_inner;
};

// Keeps what the copier hands over, so that a test can compare the bytes, where on the medium they
// came from, and the file offsets of units that had no decoder.
struct Collect final : RunSink {
  std::vector<std::uint8_t> bytes;
  std::vector<ByteRun> from;
  std::vector<std::uint64_t> undecodedAt;
  // -1 never stops the copy, since neither test in Take matches a negative count.
  std::int32_t stopAfter = -1;  // pieces taken before the sink answers 77
  std::int32_t Take(std::span<const std::uint8_t> b, std::span<const ByteRun> runs) override {
    // Refuses before storing anything, so bytes holds just the pieces accepted earlier.
    if (stopAfter == 0) return 77;
    if (stopAfter > 0) --stopAfter;
    bytes.insert(bytes.end(), b.begin(), b.end());
    // Pieces arrive separately, but runs that continue each other are merged here, so expectations
    // can name one run however the copy was split.
    for (const ByteRun& run : runs) AppendByteRun(from, run.fileOffset, run.imageOffset, run.length);
    return 0;
  }
  void Undecoded(std::uint64_t at) override { undecodedAt.push_back(at); }
};

// The range has to lie inside bytes; nothing here checks it.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}
std::vector<std::uint8_t> Join(std::vector<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each row gives the runs, the length asked for, and the three results that must agree: return
// code, bytes delivered and their places on the medium. Bytes delivered before an error are
// compared too, so a failing copy must still hand over its good part.
TEST(RunCopierTest, EachKindOfRunAndWhereTheCopyEnds) {
  const std::vector<std::uint8_t> medium = Pattern(64 * 1024);
  const std::vector<std::uint8_t> held = {'h', 'e', 'l', 'd'};
  struct Case {
    const char* what;
    FileRuns runs;
    std::uint64_t limit;
    std::uint64_t badAt;  // ~0: no bad sector
    std::int32_t code;
    std::vector<std::uint8_t> bytes;
    std::vector<ByteRun> from;
  };
  FileRuns two;
  two.AddData(1000, 3000);
  two.AddData(4000, 1000);  // continues the first: one run
  two.AddData(20000, 500);
  // 100 + 50 + 4 + 30 = 184 bytes. Plain zeros and held bytes have no place on the medium, so the
  // expected map skips from file offset 100 to 154, where the placed zeros point at 9000 although
  // their content is zero.
  FileRuns mixed;
  mixed.AddData(512, 100);
  mixed.AddZeros(50);
  mixed.AddBytes(held);
  mixed.AddPlacedZeros(9000, 30);
  FileRuns shortOk;
  shortOk.AddData(0, 600);
  // The same 600 bytes against a request for 900 end in success or in an error depending on
  // shortCode alone.
  FileRuns shortCut = shortOk;
  shortCut.shortCode = kErrorReadFault;
  FileRuns pastEnd;
  // Starts 700 bytes before the medium's end, so 700 of the 2000 bytes exist and the rest is a
  // read fault.
  pastEnd.AddData(medium.size() - 700, 2000);
  FileRuns zeroTail;
  zeroTail.AddData(2048, 1000);
  // Content turns to zero at file offset 600, but the map still covers all 1000 bytes of the run.
  zeroTail.zeroFrom = 600;
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  const Case cases[] = {
      {"joined data runs", two, 4500, kNone, 0, Join({Slice(medium, 1000, 4000), Slice(medium, 20000, 500)}),
       {{0, 1000, 4000}, {4000, 20000, 500}}},
      {"cut to the limit", two, 3500, kNone, 0, Slice(medium, 1000, 3500), {{0, 1000, 3500}}},
      {"zeros, bytes held in the record, zeros that stand for clusters", mixed, 1000, kNone, 0,
       Join({Slice(medium, 512, 100), std::vector<std::uint8_t>(50, 0), held, std::vector<std::uint8_t>(30, 0)}),
       {{0, 512, 100}, {154, 9000, 30}}},
      {"runs that end the file early", shortOk, 900, kNone, 0, Slice(medium, 0, 600), {{0, 0, 600}}},
      {"runs cut short", shortCut, 900, kNone, kErrorReadFault, Slice(medium, 0, 600), {{0, 0, 600}}},
      {"the medium's end inside a run", pastEnd, 2000, kNone, kErrorReadFault, Slice(medium, medium.size() - 700, 700),
       {{0, medium.size() - 700, 700}}},
      {"a bad sector: every sector before it kept", two, 4500, 3584, kErrorReadFault, Slice(medium, 1000, 2584),
       {{0, 1000, 2584}}},
      {"zeros from a point on", zeroTail, 1000, kNone, 0,
       Join({Slice(medium, 2048, 600), std::vector<std::uint8_t>(400, 0)}), {{0, 2048, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With no bad sector wanted, it is put 4096 bytes past the medium's end, where these copies
    // never meet it. The bad-sector row uses 3584, a multiple of 512; the run starts at 1000, so
    // 2584 bytes come through.
    test::BadSectorSource source(medium, c.badAt == kNone ? medium.size() + 4096 : c.badAt);
    Collect sink;
    EXPECT_EQ(CopyRuns(source, c.runs, c.limit, sink), c.code);
    EXPECT_EQ(sink.bytes, c.bytes);
    EXPECT_EQ(sink.from, c.from);
  }
}

// One FileRuns is copied three times: without a decoder, with one that succeeds and with one that
// fails. Plain data stands on both sides of the unit, so the output shows whether the copy stopped
// there or went on.
TEST(RunCopierTest, CompressionUnitsGoThroughTheDecoderOrEndTheCopy) {
  const std::vector<std::uint8_t> medium = Pattern(16 * 1024);
  MemoryByteSource source(medium);
  FileRuns runs;
  runs.AddData(0, 100);
  // Two separate 512-byte pieces of the medium form a single unit that decodes to 2048 bytes.
  runs.AddCompressed({{0, 4096, 512}, {0, 8192, 512}}, 2048);
  runs.AddData(200, 10);
  // Without a decoder the copy ends at the unit, with what came before it.
  Collect plain;
  EXPECT_EQ(CopyRuns(source, runs, 5000, plain), kErrorNotSupported);
  EXPECT_EQ(plain.bytes, Slice(medium, 0, 100));
  // The reported position is the unit's offset in the file, right after the 100 plain bytes, not
  // its place on the medium.
  EXPECT_EQ(plain.undecodedAt, (std::vector<std::uint64_t>{100}));
  EXPECT_FALSE(runs.Plain());
  // A decoder is handed the unit's stored bytes whole and fills its decoded length.
  std::vector<std::uint8_t> seen;
  runs.decoder = [&](std::span<const std::uint8_t> stored, std::span<std::uint8_t> decoded) {
    seen.assign(stored.begin(), stored.end());
    std::fill(decoded.begin(), decoded.end(), std::uint8_t{0xD0});
    return kErrorSuccess;
  };
  Collect decoded;
  EXPECT_EQ(CopyRuns(source, runs, 5000, decoded), kErrorSuccess);
  // Both pieces arrive in one call, joined in order: assign would have kept only the last piece
  // had the decoder been called for each.
  EXPECT_EQ(seen, Join({Slice(medium, 4096, 512), Slice(medium, 8192, 512)}));
  EXPECT_EQ(decoded.bytes, Join({Slice(medium, 0, 100), std::vector<std::uint8_t>(2048, 0xD0), Slice(medium, 200, 10)}));
  // A unit that does not decode is still given, and the copy goes on to say so at its end.
  runs.decoder = [](std::span<const std::uint8_t>, std::span<std::uint8_t> decoded) {
    // Touches one byte only; the full 2048 must be delivered regardless.
    decoded[0] = 1;
    return kErrorFileCorrupt;
  };
  Collect bad;
  EXPECT_EQ(CopyRuns(source, runs, 5000, bad), kErrorFileCorrupt);
  // The final 10 bytes prove that the run after the failed unit was copied before the error was
  // returned.
  EXPECT_EQ(bad.bytes.size(), 100u + 2048u + 10u);
}

TEST(RunCopierTest, EachByteIsReadOnceInPiecesOfAtMostAMebibyteAndTheSinkCanStop) {
  // The runs are 2 MiB from 1000 and 4000 bytes from 3 MiB, with a gap between them so they cannot
  // be joined.
  const std::vector<std::uint8_t> medium = Pattern(3 * 1024 * 1024 + 5000);
  MemoryByteSource memory(medium);
  CountingSource source(memory);
  FileRuns runs;
  runs.AddData(1000, 2 * 1024 * 1024);
  runs.AddData(3 * 1024 * 1024, 4000);
  Collect sink;
  ASSERT_EQ(CopyRuns(source, runs, runs.Length(), sink), kErrorSuccess);
  // Checked before the second copy, which reads through the same source and would raise the
  // counter.
  EXPECT_EQ(source.bytesRead, runs.Length());
  EXPECT_EQ(source.largest, kRunPieceBytes);
  EXPECT_EQ(sink.bytes, Join({Slice(medium, 1000, 2 * 1024 * 1024), Slice(medium, 3 * 1024 * 1024, 4000)}));
  Collect stopping;
  stopping.stopAfter = 1;
  // The sink takes one full piece and refuses the next; its own code comes back unchanged.
  EXPECT_EQ(CopyRuns(source, runs, runs.Length(), stopping), 77);
  EXPECT_EQ(stopping.bytes.size(), kRunPieceBytes);
}

}  // namespace
}  // namespace palisade
