// Scan log throughput against plain file I/O of the same bytes in the same run: filing records
// (slots, relations, batched writes and the final flush) against writing the same number of
// bytes, and a type search against reading the main file once. ratio_to_plain is op time over
// plain time (1.0: as fast as the plain I/O).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scanlog/scan_log_store.h"

namespace palisade {
namespace {

using Clock = std::chrono::steady_clock;

std::string MakeTempFolder() {
  char pattern[] = "/tmp/palisade-bench-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  return made == nullptr ? std::string() : std::string(made);
}

void RemoveFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Files n records: 1 folder per 100 files, names with a picture, a document or no extension.
void Fill(scanlog::ScanLogStore& store, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    FoundFileRecord* slot = store.NewRecord();
    const bool folder = i % 100 == 0;
    slot->folderFlag = folder ? 1 : 0;
    slot->intactFlag = 1;
    slot->ownKey = folder ? 1000 + i : 0;
    slot->SetName(folder ? "DCIM" + std::to_string(i) : "IMG_" + std::to_string(i) + (i % 3 ? ".jpg" : ".doc"));
    store.AddRelation(folder ? 5 : 1000 + i / 100 * 100, folder ? 0 : 1, slot->recordId, slot->ownKey,
                      folder ? std::optional<std::string_view>(slot->Name()) : std::nullopt);
  }
}

void PlainWrite(const std::string& path, std::size_t bytes) {
  std::vector<std::uint8_t> piece(scanlog::kRecordBufferBytes, 0x41);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (std::size_t done = 0; done < bytes; done += piece.size()) {
    benchmark::DoNotOptimize(::write(fd, piece.data(), std::min(piece.size(), bytes - done)));
  }
  ::close(fd);
}

std::size_t PlainRead(const std::string& path) {
  std::vector<std::uint8_t> piece(scanlog::kRecordBufferBytes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

void BM_FileRecords(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string folder = MakeTempFolder();
  if (folder.empty()) return state.SkipWithError("no temporary folder");
  double plain = 0, op = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    PlainWrite(folder + "/plain", std::size_t{n} * kRecordBytes);
    const auto t1 = Clock::now();
    {
      scanlog::ScanLogStore store;
      if (store.OpenLogIn(folder + "/log", "Fast_0_1") != 0) {
        return state.SkipWithError("open failed");
      }
      Fill(store, n);
      benchmark::DoNotOptimize(store.FlushLog());
    }
    const auto t2 = Clock::now();
    plain += Seconds(t0, t1);
    op += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t1, t2));
    // Each round starts from an empty log, without the dirty pages of the last one.
    RemoveFolder(folder + "/log");
    ::unlink((folder + "/plain").c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n * kRecordBytes);
  state.counters["ratio_to_plain"] = op / plain;
  RemoveFolder(folder);
}
BENCHMARK(BM_FileRecords)->Arg(20000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SearchByType(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string folder = MakeTempFolder();
  if (folder.empty()) return state.SkipWithError("no temporary folder");
  scanlog::ScanLogStore store;
  if (store.OpenLogIn(folder, "Fast_0_1") != 0) return state.SkipWithError("open failed");
  Fill(store, n);
  if (store.FlushLog() != 0) return state.SkipWithError("flush failed");
  double plain = 0, op = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(PlainRead(store.MainPath()));
    const auto t1 = Clock::now();
    std::vector<FoundFileRecord> list;
    benchmark::DoNotOptimize(store.SearchByType("*.doc|*.other", list));
    const auto t2 = Clock::now();
    plain += Seconds(t0, t1);
    op += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t1, t2));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n * kRecordBytes);
  state.counters["ratio_to_plain"] = op / plain;
  store.CloseLog();
  RemoveFolder(folder);
}
BENCHMARK(BM_SearchByType)->Arg(20000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palisade

BENCHMARK_MAIN();
