// The professional FAT engine's copies from arbitrary records over arbitrary volumes: the first
// 48 bytes give a record as a saved scan log may hold it (first cluster, cluster size, size, data
// start, volume start, folder flag, name), the rest is the volume. The record is copied out and
// extracted into memory, then the pass runs over the volume and every folder it found is copied
// whole. No copy may hold more than the volume, and nothing is written outside the destination.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/fat/professional_fat_recovery.h"
#include "session/recovery_destination.h"
#include "tests/fuzz/fuzz_scan_folders.h"
#include "storage/disk_reader.h"
#include "tests/support/copy_out.h"

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kRecordBytes = 48;

// Logs, copies and previews go to a folder of this process, removed at exit.
const std::string& WorkFolder() {
  static const std::string* folder = [] {
    auto* path = new std::string(std::filesystem::temp_directory_path() / ("profat-copy-fuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*path + "/data");
    ::setenv("XDG_DATA_HOME", (*path + "/data").c_str(), 1);
    palisade::fuzz::ScanFolders().Rebase(*path + "/data/ScanLog");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(WorkFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}

// Every file below the destination holds at most the volume's bytes.
void CheckCopies(const std::string& destination, std::size_t volumeBytes) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(destination, ignored)) {
    if (entry.is_regular_file(ignored) && entry.file_size(ignored) > volumeBytes) __builtin_trap();
  }
}

palisade::FoundFileRecord RecordFrom(const std::uint8_t* bytes) {
  palisade::FoundFileRecord record;
  record.engineKind = palisade::EngineKind::kProfessionalFat;
  record.ownKey = palisade::LoadLe32(bytes);
  record.bytesPerCluster = palisade::LoadLe32(bytes + 4);
  record.size = palisade::LoadLe64(bytes + 8);
  record.firstDataSector = palisade::LoadLe64(bytes + 16);
  record.volumeStart = palisade::LoadLe64(bytes + 24);
  record.folderFlag = bytes[32] & 1;
  record.SetName(std::string(reinterpret_cast<const char*>(bytes + 33), kRecordBytes - 33));
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kRecordBytes + kSector || size > kRecordBytes + 64 * kSector) return 0;
  const std::string& work = WorkFolder();
  const std::string out = work + "/out";
  const std::span<const std::uint8_t> volume(data + kRecordBytes, (size - kRecordBytes) / kSector * kSector);
  {
    palisade::CProfessionalFatRecovery engine{palisade::fuzz::ScanFolders()};
    if (engine.OpenSource(std::make_unique<palisade::MemoryByteSource>(volume), 'F') != 0) return 0;
    if (engine.BeginFatProScan("Pro_Fat_fuzz") != 0) return 0;

    const palisade::FoundFileRecord record = RecordFrom(data);
    std::filesystem::create_directories(out);
    (void)palisade::test::CopyOut(engine,&record, out + "/record");
    std::vector<std::uint8_t> memory(4096);
    std::uint32_t room = static_cast<std::uint32_t>(memory.size());
    std::string path;
    (void)engine.Extract(&record, path, memory.data(), room, nullptr, nullptr);
    if (room > memory.size()) __builtin_trap();

    (void)engine.PrepareFatLayouts();
    for (std::size_t s = 0; s * kSector < volume.size(); ++s) {
      const auto sector = volume.subspan(s * kSector, kSector);
      palisade::fat::DirEntry first;
      palisade::fat::DirEntry second;
      (void)palisade::fat::DecodeDirEntry(sector, first);
      (void)palisade::fat::DecodeDirEntry(sector.subspan(32), second);
      if (palisade::fat::IsDotPair(first, second)) {
        (void)engine.HandleDirectoryStart(sector, s);
      } else if (palisade::fat::IsFatDirectoryUnit(sector.data(), sector.size())) {
        (void)engine.HandleDirectorySector(sector, s);
      }
    }
    (void)engine.FinishFatProScan();
    std::vector<palisade::FoundFileRecord> top;
    (void)engine.ListFolder(nullptr, 0, top);
    int n = 0;
    for (const palisade::FoundFileRecord& found : top) {
      (void)palisade::test::CopyOut(engine,&found, out + "/tree" + std::to_string(n++));
    }
    CheckCopies(out, volume.size());
  }
  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
  for (const auto& entry : std::filesystem::directory_iterator(work + "/data/ScanLog", ignored)) {
    std::filesystem::remove_all(entry, ignored);
  }
  return 0;
}
