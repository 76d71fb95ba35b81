// The professional NTFS engine over arbitrary bytes taken as a small volume: every sector that
// passes the record test is handed over as the combined engine hands it (in place, fixup applied
// there), then the finish step reads the folders the parent walks reached, and the result is listed.
// The input's records can point anywhere: at $MFT runs of their own, at parents outside the volume,
// at themselves. The input is also read as the $MFT locations kept beside a scan's logs.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/ntfs/file_record_candidate.h"
#include "engine/ntfs/mft_location_map.h"
#include "engine/ntfs/professional_ntfs_recovery.h"
#include "tests/fuzz/fuzz_scan_folders.h"
#include "storage/disk_reader.h"

using namespace palisade;

namespace {

constexpr const char* kLogName = "Pro_Ntfs_fuzz";

const std::string& LogFolder() {
  static const std::string folder = [] {
    const std::string base =
        (std::filesystem::temp_directory_path() / ("palisade-pro-ntfs-fuzz-" + std::to_string(getpid()))).string();
    palisade::fuzz::ScanFolders().Rebase(base);
    palisade::fuzz::ScanFolders().StartNewScanFolder();
    return palisade::fuzz::ScanFolders().GetScanFolder();
  }();
  return folder;
}

void ScanVolume(DiskReader reader, std::vector<std::uint8_t>& scanned) {
  CProfessionalNtfsRecovery engine{palisade::fuzz::ScanFolders()};
  if (engine.OpenReader(std::move(reader), 1) != 0) return;
  if (engine.BeginProScan(kLogName) != 0) return;
  for (std::size_t s = 0; s + 1 < scanned.size() / 512; ++s) {
    const std::span<std::uint8_t> record = std::span(scanned).subspan(s * 512, 1024);
    if (!ntfs::IsFileRecordCandidate(record, 512) || ntfs::IsDirectoryRecord(record)) continue;
    (void)engine.HandleCandidateRecord(record, s);
  }
  (void)engine.FinishProScan();
  std::vector<FoundFileRecord> list;
  (void)engine.ListFolder(nullptr, 0, list);
  for (std::size_t i = 0; i < list.size() && i < 8; ++i) {
    std::vector<FoundFileRecord> children;
    (void)engine.ListFolder(&list[i], 1, children);
    std::string path;
    (void)engine.GetFolderPath(&list[i], path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = LogFolder();
  // The same bytes as the $MFT locations a resumed scan reads back.
  ntfs::MftLocationMap locations;
  (void)ntfs::DecodeMftLocations(std::span(data, size), locations);
  // A 128 KiB volume: the input, then zeros.
  std::vector<std::uint8_t> image(131072, 0);
  std::memcpy(image.data(), data, std::min(size, image.size()));
  std::vector<std::uint8_t> scanned = image;  // the pass's own buffer, changed in place by fixups
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(image)) != 0) return 0;
  ScanVolume(std::move(reader), scanned);
  // A fresh log for the next input.
  std::error_code ignored;
  for (const char* suffix : {"", "_Relation", "_DirInfo"}) {
    std::filesystem::remove(folder + kLogName + suffix, ignored);
  }
  return 0;
}
