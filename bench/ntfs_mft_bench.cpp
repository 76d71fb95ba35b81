// The fast NTFS engine's $MFT pass against a plain read of the same $MFT in the same run. The
// volume is built here: 60,000 FILE records (a quarter of them deleted files with resident data
// in 1,200 folders) in an image file. records_per_second counts $MFT records; ratio_to_plain is
// scan time over plain read time (1.0: as fast as reading the $MFT); reads_per_scan counts the
// engine's device reads (the $MFT in 1 MiB chunks plus one per folder record).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "engine/log_names.h"
#include "engine/ntfs/fast_ntfs_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/ntfs/record_builder.h"

namespace palisade::ntfs {
namespace {

using Clock = std::chrono::steady_clock;
using test::RecordBuilder;

// At 1,024 bytes, or two sectors, a record, the $MFT takes 120,000 sectors, which is exactly
// 15,000 clusters.
constexpr std::uint32_t kRecords = 60000;
constexpr std::uint64_t kMftSector = 128;  // cluster 16, 8 sectors per cluster
constexpr std::uint32_t kFolderEvery = 50;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Lays out 128 sectors holding the boot sector, then the $MFT, then 1,024 spare sectors: 121,152
// in all. Whatever is not written stays zero, records 1 to 11 among it.
std::vector<std::uint8_t> BuildVolume() {
  const std::uint64_t mftSectors = 2ull * kRecords;
  std::vector<std::uint8_t> image((kMftSector + mftSectors + 1024) * 512, 0);
  std::uint8_t* boot = image.data();
  std::memcpy(boot + 3, "NTFS    ", 8);
  StoreLe16(boot + 0x0B, 512);
  boot[0x0D] = 8;
  // NTFS stores one sector less than the volume's full length here, so 121,151.
  StoreLe64(boot + 0x28, image.size() / 512 - 1);
  StoreLe64(boot + 0x30, kMftSector / 8);
  const std::uint32_t clusters = static_cast<std::uint32_t>(mftSectors / 8);
  // Record n starts two sectors after record n - 1: record 12 is at sector 128 + 24 = 152.
  auto put = [&](std::uint32_t n, const std::vector<std::uint8_t>& record) {
    std::memcpy(&image[(kMftSector + 2ull * n) * 512], record.data(), record.size());
  };
  // Record 0 describes the $MFT itself as a single run. The header 0x13 means three length bytes
  // and one offset byte, so 15,000 clusters from cluster 16 become 13 98 3A 00 10, and the 0 ends
  // the list. The offset is one signed byte, so kMftSector / 8 must stay below 128.
  put(0, RecordBuilder(1024, 0, 1)
             .FileName(5, u"$MFT")
             .NonResident(0x80, {0x13, static_cast<std::uint8_t>(clusters), static_cast<std::uint8_t>(clusters >> 8),
                                 static_cast<std::uint8_t>(clusters >> 16), static_cast<std::uint8_t>(kMftSector / 8), 0},
                          std::uint64_t{kRecords} * 1024)
             .Bytes());
  for (std::uint32_t n = 12; n < kRecords; ++n) {
    // Record 51 is named file_z_1.txt. The names repeat only every 130 records, so no two files of
    // one folder share a name.
    const std::u16string name = u"file_" + std::u16string(1, char16_t(u'a' + n % 26)) + u"_" +
                                std::u16string(1, char16_t(u'0' + n % 10)) + u".txt";
    if (n % kFolderEvery == 0) {
      // Flags 3 mark a record in use and a folder; its parent, record 5, is the root.
      put(n, RecordBuilder(1024, n, 3).FileName(5, u"folder").Bytes());
    } else {
      // Rounds down to the folder record before it: 123 gives 100. Records 12 to 49 give 0, which
      // is no folder, so they go to the root instead.
      const std::uint32_t parent = n / kFolderEvery * kFolderEvery;
      const std::uint16_t flags = n % 4 == 0 ? 0 : 1;  // every fourth record a deleted file
      put(n, RecordBuilder(1024, n, flags).FileName(parent < 12 ? 5 : parent, name).ResidentData({'h', 'i', '\n'}).Bytes());
    }
  }
  return image;
}

// Built on the first call and shared by all repetitions; an empty path tells the caller that the
// build failed.
const std::string& VolumePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/palisade-ntfs-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return std::string();
    const std::string file = std::string(made) + "/mft.img";
    const std::vector<std::uint8_t> bytes = BuildVolume();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return std::string();
    ScanFolderIndex::UseBaseFolder(std::string(made) + "/ScanLog");
    // Static because the exit handler captures nothing. It is constructed before the handler is
    // registered, so it is still alive when the handler runs.
    static std::string folder = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return file;
  }();
  return path;
}

// The $MFT read in the engine's 1 MiB pieces, nothing parsed.
void PlainRead(DiskReader& reader) {
  std::vector<std::uint8_t> buffer(1024 * 1024);
  const std::uint32_t perPiece = static_cast<std::uint32_t>(buffer.size() / 512);
  for (std::uint64_t s = 0; s < 2ull * kRecords; s += perPiece) {
    std::uint32_t got = 0;
    // The last piece is shorter: after 58 pieces of 2,048 sectors, 1,216 are left.
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(perPiece, 2ull * kRecords - s));
    benchmark::DoNotOptimize(ReadSectors(reader, kMftSector + s, count, 512, buffer.data(), got));
  }
}

// Each iteration times the plain read from t0 to t1, then the engine's construction, opening and
// scan from t1 to t2.
void BM_MftPass(benchmark::State& state) {
  const std::string& path = VolumePath();
  if (path.empty()) return state.SkipWithError("could not build the volume");
  double plain = 0, scan = 0;
  std::uint64_t found = 0;
  std::uint64_t reads = 0;
  for (auto _ : state) {
    DiskReader reader;
    if (OpenImageFile(path, reader) != 0) return state.SkipWithError("open failed");
    const auto t0 = Clock::now();
    PlainRead(reader);
    const auto t1 = Clock::now();
    CFastNtfsRecovery engine{ScanFolderIndex::Instance()};
    // Taken after the plain read, so that its calls are not counted as the engine's.
    const std::uint64_t readsBefore = ReadSectorsCallCount();
    if (engine.OpenImage(path, 1) != 0) return state.SkipWithError("engine open failed");
    if (engine.Scan(nullptr) != 0) return state.SkipWithError("scan failed");
    // Stops the clock before the counts are fetched and the logs deleted, which keeps that work
    // out of the scan time.
    const auto t2 = Clock::now();
    found = engine.GetFoundCount();
    reads = ReadSectorsCallCount() - readsBefore;
    const std::string log = engine.Store()->MainPath();
    // Removes this pass's log and its two companion files, so that they do not pile up over the
    // iterations.
    for (const std::string& file : {log, RelationFileName(log), DirInfoFileName(log)}) ::unlink(file.c_str());
    plain += Seconds(t0, t1);
    scan += Seconds(t1, t2);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords * 1024);
  // Divides by the scan time alone, whereas the benchmark's own rates cover the whole iteration,
  // with the plain read and the clean-up in it.
  state.counters["records_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRecords / scan);
  state.counters["ratio_to_plain"] = plain > 0 ? scan / plain : 0;
  // This and the read count are those of the last iteration, not sums.
  state.counters["entries_found"] = static_cast<double>(found);
  state.counters["reads_per_scan"] = static_cast<double>(reads);
}
BENCHMARK(BM_MftPass)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false);

}  // namespace
}  // namespace palisade::ntfs

BENCHMARK_MAIN();
