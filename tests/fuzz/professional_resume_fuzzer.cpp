// The combined professional engine's merge and resume over arbitrary bytes: the input holds a
// saved pass record (of either form) and a volume image. A first scan is stopped part-way, the pass record is
// replaced by the input's (a planted or damaged one, extents and counts as they come), and the
// resumed scan runs to its end. The merged result must agree with itself: what ForEachFile walks,
// ListByType lists, and no size is larger than the volume.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file_category.h"
#include "engine/pass/checkpoint.h"
#include "engine/pass/professional_recovery.h"
#include "tests/fuzz/fuzz_scan_folders.h"

namespace {

constexpr std::size_t kMaxImageBytes = 1u << 20;
constexpr std::size_t kMinImageBytes = 16384;  // what detection reads

const std::string& WorkFolder() {
  static const std::string* folder = [] {
    auto* path =
        new std::string(std::filesystem::temp_directory_path() / ("proresume-fuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(WorkFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}

struct StopAfter {
  int reports = 0;
  static std::int32_t Callback(void* user, std::int32_t, std::int32_t scale, std::uint32_t, std::uint64_t,
                               std::uint64_t, std::uint64_t, std::int32_t) {
    auto* self = static_cast<StopAfter*>(user);
    return scale == 90 && --self->reports < 0 ? palisade::ScanCancelled : 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade;
  // The record takes the input's first kRecordInput bytes: a fixed-form record of 104, or a list
  // of up to two log counts (88 + 24 each).
  constexpr std::size_t kRecordInput = pass::kPassCheckpointListHead + 2 * pass::kPassCheckpointListEntry;
  if (size < kRecordInput + 1) return 0;
  const std::string base = WorkFolder() + "/ScanLog";
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  palisade::fuzz::ScanFolders().Rebase(base);

  std::vector<std::uint8_t> record(data, data + pass::kPassCheckpointBytes);
  // Most inputs keep a signature and a state, so that the fields behind them are what varies.
  if ((record[0] & 1) != 0) {
    std::memcpy(record.data(), "PALPASS1", 8);
    record[8] = (record[8] & 1) + 1;
    std::memset(record.data() + 9, 0, 3);
  } else if ((record[0] & 2) != 0) {
    const std::size_t logs = data[12] % 3;
    record.assign(data, data + pass::kPassCheckpointListHead + logs * pass::kPassCheckpointListEntry);
    std::memcpy(record.data(), "PALPASS2", 8);
    record[8] = (record[8] & 1) + 1;
    std::memset(record.data() + 9, 0, 3);
    record[12] = static_cast<std::uint8_t>(logs);
    std::memset(record.data() + 13, 0, 3);
    // Prefixes of the logs the pass writes, so that the counts cut real logs.
    const char* prefixes[] = {"File_Type_", "Pro_Fat_", "Pro_Ntfs_", "Pro_ExFat_"};
    for (std::size_t i = 0; i < logs; ++i) {
      std::uint8_t* entry = record.data() + pass::kPassCheckpointListHead + i * pass::kPassCheckpointListEntry;
      if ((entry[0] & 1) == 0) continue;  // the prefix as it comes
      const char* prefix = prefixes[entry[1] % 4];
      std::memset(entry, 0, pass::kPassCheckpointMaxPrefix + 1);
      std::memcpy(entry, prefix, std::strlen(prefix));
    }
  }
  const std::size_t imageEnd = std::min(size, kRecordInput + kMaxImageBytes);
  std::vector<std::uint8_t> image(data + kRecordInput, data + imageEnd);
  if (image.size() < kMinImageBytes) image.resize(kMinImageBytes, 0);
  image.resize((image.size() + 511) / 512 * 512, 0);
  const std::string imagePath = WorkFolder() + "/volume.img";
  {
    std::ofstream out(imagePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }

  std::string scanFolder;
  {
    pass::CProfessionalRecovery engine{palisade::fuzz::ScanFolders()};
    if (engine.OpenImage(imagePath, 1) != 0) return 0;
    engine.SetCheckpointInterval(std::chrono::milliseconds(0));
    StopAfter stop{data[1] % 8};
    engine.SetCallbacks(StopAfter::Callback, &stop, 100);
    (void)engine.Scan(nullptr);
    scanFolder = palisade::fuzz::ScanFolders().GetScanFolder();
  }
  {
    std::ofstream out(scanFolder + pass::kPassCheckpointName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  }

  pass::CProfessionalRecovery engine{palisade::fuzz::ScanFolders()};
  if (engine.OpenImage(imagePath, 1) != 0) return 0;
  (void)engine.Scan(nullptr);
  const std::uint64_t volumeBytes = engine.VolumeSectorCount() * engine.BytesPerSector();
  std::size_t walked = 0;
  (void)engine.ForEachFile([&](const FoundFileRecord& file) {
    if (file.IsFolder() || file.size > volumeBytes) std::abort();
    return ++walked, 0;
  });
  std::vector<FoundFileRecord> typed;
  (void)engine.ListByType(AllTypesFilter() + "|.other", typed);
  if (typed.size() != walked) std::abort();
  for (const FoundFileRecord& file : typed) {
    if (file.size > volumeBytes) std::abort();
  }
  std::vector<FoundFileRecord> root;
  (void)engine.ListFolder(nullptr, 0, root);
  std::uint32_t count = 0;
  (void)engine.CountFiles(nullptr, 0, count);
  return 0;
}
