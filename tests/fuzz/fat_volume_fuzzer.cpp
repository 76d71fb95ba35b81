// The fast FAT engine over an arbitrary volume in memory: open, the whole folder walk, every
// listing, previews into memory, the byte runs of every file, the allocation map and its free ranges.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/fat/fast_fat_recovery.h"
#include "tests/fuzz/fuzz_scan_folders.h"
#include "storage/disk_reader.h"

namespace {

std::string g_folder;

// Scan logs go to a folder of the fuzzer's own, removed at exit.
const bool kLogFolder = [] {
  char pattern[] = "/tmp/palisade-fat-fuzz-XXXXXX";
  if (const char* made = ::mkdtemp(pattern)) {
    g_folder = made;
    palisade::fuzz::ScanFolders().Rebase(g_folder + "/ScanLog");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_folder, ignored);
    });
  }
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade;
  (void)kLogFolder;
  CFastFatRecovery engine{palisade::fuzz::ScanFolders()};
  if (engine.OpenSource(std::make_unique<MemoryByteSource>(std::span(data, size)), 'Z') != 0) return 0;
  if (engine.Scan(nullptr) != 0) return 0;
  std::vector<std::uint8_t> memory(4096);
  std::function<void(const FoundFileRecord*, std::int32_t)> walk = [&](const FoundFileRecord* folder, std::int32_t depth) {
    std::vector<FoundFileRecord> list;
    if (depth > 16 || engine.ListFolder(folder, depth, list) != 0) return;
    for (const FoundFileRecord& r : list) {
      std::string path;
      (void)engine.GetFolderPath(&r, path);
      if (r.IsFolder()) {
        walk(&r, depth + 1);
        continue;
      }
      std::uint32_t count = static_cast<std::uint32_t>(memory.size());
      (void)engine.Extract(&r, path, memory.data(), count, nullptr, nullptr);
      if (count > memory.size()) __builtin_trap();
      // The runs the report gives: inside the volume, within the file's size, in file order.
      std::vector<ByteRun> runs;
      if (engine.GetByteRuns(&r, runs) == 0) {
        std::uint64_t fileEnd = 0;
        for (const ByteRun& run : runs) {
          if (run.length == 0 || run.fileOffset < fileEnd || run.fileOffset + run.length > r.size ||
              run.imageOffset > size || run.length > size - run.imageOffset) {
            __builtin_trap();
          }
          fileEnd = run.fileOffset + run.length;
        }
      }
    }
  };
  walk(nullptr, 0);
  (void)engine.BuildAllocationMap();
  std::uint64_t position = 0, length = 0;
  for (int i = 0; i < 64 && engine.NextFreeRange(position, length) == 1 && length != 0; ++i) position += length;
  return 0;
}
