// The exFAT engines over an arbitrary volume in memory, its checksums made to hold: the fast walk,
// every listing, previews into memory, the free ranges, and the professional heap search with its
// folder rebuild.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/exfat/fast_exfat_recovery.h"
#include "engine/exfat/professional_exfat_recovery.h"
#include "tests/fuzz/fuzz_scan_folders.h"
#include "storage/disk_reader.h"
#include "tests/fuzz/exfat_fuzz_input.h"

namespace {

std::string g_folder;

// Scan logs go to a folder of the fuzzer's own, removed at exit.
const bool kLogFolder = [] {
  char pattern[] = "/tmp/palisade-exfat-fuzz-XXXXXX";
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

void WalkAndPreview(palisade::IFileRecoveryParse& engine) {
  using namespace palisade;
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
      FoundFileRecord inMemory = r;
      inMemory.SetName("x.xyz");  // of no category: previewed into memory
      std::uint32_t count = static_cast<std::uint32_t>(memory.size());
      (void)engine.Extract(&inMemory, path, memory.data(), count, nullptr, nullptr);
      if (count > memory.size()) __builtin_trap();
    }
  };
  walk(nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade;
  (void)kLogFolder;
  std::vector<std::uint8_t> bytes(data, data + size);
  exfat::fuzz::FixSetChecksums(bytes);
  exfat::fuzz::FixRegionChecksum(bytes);
  {
    CFastExFatRecovery engine{palisade::fuzz::ScanFolders()};
    if (engine.OpenSource(std::make_unique<MemoryByteSource>(std::span<const std::uint8_t>(bytes)), 'Z') != 0) return 0;
    if (engine.Scan(nullptr) == 0) WalkAndPreview(engine);
    (void)engine.BuildAllocationMap();
    std::uint64_t position = 0, length = 0;
    for (int i = 0; i < 64 && engine.NextFreeRange(position, length) == 1 && length != 0; ++i) position += length;
  }
  CProfessionalExFatRecovery pro{palisade::fuzz::ScanFolders()};
  if (pro.OpenSource(std::make_unique<MemoryByteSource>(std::span<const std::uint8_t>(bytes)), 'Z') != 0) return 0;
  if (pro.Scan(nullptr) == 0) WalkAndPreview(pro);
  return 0;
}
