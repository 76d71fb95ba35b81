// The professional exFAT engine's entry-set search as the sector pass feeds it, 64 KiB pieces of
// the cluster heap, against a plain copy of the same pieces in the same run: 256 MiB of
// pseudo-random bytes (most of a used card), on a volume made by mkfs.exfat. ratio_to_copy is
// search time over copy time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/exfat/professional_exfat_recovery.h"
#include "shell/scan_folder_index.h"
#include "storage/disk_reader.h"

namespace {

// Must divide kBytes evenly (here 4,096 pieces), since both loops take a full piece at each step
// without checking what is left.
constexpr std::size_t kPiece = 65536;
constexpr std::size_t kBytes = std::size_t{256} << 20;

// Filled once, on the first call, and from a fixed seed, so that each run searches the same bytes.
// The 8-byte steps need a size that is a multiple of 8.
const std::vector<std::uint8_t>& RandomBuffer() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kBytes);
    std::mt19937_64 gen(2026);
    for (std::size_t i = 0; i < b.size(); i += 8) {
      const std::uint64_t v = gen();
      std::memcpy(b.data() + i, &v, 8);
    }
    return b;
  }();
  return bytes;
}

void BM_EntrySearchRandom(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "palisade-exfat-bench";
  std::filesystem::create_directories(dir);
  const std::string image = (dir / "card.img").string();
  // The image is 44 MiB larger than the buffer, which leaves room for what lies before the cluster
  // heap.
  const std::string make = "truncate -s 300M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("mkfs.exfat failed (is exfatprogs installed?)");
    return;
  }
  // Set before the engine is given the index, so that the scan's logs go under the folder removed
  // at the end.
  palisade::ScanFolderIndex::UseBaseFolder((dir / "ScanLog").string());
  palisade::CProfessionalExFatRecovery engine{palisade::ScanFolderIndex::Instance()};
  if (engine.OpenImage(image, 'B') != 0 || engine.BeginExFatProScan(nullptr) != 0) {
    state.SkipWithError("cannot open the volume");
    return;
  }
  const std::vector<std::uint8_t>& bytes = RandomBuffer();
  // Cluster 2 is the first of an exFAT heap. The volume supplies only the geometry and this start;
  // the bytes searched come from memory, so no disk read is timed in the loop.
  const std::uint64_t heapSector = engine.geometry().ClusterByte(2) / 512;
  std::vector<std::uint8_t> copy(kPiece);
  double searchSeconds = 0;
  double copySeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      // The sector number moves with the piece: the second one, at byte 65,536, is offered as
      // heapSector + 128.
      engine.OfferPiece(std::span(bytes.data() + at, kPiece), heapSector + at / 512);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the search is reported as the iteration's time; the copy below is summed apart, for the
    // ratio.
    state.SetIterationTime(seconds);
    searchSeconds += seconds;
    start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      std::memcpy(copy.data(), bytes.data() + at, kPiece);
      // Keeps the compiler from dropping a copy whose result nobody reads.
      benchmark::DoNotOptimize(copy.data());
    }
    copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double total = static_cast<double>(state.iterations() * bytes.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["search_MBps"] = benchmark::Counter(total / searchSeconds / 1e6);
  state.counters["copy_MBps"] = benchmark::Counter(total / copySeconds / 1e6);
  state.counters["ratio_to_copy"] = benchmark::Counter(searchSeconds / copySeconds);
  // One engine serves all the iterations, so this is its count after the last one, not an average
  // per pass.
  state.counters["sets"] = benchmark::Counter(static_cast<double>(engine.CandidateCount()));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(BM_EntrySearchRandom)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
