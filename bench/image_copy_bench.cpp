// Imaging throughput against `dd bs=1M` of the same source to the same destination in the same run,
// the source in the page cache (read once before timing). ratio_to_dd is dd's time over ours (1.0:
// as fast as dd); the second benchmark adds the SHA-256. Both images go to memory (/dev/shm where
// there is one) so that the copy path is measured, not the destination disk: the copy makes its
// image durable (fdatasync) before the map calls it read, which dd without conv=fsync does not.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_copier.h"

namespace palisade {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kSourceBytes = 256u << 20;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Setup {
  std::string folder;
  std::string source;
};

const Setup& TheSetup() {
  static const Setup setup = [] {
    Setup s;
    const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/palisade-image-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return s;
    s.folder = pattern;
    s.source = s.folder + "/source.bin";
    const std::string make = "head -c " + std::to_string(kSourceBytes) + " /dev/urandom > '" + s.source + "'";
    if (std::system(make.c_str()) != 0) s.source.clear();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(TheSetup().folder, ignored);
    });
    return s;
  }();
  return setup;
}

double TimeDd(const Setup& s) {
  const std::string out = s.folder + "/dd.img";
  const std::string command = "dd if='" + s.source + "' of='" + out + "' bs=1M status=none";
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const auto end = Clock::now();
  ::unlink(out.c_str());
  return rc == 0 ? Seconds(start, end) : -1;
}

double TimeCopy(const Setup& s, bool digest) {
  const std::string out = s.folder + "/copy.img";
  ImageCopier copier;
  copier.writeDigest = digest;
  const auto start = Clock::now();
  const std::int32_t rc = CopyDeviceToImage(copier, s.source, 0, 0, out, nullptr);
  const auto end = Clock::now();
  ::unlink(out.c_str());
  ::unlink((out + ".map").c_str());
  ::unlink((out + ".sha256").c_str());
  return rc == 0 ? Seconds(start, end) : -1;
}

void Run(benchmark::State& state, bool digest) {
  const Setup& s = TheSetup();
  if (s.source.empty()) {
    state.SkipWithError("could not make the source");
    return;
  }
  (void)TimeDd(s);  // warms the cache with the source
  double dd = 0, ours = 0;
  for (auto _ : state) {
    const double a = TimeDd(s);
    const double b = TimeCopy(s, digest);
    if (a < 0 || b < 0) {
      state.SkipWithError("a copy failed");
      return;
    }
    dd += a;
    ours += b;
    state.SetIterationTime(b);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceBytes));
  state.counters["ratio_to_dd"] = ours > 0 ? dd / ours : 0;
}

void BM_ImageCopy(benchmark::State& state) { Run(state, false); }
void BM_ImageCopyWithSha256(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_ImageCopy)->UseManualTime()->Iterations(4)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageCopyWithSha256)->UseManualTime()->Iterations(4)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palisade

BENCHMARK_MAIN();
