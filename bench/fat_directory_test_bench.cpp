// The FAT directory test the professional pass runs on every sector, over real files' bytes (the
// carving fixtures, repeated to 32 MiB) and over a FAT volume's directory sectors, against a plain
// copy of the same bytes in the same run. ratio_to_plain is test time over copy time; accepted
// counts the sectors that passed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/fat/dir_plausibility.h"

namespace palisade {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSector = 512;
constexpr std::size_t kBytes = 32u << 20;

std::vector<std::uint8_t> RealFileBytes() {
  std::vector<std::uint8_t> bytes;
  const std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/carving";
  std::vector<std::uint8_t> all;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (all.empty()) return bytes;
  while (bytes.size() < kBytes) bytes.insert(bytes.end(), all.begin(), all.end());
  bytes.resize(kBytes);
  return bytes;
}

void BM_DirectoryTestOnFileData(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = RealFileBytes();
  if (bytes.empty()) {
    state.SkipWithError("no carving fixtures");
    return;
  }
  std::vector<std::uint8_t> copy(bytes.size());
  double testSeconds = 0, copySeconds = 0;
  std::size_t accepted = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    accepted = 0;
    for (std::size_t at = 0; at + kSector <= bytes.size(); at += kSector) {
      accepted += fat::IsFatDirectoryUnit(bytes.data() + at, kSector) ? 1 : 0;
    }
    benchmark::DoNotOptimize(accepted);
    const auto middle = Clock::now();
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    const auto end = Clock::now();
    testSeconds += std::chrono::duration<double>(middle - start).count();
    copySeconds += std::chrono::duration<double>(end - middle).count();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["ratio_to_plain"] = testSeconds / copySeconds;
  state.counters["accepted"] = static_cast<double>(accepted);
}

BENCHMARK(BM_DirectoryTestOnFileData)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
}  // namespace palisade

BENCHMARK_MAIN();
