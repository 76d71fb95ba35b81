// The fast FAT engine on a FAT32 card whose 40 MiB of photos in 8 folders were deleted (made here
// with mkfs.vfat and mtools): the scan, and the recovery of every file, against a plain read of the
// same bytes in the same run. ratio_to_plain is engine time over plain read time (1.0: as fast as
// reading the card's data). Each folder's second cluster was allocated behind its files; the scan
// finds it among the free clusters, so every deleted folder shows all 20 of its files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_factory.h"
#include "engine/fat/fast_fat_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/support/copy_out.h"

namespace palisade {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFolders = 8;
constexpr int kFilesPerFolder = 20;
constexpr std::size_t kFileBytes = 256 * 1024;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Card {
  std::string folder;
  std::string image;
};

const Card& TheCard() {
  static const Card card = [] {
    Card c;
    char pattern[] = "/tmp/palisade-fat-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return c;
    c.folder = made;
    const std::string files = c.folder + "/files";
    std::vector<char> bytes(kFileBytes);
    std::uint32_t x = 12345;
    for (int f = 0; f < kFolders; ++f) {
      const std::string dir = files + "/DIR" + std::to_string(f);
      std::filesystem::create_directories(dir);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        for (char& b : bytes) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
        std::ofstream(dir + "/IMG_" + std::to_string(i) + ".BIN", std::ios::binary).write(bytes.data(), bytes.size());
      }
    }
    c.image = c.folder + "/card.img";
    const std::string command = "truncate -s 128M '" + c.image + "' && mkfs.vfat -F 32 '" + c.image +
                                "' >/dev/null && mcopy -s -i '" + c.image + "' '" + files + "'/DIR* ::/ && mdeltree -i '" +
                                c.image + "' " + [] {
                                  std::string all;
                                  for (int f = 0; f < kFolders; ++f) all += " ::/DIR" + std::to_string(f);
                                  return all;
                                }();
    if (std::system(command.c_str()) != 0) c.image.clear();
    ScanFolderIndex::UseBaseFolder(c.folder + "/ScanLog");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(TheCard().folder, ignored);
    });
    return c;
  }();
  return card;
}

// A plain sequential read of n bytes of the image (the data area and a little more).
double PlainRead(const std::string& image, std::uint64_t n) {
  const auto start = Clock::now();
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(65536);
  std::uint64_t total = 0;
  for (ssize_t got; total < n && (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(got);
  ::close(fd);
  return Seconds(start, Clock::now());
}

void ScanAndRecover(benchmark::State& state, bool recover) {
  const Card& card = TheCard();
  if (card.image.empty()) {
    state.SkipWithError("cannot make the card (mkfs.vfat and mtools needed)");
    return;
  }
  const std::uint64_t dataBytes = std::uint64_t{kFolders} * kFilesPerFolder * kFileBytes;
  double engineSeconds = 0, plainSeconds = 0;
  std::uint64_t files = 0;
  std::uint64_t recovered = 0;
  for (auto _ : state) {
    ScanFolderIndex::Instance().StartNewScanFolder();
    auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), card.image, 'B', false);
    const auto start = Clock::now();
    if (engine == nullptr || engine->Scan(nullptr) != 0) {
      state.SkipWithError("scan failed");
      return;
    }
    files = engine->GetFoundCount();
    if (recover) {
      std::vector<FoundFileRecord> root;
      (void)engine->ListFolder(nullptr, 0, root);
      const std::string out = card.folder + "/out";
      std::filesystem::remove_all(out);
      for (const FoundFileRecord& folder : root) {
        if (palisade::test::CopyOut(*engine,&folder, out + "/" + std::string(folder.Name())) != 0) state.SkipWithError("recover failed");
      }
    }
    engineSeconds += Seconds(start, Clock::now());
    recovered = 0;
    if (recover) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(card.folder + "/out")) {
        if (entry.is_regular_file()) recovered += entry.file_size();
      }
    }
    plainSeconds += PlainRead(card.image, recover ? recovered : 4u << 20);
  }
  state.counters["records"] = static_cast<double>(files);
  state.counters["ratio_to_plain"] = engineSeconds / plainSeconds;
  state.counters["deleted_bytes"] = static_cast<double>(dataBytes);
  if (recover) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * recovered));
}

void BM_FastFatScan(benchmark::State& state) { ScanAndRecover(state, false); }
void BM_FastFatScanAndRecoverAll(benchmark::State& state) { ScanAndRecover(state, true); }

BENCHMARK(BM_FastFatScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FastFatScanAndRecoverAll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace palisade

BENCHMARK_MAIN();
