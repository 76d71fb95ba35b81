// NTFS FILE records over arbitrary bytes: the attribute walks, $FILE_NAME and $DATA decoding, run
// lists and the single-record lookups on the input itself, then a whole fast-engine scan (both
// record passes, parent walks, content tests) of a volume whose user records are the input.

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
#include "engine/ntfs/data_run.h"
#include "engine/ntfs/fast_ntfs_recovery.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "engine/ntfs/record_lookup.h"
#include "engine/log_names.h"
#include "tests/fuzz/fuzz_scan_folders.h"
#include "storage/disk_reader.h"

using namespace palisade;
using namespace palisade::ntfs;

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kMftSector = 16;  // cluster 16, one sector per cluster
constexpr std::size_t kMftRecords = 64;
constexpr std::size_t kFirstInputRecord = 12;
constexpr std::size_t kVolumeBytes = 256 * 1024;

void ParseOneRecord(std::span<const std::uint8_t> data) {
  NtfsGeometry geometry;
  if (MakeNtfsGeometry(512, 1, geometry) != 0) return;
  std::vector<std::uint8_t> record(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), 1024)));
  ApplyFixup(record, geometry);
  WalkRecordAttributes(record, [&](const AttributeHeader& a) {
    (void)ReadFileName(record, a);
    (void)DataAttributeSize(record, a);
    if (a.nonResident) {
      std::vector<DataRun> runs;
      DecodeRunList(AttributeBytes(record, a), geometry, runs);
      (void)MapRecordToSector(7, runs, 0, geometry);
    }
    return true;
  });
  // The input as a volume whose $MFT is its first 64 clusters (lists point back into it).
  std::vector<std::uint8_t> image(65536, 0);
  std::memcpy(image.data(), data.data(), std::min(data.size(), image.size()));
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(image)) != 0) return;
  const std::vector<DataRun> mftRuns = {{64, 0}};
  const NtfsVolumeView view{&reader, geometry, 0, mftRuns, {}};
  std::vector<DataRun> runs;
  (void)FindAttributeRuns(view, 0, kData, runs);
  std::vector<std::uint8_t> value;
  (void)ReadResidentData(view, 0, value);
  if (value.size() >= 1024) __builtin_trap();
}

std::vector<std::uint8_t> VolumeAround(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> image(kVolumeBytes, 0);
  std::uint8_t* boot = image.data();
  std::memcpy(boot + 3, "NTFS    ", 8);
  StoreLe16(boot + 0x0B, 512);
  boot[0x0D] = 1;
  StoreLe64(boot + 0x28, kVolumeBytes / kSector - 1);
  StoreLe64(boot + 0x30, kMftSector);
  // Record 0: $MFT, one run of 128 clusters at cluster 16.
  std::uint8_t* mft = image.data() + kMftSector * kSector;
  StoreLe32(mft, 0x454C4946);
  StoreLe16(mft + 0x14, 0x38);
  StoreLe16(mft + 0x16, 1);
  StoreLe32(mft + 0x18, 0x38 + 0x48 + 8);
  std::uint8_t* a = mft + 0x38;
  StoreLe32(a, 0x80);
  StoreLe32(a + 4, 0x48);
  a[8] = 1;
  StoreLe16(a + 0x20, 0x40);
  const std::uint8_t runs[] = {0x21, static_cast<std::uint8_t>(2 * kMftRecords), kMftSector, 0, 0};
  std::memcpy(a + 0x40, runs, sizeof runs);
  StoreLe32(a + 0x48, 0xFFFFFFFF);
  // The input as user records, then again as the data area after the $MFT.
  const std::size_t recordsAt = (kMftSector + 2 * kFirstInputRecord) * kSector;
  const std::size_t mftEnd = (kMftSector + 2 * kMftRecords) * kSector;
  std::memcpy(image.data() + recordsAt, data.data(), std::min(data.size(), mftEnd - recordsAt));
  std::memcpy(image.data() + mftEnd, data.data(), std::min(data.size(), image.size() - mftEnd));
  return image;
}

void ScanVolume(std::span<const std::uint8_t> data) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/ntfs_record_fuzzer.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    palisade::fuzz::ScanFolders().Rebase(std::string(made) + "/ScanLog");
    static std::string removeAtExit = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return std::string(made);
  }();
  std::vector<std::uint8_t> image = VolumeAround(data);
  std::string mainPath;
  {
    CFastNtfsRecovery engine{palisade::fuzz::ScanFolders()};
    DiskReader reader;
    if (OpenSource(reader, std::make_unique<MemoryByteSource>(image)) != 0) return;
    if (engine.OpenReader(std::move(reader), 1) != 0) return;
    if (engine.Scan(nullptr) != 0 || engine.Store() == nullptr) return;
    mainPath = engine.Store()->MainPath();
    std::vector<FoundFileRecord> list;
    (void)engine.ListFolder(nullptr, 0, list);
    (void)engine.BuildAllocationMap();
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    for (int i = 0; i < 64 && engine.NextFreeRange(position, length) == 1 && length != 0; ++i) position += length;
  }
  // Every input starts from an empty log.
  ::unlink(mainPath.c_str());
  ::unlink(RelationFileName(mainPath).c_str());
  ::unlink(DirInfoFileName(mainPath).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  ParseOneRecord(bytes);
  ScanVolume(bytes);
  return 0;
}
