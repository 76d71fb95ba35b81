// The professional FAT engine's whole pass over arbitrary bytes: the input is the volume, its
// sectors are offered in order as the sector pass offers them (each first as a piece of its own,
// for the boot sectors of volumes inside it), then the pass is finished and the folder tree it
// built is listed.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/fat/professional_fat_recovery.h"
#include "tests/fuzz/fuzz_scan_folders.h"
#include "storage/disk_reader.h"

namespace {

constexpr std::size_t kSector = 512;

// The scan logs go to a folder of this process, removed at exit (the name outlives every static).
const std::string& LogFolder() {
  static const std::string* folder = [] {
    auto* path = new std::string(std::filesystem::temp_directory_path() / ("profat-fuzz-" + std::to_string(::getpid())));
    palisade::fuzz::ScanFolders().Rebase(*path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(LogFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}

void WalkTree(palisade::CProfessionalFatRecovery& engine, const palisade::FoundFileRecord* folder, std::int32_t depth) {
  std::vector<palisade::FoundFileRecord> list;
  (void)engine.ListFolder(folder, depth, list);
  for (const palisade::FoundFileRecord& record : list) {
    if (record.Name().size() >= palisade::kNameCapacity) __builtin_trap();
    std::string path;
    (void)engine.GetFolderPath(&record, path);
    if (record.IsFolder() && depth < 6) WalkTree(engine, &record, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSector || size > 256 * kSector) return 0;
  const std::string& logs = LogFolder();
  {
    palisade::CProfessionalFatRecovery engine{palisade::fuzz::ScanFolders()};
    auto source = std::make_unique<palisade::MemoryByteSource>(std::span<const std::uint8_t>(data, size));
    if (engine.OpenSource(std::move(source), 'F') != 0) return 0;
    if (engine.BeginFatProScan("Pro_Fat_fuzz") != 0) return 0;
    (void)engine.PrepareFatLayouts();
    const std::span<const std::uint8_t> volume(data, size - size % kSector);
    for (std::size_t s = 0; s * kSector < volume.size(); ++s) {
      const auto sector = volume.subspan(s * kSector, kSector);
      // Boot sectors of other volumes inside this one give their layouts (and roots) as they come.
      engine.NoteBootSectors(sector, s);
      palisade::fat::DirEntry first;
      palisade::fat::DirEntry second;
      (void)palisade::fat::DecodeDirEntry(sector, first);
      (void)palisade::fat::DecodeDirEntry(sector.subspan(32), second);
      // The combined engine's dispatch; a byte of the sector also sends some that fail both tests,
      // so the handlers meet content no caller's test let through.
      if (palisade::fat::IsDotPair(first, second)) {
        (void)engine.HandleDirectoryStart(sector, s);
      } else if (palisade::fat::IsFatDirectoryUnit(sector.data(), sector.size()) || (sector[kSector - 1] & 1) != 0) {
        (void)engine.HandleDirectorySector(sector, s);
      }
    }
    (void)engine.FinishFatProScan();
    WalkTree(engine, nullptr, 0);
    std::uint32_t count = 0;
    (void)engine.CountFiles(nullptr, 0, count);
  }
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(logs, ignored)) std::filesystem::remove_all(entry, ignored);
  return 0;
}
