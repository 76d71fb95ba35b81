// CarveUnit over every unit of a buffer, as the professional scan's sector pass calls it, against a
// plain memchr pass over the same buffer in the same run. Two buffers: 256 MiB of pseudo-random
// bytes (what most of a used card looks like to the carver), and the real-file corpus back to
// back. Throughput is bytes of the buffer per second; ratio_to_memchr is carve time over memchr time;
// files and rejected count per pass the files carved and the headers whose structure failed at once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "engine/carving/file_type_recovery.h"
#include "shell/scan_folder_index.h"
#include "storage/disk_reader.h"

namespace {

constexpr std::uint32_t kUnit = 512;

const std::vector<std::uint8_t>& RandomBuffer() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(std::size_t{256} << 20);
    std::mt19937_64 gen(2026);
    for (std::size_t i = 0; i < b.size(); i += 8) {
      const std::uint64_t v = gen();
      std::memcpy(b.data() + i, &v, 8);
    }
    return b;
  }();
  return bytes;
}

// Every corpus file at a unit boundary, the set repeated to about 32 MiB.
const std::vector<std::uint8_t>& CorpusBuffer() {
  static const std::vector<std::uint8_t> bytes = [] {
    const auto dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/carving";
    std::vector<std::uint8_t> once;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".sh" || entry.path().extension() == ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      once.insert(once.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      once.resize((once.size() + kUnit - 1) / kUnit * kUnit, 0);
    }
    std::vector<std::uint8_t> b;
    while (!once.empty() && b.size() < (std::size_t{32} << 20)) b.insert(b.end(), once.begin(), once.end());
    return b;
  }();
  return bytes;
}

double MemchrSeconds(const std::vector<std::uint8_t>& bytes) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t hits = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kUnit) hits += std::memchr(bytes.data() + at, 0xA5, kUnit) != nullptr;
  benchmark::DoNotOptimize(hits);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CarveAll(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) {
    state.SkipWithError("no corpus found beside the benchmark's source");
    return;
  }
  palisade::DiskReader reader;
  if (palisade::OpenSource(reader, std::make_unique<palisade::MemoryByteSource>(bytes), kUnit) != 0) {
    state.SkipWithError("cannot open the buffer");
    return;
  }
  palisade::CFileTypeRecovery engine{palisade::ScanFolderIndex::Instance()};  // no log open: records are taken nowhere, carving is measured
  const std::uint64_t units = bytes.size() / kUnit;
  double carveSeconds = 0;
  double memchrSeconds = 0;
  std::uint64_t found = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    engine.ClearTsExtents();
    for (std::uint64_t u = 0; u < units;) {
      std::uint64_t advance = 1;
      benchmark::DoNotOptimize(engine.CarveUnit(kUnit, bytes.data() + u * kUnit, kUnit, u, u, units, 0, reader,
                                                advance, found));
      u += advance;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    carveSeconds += seconds;
    memchrSeconds += MemchrSeconds(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["carve_MBps"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()) / carveSeconds / 1e6);
  state.counters["memchr_MBps"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes.size()) / memchrSeconds / 1e6);
  state.counters["ratio_to_memchr"] = benchmark::Counter(carveSeconds / memchrSeconds);
  state.counters["files"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
  state.counters["rejected"] =
      benchmark::Counter(static_cast<double>(engine.HeadersRejected()) / static_cast<double>(state.iterations()));
}

void BM_CarveRandom(benchmark::State& state) { CarveAll(state, RandomBuffer()); }
void BM_CarveRealFiles(benchmark::State& state) { CarveAll(state, CorpusBuffer()); }

BENCHMARK(BM_CarveRandom)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_CarveRealFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
