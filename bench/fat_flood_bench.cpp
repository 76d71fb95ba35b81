// The professional FAT pass on crafted volumes whose every sector looks like FAT directory data,
// at 2, 8 and 64 MiB: its time per MiB must not grow with the volume. ratio_to_plain is the pass's
// time over a plain copy of the same bytes in the same run; records counts what was filed, and
// log_bytes what the scan log holds at the end (346 bytes a record and the relation text).
//   starts:  every sector a folder's first, "." naming the sector's own cluster (so the volume's
//            layout is inferred at once) and ".." the sector before it (the first one's the last):
//            one folder inside the other in a ring of 131,072 at 64 MiB, each with 14 deleted files.
//   tangle:  every sector a folder's first whose "." and ".." name clusters at random, so no two
//            agree on a layout and every one waits to be explained, each with 14 deleted files.
//   strays:  every sector 15 deleted files and the first part of a long name whose rest is never
//            met, with no folder start anywhere: nothing can be placed until the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/fat/professional_fat_recovery.h"
#include "shell/scan_folder_index.h"
#include "storage/disk_reader.h"

namespace palisade {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSector = 512;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// 2021-06-15 10:20:30.
constexpr std::uint16_t kDate = ((2021 - 1980) << 9) | (6 << 5) | 15;
constexpr std::uint16_t kTime = (10 << 11) | (20 << 5) | 15;

void PutEntry(std::uint8_t* e, const char* name11, std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size) {
  std::memcpy(e, name11, 11);
  e[11] = attributes;
  StoreLe16(e + 14, kTime);
  StoreLe16(e + 16, kDate);
  StoreLe16(e + 18, kDate);
  StoreLe16(e + 20, static_cast<std::uint16_t>(cluster >> 16));
  StoreLe16(e + 22, kTime);
  StoreLe16(e + 24, kDate);
  StoreLe16(e + 26, static_cast<std::uint16_t>(cluster));
  StoreLe32(e + 28, size);
}

// A deleted file entry whose name differs from sector to sector and slot to slot.
void PutDeletedFile(std::uint8_t* e, std::uint64_t sector, int slot) {
  char name[12];
  std::snprintf(name, sizeof name, "%c%07llX%s", 0xE5, static_cast<unsigned long long>(sector % 0x10000000), "BIN");
  name[1] = static_cast<char>('A' + slot);
  PutEntry(e, name, fat::kAttrArchive, static_cast<std::uint32_t>(sector * 7 + slot) % 60000 + 2, 1000 + slot);
}

enum class Flood { kStarts, kTangle, kStrays };

Bytes FloodImage(std::size_t mib, Flood kind) {
  Bytes image(mib << 20, 0);
  const std::uint64_t sectors = image.size() / kSector;
  for (std::uint64_t s = 0; s < sectors; ++s) {
    std::uint8_t* sector = image.data() + s * kSector;
    int slot = 0;
    if (kind != Flood::kStrays) {
      std::uint32_t cluster = static_cast<std::uint32_t>(s + 2);
      // The first folder's parent is the last: the folders form one ring.
      std::uint32_t parent = s == 0 ? static_cast<std::uint32_t>(sectors + 1) : cluster - 1;
      if (kind == Flood::kTangle) {
        cluster = static_cast<std::uint32_t>((s * 2654435761u) % 0x0FFFFFF0u) + 2;
        parent = static_cast<std::uint32_t>((s * 40503u + 17) % 0x0FFFFFF0u) + 2;
      }
      PutEntry(sector, ".          ", fat::kAttrFolder, cluster, 0);
      PutEntry(sector + 32, "..         ", fat::kAttrFolder, parent, 0);
      for (slot = 0; slot < 14; ++slot) PutDeletedFile(sector + 64 + 32 * slot, s, slot);
      continue;
    }
    for (slot = 0; slot < 15; ++slot) PutDeletedFile(sector + 32 * slot, s, slot);
    // The first part of a long name (ordinal 2 with the last-part mark), its checksum per sector.
    std::uint8_t* part = sector + 32 * 15;
    part[0] = 0x42;
    for (int i = 1; i < 11; i += 2) part[i] = 'x';
    part[11] = fat::kAttrLongName;
    part[13] = static_cast<std::uint8_t>(s);
    for (int i = 14; i < 26; i += 2) part[i] = 'y';
    for (int i = 28; i < 32; i += 2) part[i] = 'z';
  }
  return image;
}

// What the combined engine's sector pass hands the FAT engine.
void OfferSector(CProfessionalFatRecovery& engine, std::span<const std::uint8_t> bytes, std::uint64_t sector) {
  fat::DirEntry first;
  fat::DirEntry second;
  (void)fat::DecodeDirEntry(bytes, first);
  (void)fat::DecodeDirEntry(bytes.subspan(32), second);
  if (fat::IsDotPair(first, second)) {
    (void)engine.HandleDirectoryStart(bytes, sector);
  } else if (fat::IsFatDirectoryUnit(bytes.data(), bytes.size())) {
    (void)engine.HandleDirectorySector(bytes, sector);
  }
}

std::uint64_t FolderBytes(const std::string& folder) {
  std::uint64_t total = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

const std::string& WorkFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/palisade-fat-flood-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    std::string path = made != nullptr ? made : "";
    if (!path.empty()) {
      ScanFolderIndex::UseBaseFolder(path + "/ScanLog");
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(WorkFolder(), ignored);
      });
    }
    return path;
  }();
  return folder;
}

void RunFlood(benchmark::State& state, Flood kind) {
  if (WorkFolder().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const Bytes image = FloodImage(static_cast<std::size_t>(state.range(0)), kind);
  Bytes copy(image.size());
  double passSeconds = 0, copySeconds = 0;
  std::uint64_t records = 0, logBytes = 0;
  for (auto _ : state) {
    ScanFolderIndex::Instance().StartNewScanFolder();
    const std::string logs = ScanFolderIndex::Instance().GetScanFolder();
    CProfessionalFatRecovery engine{ScanFolderIndex::Instance()};
    if (engine.OpenSource(std::make_unique<MemoryByteSource>(image), 'F') != 0 || engine.BeginFatProScan(nullptr) != 0) {
      state.SkipWithError("cannot open the flood");
      return;
    }
    const auto start = Clock::now();
    (void)engine.PrepareFatLayouts();
    for (std::uint64_t s = 0; (s + 1) * kSector <= image.size(); ++s) {
      OfferSector(engine, std::span<const std::uint8_t>(image).subspan(s * kSector, kSector), s);
    }
    (void)engine.FinishFatProScan();
    passSeconds += Seconds(start, Clock::now());
    records = engine.GetFoundCount();
    logBytes = FolderBytes(logs);
    const auto copyStart = Clock::now();
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.data());
    copySeconds += Seconds(copyStart, Clock::now());
    std::error_code ignored;
    std::filesystem::remove_all(logs, ignored);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
  state.counters["ratio_to_plain"] = passSeconds / copySeconds;
  state.counters["records"] = static_cast<double>(records);
  state.counters["log_bytes"] = static_cast<double>(logBytes);
  state.counters["seconds_per_mib"] = passSeconds / static_cast<double>(state.iterations()) / static_cast<double>(state.range(0));
}

void BM_FloodOfFolderStarts(benchmark::State& state) { RunFlood(state, Flood::kStarts); }
void BM_FloodOfTangledStarts(benchmark::State& state) { RunFlood(state, Flood::kTangle); }
void BM_FloodOfStraySectors(benchmark::State& state) { RunFlood(state, Flood::kStrays); }

BENCHMARK(BM_FloodOfFolderStarts)->Arg(1)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FloodOfTangledStarts)->Arg(1)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FloodOfStraySectors)->Arg(1)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace palisade

BENCHMARK_MAIN();
